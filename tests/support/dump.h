// SPDX-License-Identifier: MIT
// The recorder's raw dump (docs/dump-format.md) as the tests read it.
// Header-only: a test program using it links zlib.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace lp_test {

// A frame record: a distinct picture the VGA sent.
struct DumpFrame {
  uint32_t number;
  uint64_t time_us;
  std::vector<uint8_t> dac;
  uint8_t mask;
  std::vector<uint8_t> memory;
};

// A scene marker.
struct DumpMark {
  uint64_t time_us;
  std::string name;
};

// Everything a dump holds.
struct Dump {
  std::vector<DumpFrame> frames;
  std::vector<DumpMark> scenes;
  std::string text;
  bool ended = false;
  uint64_t end_us = 0;
  int32_t status = 0;
  std::string error;  // why the dump does not parse, or empty
};

// The bytes of a gzip file (none when it cannot be read).
inline std::vector<uint8_t> gunzip(const std::filesystem::path& path) {
  std::vector<uint8_t> out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return out;
}

// The little-endian number of `bytes` bytes at `at`.
inline uint64_t le(const std::vector<uint8_t>& d, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | d[at + static_cast<size_t>(i)];
  return v;
}

// Reads a dump the way docs/dump-format.md describes it.
inline Dump parse_dump(const std::filesystem::path& path) {
  Dump dump;
  const std::vector<uint8_t> d = gunzip(path);
  if (d.size() < 8 || std::memcmp(d.data(), "VGADUMP1", 8) != 0) {
    dump.error = "no header";
    return dump;
  }
  size_t i = 8;
  auto need = [&](size_t n) { return i + n <= d.size(); };
  while (i < d.size()) {
    if (dump.ended) {
      dump.error = "records after the end";
      return dump;
    }
    const char kind = static_cast<char>(d[i++]);
    if (kind == 'F' && need(12 + 768 + 1 + 64000)) {
      DumpFrame f;
      f.number = static_cast<uint32_t>(le(d, i, 4));
      f.time_us = le(d, i + 4, 8);
      i += 12;
      f.dac.assign(d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + 768));
      f.mask = d[i + 768];
      i += 769;
      f.memory.assign(d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + 64000));
      i += 64000;
      dump.frames.push_back(std::move(f));
    } else if (kind == 'S' && need(9) && need(9 + d[i + 8])) {
      const size_t n = d[i + 8];
      dump.scenes.push_back(
          DumpMark{le(d, i, 8), std::string(d.begin() + static_cast<long>(i + 9),
                                            d.begin() + static_cast<long>(i + 9 + n))});
      i += 9 + n;
    } else if (kind == 'T' && need(10) && need(10 + le(d, i + 8, 2))) {
      const size_t n = le(d, i + 8, 2);
      dump.text.append(d.begin() + static_cast<long>(i + 10),
                       d.begin() + static_cast<long>(i + 10 + n));
      i += 10 + n;
    } else if (kind == 'E' && need(12)) {
      dump.ended = true;
      dump.end_us = le(d, i, 8);
      dump.status = static_cast<int32_t>(static_cast<uint32_t>(le(d, i + 8, 4)));
      i += 12;
    } else {
      dump.error = std::string("bad record '") + kind + "' at byte " + std::to_string(i - 1);
      return dump;
    }
  }
  if (!dump.ended) dump.error = "no end record";
  return dump;
}

}  // namespace lp_test
