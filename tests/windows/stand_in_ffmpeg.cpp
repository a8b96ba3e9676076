// SPDX-License-Identifier: MIT
// A stand-in for ffmpeg and ffprobe (by the name it is run as), for tests
// of the recorder's video where no ffmpeg is: on Windows, which Debian
// ships no ffmpeg.exe for. As ffmpeg it reads the raw frames the recorder
// pipes (or the parts a concat list names) and writes, as the output file,
// how many frames came and a digest of their bytes; as ffprobe it reads
// that count back. The same program built for Linux gives the same file
// for the same frames, so the frames piped on both systems can be compared.
//
//   LP_STAND_IN_FRAME_MS=N     ffmpeg waits N ms after each frame
//   LP_STAND_IN_PROBE_HANGS=1  ffprobe never answers
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr size_t FRAME_BYTES = 320 * 200 * 3;
constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001b3ull;

uint64_t fnv1a(uint64_t h, const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * FNV_PRIME;
  return h;
}

int env_number(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::atoi(v) : 0;
}

// A file's name as ffmpeg takes it, without the "file:" protocol.
std::string file_name(const std::string& arg) {
  return arg.rfind("file:", 0) == 0 ? arg.substr(5) : arg;
}

// The frame count and digest a stand-in video file holds; false when it holds none.
bool read_video(const std::string& path, uint64_t& frames, uint64_t& digest) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  const int got =
      std::fscanf(f, "stand-in video: %" SCNu64 " frames, digest %" SCNx64, &frames, &digest);
  std::fclose(f);
  return got == 2;
}

bool write_video(const std::string& path, uint64_t frames, uint64_t digest) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "stand-in video: %" PRIu64 " frames, digest %016" PRIx64 "\n", frames, digest);
  return std::fclose(f) == 0;
}

// As ffmpeg: -i pipe:0 reads frames from standard input; -f concat -i LIST
// joins the parts the list names. The last argument is the output.
int as_ffmpeg(const std::vector<std::string>& args) {
  std::string input;
  const std::string output = file_name(args.back());
  bool concat = false;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-i") input = file_name(args[i + 1]);
    if (args[i] == "-f" && args[i + 1] == "concat") concat = true;
  }
  uint64_t frames = 0;
  uint64_t digest = FNV_OFFSET;
  if (concat) {
    // Lines "file 'NAME'", the names relative to the list's folder.
    std::ifstream list(input);
    const size_t slash = input.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : input.substr(0, slash + 1);
    std::string line;
    while (std::getline(list, line)) {
      const size_t open = line.find('\'');
      const size_t close = line.rfind('\'');
      if (line.rfind("file ", 0) != 0 || open == std::string::npos || close <= open) continue;
      std::string name = file_name(line.substr(open + 1, close - open - 1));
      if (!(name.size() > 1 && (name[0] == '/' || name[1] == ':'))) name = folder + name;
      uint64_t n = 0;
      uint64_t d = 0;
      if (!read_video(name, n, d)) {
        std::fprintf(stderr, "stand-in ffmpeg: cannot read the part %s\n", name.c_str());
        return 1;
      }
      frames += n;
      digest = fnv1a(digest, reinterpret_cast<const unsigned char*>(&d), sizeof d);
    }
  } else {
#ifdef _WIN32
    ::_setmode(::_fileno(stdin), _O_BINARY);
#endif
    const int wait_ms = env_number("LP_STAND_IN_FRAME_MS");
    std::vector<unsigned char> frame(FRAME_BYTES);
    size_t got = 0;
    for (;;) {
      const size_t n = std::fread(frame.data() + got, 1, FRAME_BYTES - got, stdin);
      if (n == 0) break;
      got += n;
      if (got < FRAME_BYTES) continue;
      digest = fnv1a(digest, frame.data(), FRAME_BYTES);
      ++frames;
      got = 0;
      if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    }
    if (got != 0) {
      std::fprintf(stderr, "stand-in ffmpeg: %zu bytes after the last whole frame\n", got);
      return 1;
    }
  }
  if (!write_video(output, frames, digest)) {
    std::fprintf(stderr, "stand-in ffmpeg: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

// As ffprobe counting packets: the frame count of the file named last.
int as_ffprobe(const std::vector<std::string>& args) {
  if (env_number("LP_STAND_IN_PROBE_HANGS") != 0)
    std::this_thread::sleep_for(std::chrono::hours(1));
  uint64_t frames = 0;
  uint64_t digest = 0;
  if (!read_video(file_name(args.back()), frames, digest)) return 1;
  std::printf("%" PRIu64 "\n", frames);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 1;
  const std::string self = argv[0];
  return self.find("ffprobe") != std::string::npos ? as_ffprobe(args) : as_ffmpeg(args);
}
