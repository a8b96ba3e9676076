// SPDX-License-Identifier: MIT
// The whole show with one damaged data file at a time: cut short at several
// points, with bytes flipped, empty, or replaced by a large file of noise.
// Nothing in a data file is fatal, so every run must play to the end of the
// Credits, say at most the loader's one message about the file, and leave
// nothing behind; under the sanitizer build the same runs also prove that
// no damaged file leads to a read or write outside a buffer. A run is cut
// off after 400 s of emulated time (the show lasts about 190 s): a damaged
// file must never make the show hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/demo.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "support/files.h"
#include "support/headless.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t RUN_LIMIT_NS = 400ull * 1000 * machine::NS_PER_MS;

const char* const DATA_FILES[] = {"MAIN.FNT", "data.001", "data.002", "data.003",
                                  "data.004", "data.005", "data.006"};

// What the loader may say about a picture that is there but damaged.
const char* const LOADER_MESSAGES[] = {
    "\nError - Failed to read header!\n",
    "Error - This doesn't appear to be a 256 colour file\n",
    "Error - can't fit this image onto a 320x200 screen!\n",
    "\nError - File is not a 256 colour VGA PCX file!\n",
};

enum class Damage {
  empty,      // zero bytes
  cut,        // only the first `amount` bytes (or size + amount when negative)
  flip,       // `amount` bytes at random places XORed with random non-zero values
  flip_head,  // `amount` random bytes of the first 128 flipped
  noise,      // replaced by `amount` random bytes
};

struct DamageCase {
  const char* file;
  Damage damage;
  int32_t amount;
  // The loader's message when the damage decides it; null: any of them, or none.
  const char* message = nullptr;
};

// Fixed seed: the same damage on every run and every machine.
constexpr uint32_t SEED = 19960101;

using lp_test::read_file;

std::string case_name(const DamageCase& c);

// FNV-1a of the case's name: each case has its own damage, whatever the
// order the cases run in.
uint32_t case_seed(const DamageCase& c) {
  uint32_t h = 2166136261u;
  for (const char ch : case_name(c)) h = (h ^ static_cast<uint8_t>(ch)) * 16777619u;
  return h ^ SEED;
}

std::vector<uint8_t> damaged(const std::vector<uint8_t>& original, const DamageCase& c) {
  std::mt19937 random(case_seed(c));
  std::vector<uint8_t> out = original;
  switch (c.damage) {
    case Damage::empty:
      out.clear();
      break;
    case Damage::cut: {
      const int64_t size = static_cast<int64_t>(original.size());
      const int64_t keep = c.amount >= 0 ? c.amount : size + c.amount;
      out.resize(static_cast<size_t>(std::clamp<int64_t>(keep, 0, size)));
      break;
    }
    case Damage::flip:
    case Damage::flip_head: {
      const size_t span =
          c.damage == Damage::flip_head ? std::min<size_t>(128, out.size()) : out.size();
      for (int32_t i = 0; i < c.amount && span > 0; ++i) {
        const size_t at = random() % span;
        out[at] = static_cast<uint8_t>(out[at] ^ (1 + random() % 255));
      }
      break;
    }
    case Damage::noise:
      out.resize(static_cast<size_t>(c.amount));
      for (uint8_t& b : out) b = static_cast<uint8_t>(random());
      break;
  }
  return out;
}

std::string case_name(const DamageCase& c) {
  std::string name;
  for (const char* p = c.file; *p != '\0'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  switch (c.damage) {
    case Damage::empty:
      return name + "_Empty";
    case Damage::cut:
      return name + (c.amount >= 0 ? "_CutTo" + std::to_string(c.amount)
                                   : "_CutBy" + std::to_string(-c.amount));
    case Damage::flip:
      return name + "_Flipped" + std::to_string(c.amount);
    case Damage::flip_head:
      return name + "_HeaderFlipped" + std::to_string(c.amount);
    case Damage::noise:
      return name + "_Noise" + std::to_string(c.amount);
  }
  return name;
}

std::vector<DamageCase> all_cases() {
  std::vector<DamageCase> cases;
  // The font is read whole or in part, never checked.
  for (const DamageCase c :
       {DamageCase{"MAIN.FNT", Damage::empty, 0}, DamageCase{"MAIN.FNT", Damage::cut, 1000},
        DamageCase{"MAIN.FNT", Damage::flip, 64}, DamageCase{"MAIN.FNT", Damage::noise, 100000}}) {
    cases.push_back(c);
  }
  for (const char* file :
       {"data.001", "data.002", "data.003", "data.004", "data.005", "data.006"}) {
    // Cut inside the header, just after it, halfway through the pixels,
    // just before the palette marker and inside the palette; the marker
    // then sits where pixel data or palette bytes were.
    cases.push_back({file, Damage::cut, 64, LOADER_MESSAGES[0]});
    // Too short to hold a palette: the seek to the marker fails.
    cases.push_back({file, Damage::cut, 200, LOADER_MESSAGES[3]});
    for (const int32_t by : {-1200, -769, -1}) cases.push_back({file, Damage::cut, by});
    cases.push_back({file, Damage::empty, 0, LOADER_MESSAGES[0]});
    cases.push_back({file, Damage::flip, 32});
    cases.push_back({file, Damage::flip_head, 4});
    cases.push_back({file, Damage::noise, 300000});
  }
  return cases;
}

class DamagedFile : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, TheShowPlaysToItsEndAndSaysAtMostTheLoadersMessage) {
  const DamageCase& c = GetParam();

  const fs::path dir = lp_test::scratch_dir("damaged_" + case_name(c));
  for (const char* name : DATA_FILES) {
    const std::vector<uint8_t> original = read_file(fs::path(LP_DATA_DIR) / name);
    ASSERT_FALSE(original.empty()) << name;
    const std::vector<uint8_t> bytes =
        std::string(name) == c.file ? damaged(original, c) : original;
    lp_test::write_file(dir / name, bytes);
  }

  lp_test::Recorder rec;
  rec.keep_frames = false;
  rec.stop_at_ns = RUN_LIMIT_NS;
  machine::Config config = lp_test::test_config();
  config.data_dir = dir.string();
  uint8_t mode_at_end = 0;
  const int status = lp_test::run(
      rec,
      [&mode_at_end] {
        demo_load();
        const int result = demo_main();
        mode_at_end = machine::video_mode();
        return result;
      },
      config);

  EXPECT_EQ(status, 0);
  EXPECT_LT(rec.end_ns, RUN_LIMIT_NS) << "the show did not end within 400 s of emulated time";
  EXPECT_EQ(mode_at_end, BIOS_MODE_TEXT) << "the show did not reach its own end";
  ASSERT_FALSE(rec.scenes.empty());
  EXPECT_EQ(rec.scenes.back().name, "credits");
  const std::string text = rec.text();
  bool known = text.empty();
  for (const char* message : LOADER_MESSAGES) known = known || text == message;
  EXPECT_TRUE(known) << "unexpected output: " << testing::PrintToString(text);
  if (c.message != nullptr) {
    EXPECT_EQ(text, c.message);
  }
  EXPECT_TRUE(rec.key_wait_times.empty());
  EXPECT_EQ(machine::live_allocations(), 0u);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Show, DamagedFile, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<DamageCase>& param) {
                           return case_name(param.param);
                         });

}  // namespace
