// SPDX-License-Identifier: MIT
// The raw dump: every distinct frame, the scene markers, the text output and
// the end of a run, gzip-compressed (layout in docs/dump-format.md).
#pragma once
#include <cstdint>
#include <string>

#include "output_file.h"
#include "platform/machine.h"

namespace record {

class DumpWriter final : public machine::Observer {
 public:
  DumpWriter() = default;
  ~DumpWriter() override;
  DumpWriter(const DumpWriter&) = delete;
  DumpWriter& operator=(const DumpWriter&) = delete;

  // Creates the file under a temporary name beside `path` and writes the
  // header; false (with `error` set) when it cannot.
  bool open(const std::string& path, std::string& error);
  // Flushes the file and renames it to `path`; false (the file removed)
  // when anything could not be written.
  bool close(std::string& error);
  // Removes the unfinished file (an interrupted run keeps no dump).
  void abandon();

  // Frames written so far (the distinct ones).
  uint64_t frames() const { return frames_; }

  void scanout(const machine::Scanout& s) override;
  void scene(uint64_t time_ns, const char* name) override;
  void text(uint64_t time_ns, const char* bytes, size_t n) override;
  void end(uint64_t time_ns, int status) override;

 private:
  void put(const void* bytes, size_t n);
  void put_u8(uint8_t v) { put(&v, 1); }
  void put_u16(uint16_t v);
  void put_u32(uint32_t v);
  void put_u64(uint64_t v);

  void* file_ = nullptr;  // gzFile
  TempFile temp_;
  bool failed_ = false;
  uint64_t frames_ = 0;
  machine::LastPicture last_;  // the last frame written
};

}  // namespace record
