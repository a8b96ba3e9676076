// SPDX-License-Identifier: MIT
// Runs the recorders of a video's parts and joins their files with ffmpeg.
#include "video_parts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "output_file.h"
#include "platform/machine.h"
#include "show_plan.h"
#include "video_writer.h"

namespace record {

namespace {

std::string extension_of(const std::string& path) {
  return os::u8path(path).extension().string();
}

// A name as the concat demuxer reads it: quoted, each quote written '\''.
std::string concat_quoted(const std::string& name) {
  std::string q = "'";
  for (const char c : name) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

std::vector<uint64_t> part_bounds(uint64_t from_ns, uint64_t to_ns, int parts) {
  std::vector<uint64_t> bounds = {from_ns};
  // The retrace at or after each even split point; retraces come every
  // 14.3 ms, so the parts stay within a frame of equal.
  uint64_t k = 0;
  for (int i = 1; i < parts; ++i) {
    const uint64_t split =
        from_ns + (to_ns - from_ns) / static_cast<uint64_t>(parts) * static_cast<uint64_t>(i);
    while (machine::retrace_start_ns(k) < split) ++k;
    if (machine::retrace_start_ns(k) > bounds.back() && machine::retrace_start_ns(k) < to_ns)
      bounds.push_back(machine::retrace_start_ns(k));
  }
  bounds.push_back(to_ns);
  return bounds;
}

bool VideoParts::start(const std::string& self, const std::vector<std::string>& common,
                       const std::string& path, const std::vector<uint64_t>& bounds,
                       std::string& error) {
  namespace fs = std::filesystem;
  path_ = path;
  const fs::path destination = output_destination(path);
  target_ = destination.filename().string();
  if (!create_work_folder_beside(path, work_, error)) return false;
  std::error_code ec;
  const fs::path folder = fs::absolute(destination, ec).parent_path() / work_.name;
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    Part part;
    part.file = "part-" + std::to_string(i) + extension_of(path);
    int progress = -1;
    if (!os::make_pipe(part.fd, progress, false)) {
      error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return false;
    }
    os::ChildIo io;
    io.files = {{progress, {}}, {work_.folder, folder}};
    std::vector<std::string> args = {self};
    args.insert(args.end(), common.begin(), common.end());
    // Times to the nanosecond: each part starts exactly at its retrace. The
    // part is made in the folder it was given, wherever that is now; its
    // name there tells the part's messages where it is.
    args.insert(args.end(),
                {"--quiet", "--from", format_seconds(bounds[i], 9), "--to",
                 format_seconds(bounds[i + 1], 9), "--video", (folder / part.file).string(),
                 "--part-folder", std::to_string(os::child_descriptor(1)), "--progress-fd",
                 std::to_string(os::child_descriptor(0))});
    const int rc = os::spawn(args, false, io, part.child);
    os::close(progress);
    if (rc != 0) {
      os::close(part.fd);
      error = "cannot start " + self + ": " + std::strerror(rc);
      return false;
    }
    parts_.push_back(part);
  }
  return true;
}

bool VideoParts::finish(const std::function<void(uint64_t frames)>& progress, std::string& error) {
  for (;;) {
    // One a part, in order; a part that ended has descriptor -1.
    std::vector<int> fds;
    bool running = false;
    for (const Part& part : parts_) {
      fds.push_back(part.fd);
      running = running || part.fd >= 0;
    }
    if (!running) break;
    if (os::interrupted()) {
      abandon();
      error = "interrupted";
      return false;
    }
    std::vector<bool> ready;
    if (!os::wait_readable(fds, 100, ready)) break;
    for (size_t i = 0; i < parts_.size(); ++i) {
      Part& part = parts_[i];
      if (!ready[i]) continue;
      char buf[256];
      const long n = os::read(part.fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // A part that closed its end has ended: one that failed ends them all.
        os::close(part.fd);
        os::Exit exit;
        if (os::wait(part.child, exit, PROGRAM_GRACE) != os::Waited::ended)
          continue;  // interrupted: seen at the top
        if (exit.signal != 0 || exit.code != 0) {
          // Told whole: a part killed outright, or whose show failed, said nothing itself.
          const std::string how = exit.signal == 0
                                      ? "ended with exit status " + std::to_string(exit.code)
                                      : "was killed by signal " + std::to_string(exit.signal) +
                                            " (" + os::signal_name(exit.signal) + ")";
          error = "part " + std::to_string(i + 1) + " of " + std::to_string(parts_.size()) +
                  " of the video " + how + "; no video written";
          abandon();
          return false;
        }
        continue;
      }
      part.pending.append(buf, static_cast<size_t>(n));
      for (size_t end = part.pending.find('\n'); end != std::string::npos;
           end = part.pending.find('\n')) {
        part.frames = std::strtoull(part.pending.substr(0, end).c_str(), nullptr, 10);
        part.pending.erase(0, end + 1);
      }
    }
    uint64_t frames = 0;
    for (const Part& part : parts_) frames += part.frames;
    progress(frames);
  }
  return join(error);
}

bool VideoParts::join(std::string& error) {
  // The parts as they are: the same encoder settings made them all. ffmpeg
  // is given the list, the joined file and each part open, so the parts'
  // folder may have moved meanwhile. files: the list, the joined file, the parts.
  std::vector<int> owned;  // the list and the parts
  os::ChildIo io;
  io.files.resize(2);
  uint64_t frames = 0;
  bool opened = true;
  for (const Part& part : parts_) {
    owned.push_back(os::open_in(work_.folder, part.file));
    opened = opened && owned.back() >= 0;
    io.files.push_back({owned.back(), {}});
    frames += part.frames;
  }
  std::string list;
  for (size_t k = 2; k < io.files.size(); ++k)
    list += "file " + concat_quoted(child_file(io.files, k)) + "\n";
  owned.push_back(os::scratch_file());
  io.files[0] = {owned.back(), {}};
  const bool listed =
      opened && owned.back() >= 0 && os::write_all(owned.back(), list.data(), list.size());
  const auto close_owned = [&owned] {
    for (int& fd : owned) os::close(fd);
  };
  TempFile joined;
  if (!listed) {
    error = std::string("cannot list the video's parts for ffmpeg: ") + std::strerror(errno);
    close_owned();
    abandon();
    return false;
  }
  if (!create_temp_in(work_.parent, target_, path_, joined, error)) {
    close_owned();
    abandon();
    return false;
  }
  io.files[1] = handed(joined);
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
      "-f",     "concat",       "-safe",     "0",     "-i",       child_file(io.files, 0),
      "-c",     "copy"};
  VideoFormat format{};
  video_format_for(path_, format);
  if (format == VideoFormat::mp4) args.insert(args.end(), {"-movflags", "+faststart"});
  args.insert(args.end(), {"-f", muxer_name(format), child_file(io.files, 1)});
  FfmpegLog log;
  io.err = log.attach();
  os::Child child;
  os::Exit exit;
  const int rc = os::spawn(args, true, io, child);
  const bool waited = rc == 0 && os::wait(child, exit, PROGRAM_GRACE) == os::Waited::ended;
  close_owned();
  bool whole = false;
  if (rc == 0 && !waited) {
    error = "interrupted";
  } else if (rc != 0 || exit.signal != 0 || exit.code != 0) {
    error = "ffmpeg could not join the parts of the video" + log.last_line() + "; no video written";
  } else {
    whole = check_video(joined, frames, error);
  }
  // The last moment an interrupt leaves the older file in place.
  if (whole && os::interrupted()) {
    whole = false;
    error = "interrupted";
  }
  if (!whole || !commit_temp(joined, error)) {
    discard_temp(joined);
    abandon();
    return false;
  }
  abandon();
  return true;
}

void VideoParts::abandon() {
  std::vector<os::Child*> running;
  for (Part& part : parts_) {
    os::close(part.fd);
    running.push_back(&part.child);
  }
  os::end_programs(running, RECORDER_GRACE);
  parts_.clear();
  os::remove_work_folder(work_);
}

}  // namespace record
