// SPDX-License-Identifier: MIT
// Writes the raw dump with zlib; all integers little-endian.
#include "dump_writer.h"

#include <zlib.h>

#include <cstring>

namespace record {

namespace {

// The array has no terminating zero, so its sizeof is exactly the eight bytes that start the dump.
constexpr char DUMP_MAGIC[8] = {'V', 'G', 'A', 'D', 'U', 'M', 'P', '1'};
// Frames repeat a lot and compress well even at the fastest level.
constexpr const char* GZIP_MODE = "wb1";

uint64_t to_us(uint64_t time_ns) {
  return time_ns / machine::NS_PER_US;
}

}  // namespace

DumpWriter::~DumpWriter() {
  abandon();
}

bool DumpWriter::open(const std::string& path, std::string& error) {
  if (!create_temp(path, temp_, error)) return false;
  // zlib closes the descriptor it is given; the file stays open for the rename.
  int fd = os::duplicate(temp_.fd);
  gzFile f = fd >= 0 ? gzdopen(fd, GZIP_MODE) : nullptr;
  if (f == nullptr) {
    // A failed gzdopen leaves the descriptor open, so it has to be closed here.
    os::close(fd);
    abandon();
    error = "cannot create " + path;
    return false;
  }
  file_ = f;
  put(DUMP_MAGIC, sizeof DUMP_MAGIC);
  return true;
}

bool DumpWriter::close(std::string& error) {
  if (file_ != nullptr) {
    // gzclose writes out what zlib still buffers, so a write error may first show here; it must
    // therefore run before the rename is decided.
    if (gzclose(static_cast<gzFile>(file_)) != Z_OK) failed_ = true;
    file_ = nullptr;
  }
  if (temp_.fd < 0) return !failed_;
  if (!failed_) return commit_temp(temp_, error);
  error = "the dump could not be written completely; no dump kept";
  abandon();
  return false;
}

// Clearing file_ after gzclose keeps a second call, such as the destructor's, from closing the
// handle twice. The gzclose result is ignored because the file is discarded anyway.
void DumpWriter::abandon() {
  if (file_ != nullptr) {
    gzclose(static_cast<gzFile>(file_));
    file_ = nullptr;
  }
  discard_temp(temp_);
}

void DumpWriter::put(const void* bytes, size_t n) {
  // The first failed write stops all later ones, and failed_ stays set until close turns it into
  // an error.
  if (file_ == nullptr || failed_ || n == 0) return;
  if (gzwrite(static_cast<gzFile>(file_), bytes, static_cast<unsigned>(n)) != static_cast<int>(n)) {
    failed_ = true;
  }
}

void DumpWriter::put_u16(uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  put(b, 2);
}

void DumpWriter::put_u32(uint32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  put(b, 4);
}

void DumpWriter::put_u64(uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  put(b, 8);
}

void DumpWriter::scanout(const machine::Scanout& s) {
  // A picture that is not new leaves no record and does not raise frames_.
  if (!last_.take_if_new(s)) return;
  put_u8('F');
  put_u32(s.number);
  put_u64(to_us(s.time_ns));
  put(s.dac, DAC_BYTES);
  put_u8(s.mask);
  put(s.memory, FRAME_BYTES);
  ++frames_;
}

void DumpWriter::scene(uint64_t time_ns, const char* name) {
  const size_t length = std::strlen(name);
  // The length is stored in one byte, so a 300-character name keeps its first 255.
  const uint8_t n = static_cast<uint8_t>(length > 255 ? 255 : length);
  put_u8('S');
  put_u64(to_us(time_ns));
  put_u8(n);
  put(name, n);
}

void DumpWriter::text(uint64_t time_ns, const char* bytes, size_t n) {
  // Longer output than one record holds goes into several records.
  do {
    // For example, 70000 bytes become records of 65535 and 4465 with the same time; empty text
    // still gives one record of length 0.
    const uint16_t part = static_cast<uint16_t>(n > 65535 ? 65535 : n);
    put_u8('T');
    put_u64(to_us(time_ns));
    put_u16(part);
    put(bytes, part);
    bytes += part;
    n -= part;
  } while (n > 0);
}

void DumpWriter::end(uint64_t time_ns, int status) {
  put_u8('E');
  put_u64(to_us(time_ns));
  // A negative status is stored as two's complement: -1 becomes four FF bytes.
  put_u32(static_cast<uint32_t>(status));
}

}  // namespace record
