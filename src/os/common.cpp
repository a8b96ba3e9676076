// SPDX-License-Identifier: MIT
// What every implementation of the OS unit shares: hidden names and the
// making of a work folder under one, and an output written whole through a
// temporary.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "os/names.h"
#include "os/os.h"

namespace os {

namespace names {

namespace {

// A name of a file system holds at most this many bytes.
constexpr size_t NAME_MAX_BYTES = 255;
constexpr size_t RANDOM_CHARS = 6;

std::string hidden_stem(const std::string& target) {
  // The room is reckoned with PARTS, the longer ending, so a target has the same stem under either
  // ending: 255 - 1 - 7 - 6 leaves 241 bytes.
  size_t keep = std::min(target.size(), NAME_MAX_BYTES - 1 - std::strlen(PARTS) - RANDOM_CHARS);
  // Steps back while the first byte cut off continues a UTF-8 character: if one fills bytes 240
  // and 241, `keep` falls from 241 to 240 and the whole character goes.
  while (keep > 0 && keep < target.size() && (static_cast<uint8_t>(target[keep]) & 0xC0) == 0x80)
    --keep;
  return std::string(".").append(target, 0, keep);
}

}  // namespace

std::string hidden_name(const std::string& target, const char* ending) {
  static constexpr char LETTERS[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint8_t bytes[RANDOM_CHARS] = {};
  if (!random_bytes(bytes, sizeof bytes)) {
    const uint64_t t =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Spreads the low six bytes of the clock's count, lowest first; a name already taken is caught
    // by make_hidden's retry.
    for (size_t i = 0; i < RANDOM_CHARS; ++i) bytes[i] = static_cast<uint8_t>(t >> (8 * i));
  }
  std::string name = hidden_stem(target) + ending;
  // `sizeof` counts the closing null, hence the - 1: 62 letters, so byte 255 gives index 7, "h".
  for (const uint8_t b : bytes) name += LETTERS[b % (sizeof LETTERS - 1)];
  return name;
}

bool is_hidden_name(const std::string& name, const std::string& target, const char* ending) {
  const std::string start = hidden_stem(target) + ending;
  // Only the length and the start are compared; the last six characters may be anything.
  return name.size() == start.size() + RANDOM_CHARS && name.compare(0, start.size(), start) == 0;
}

std::string make_hidden(const std::string& target, const char* ending,
                        const std::function<bool(const std::string& name)>& make) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = hidden_name(target, ending);
    if (make(name)) return name;
    // `make` must leave its errno untouched, as it decides here between another name and giving
    // up.
    if (errno != EEXIST) break;
  }
  return std::string();
}

bool name_work_folder(int parent, const std::string& target, WorkFolder& work,
                      const std::function<bool(int parent, const std::string& name)>& make_folder) {
  remove_work_folder(work);
  work.parent = duplicate(parent);
  if (work.parent < 0) return false;
  work.name = make_hidden(target, PARTS,
                          [&](const std::string& name) { return make_folder(work.parent, name); });
  return !work.name.empty() || failing([&work] { close(work.parent); });
}

bool failing(const std::function<void()>& undo) {
  // The calls in `undo` may set errno themselves, so it is saved first.
  const int why = errno;
  undo();
  errno = why;
  return false;
}

}  // namespace names

bool write_whole(const std::filesystem::path& path, const std::function<bool(std::FILE*)>& write) {
  const std::filesystem::path parent = path.parent_path();
  int folder = open_folder(parent.empty() ? std::filesystem::path(".") : parent);
  if (folder < 0) return false;
  const std::string target = path.filename().string();
  sweep_leftovers(folder, target);
  TempFile temp;
  const bool made = create_temp(folder, target, temp);
  close(folder);
  if (!made) return false;
  // The stream gets a duplicate because fclose closes its descriptor, while commit_temp still
  // needs temp.fd open.
  std::FILE* f = open_stream(duplicate(temp.fd), "wb");
  errno = 0;
  const bool written = f != nullptr && write(f);
  // fclose comes before the test of `written`, so the stream is closed even after a failed write,
  // and an error in flushing its buffer prevents the commit.
  if (f != nullptr && std::fclose(f) == 0 && written && !interrupted()) return commit_temp(temp);
  return names::failing([&temp] { discard_temp(temp); });
}

}  // namespace os
