// SPDX-License-Identifier: MIT
// The City scene on the emulated PC, with fixture pictures whose pixels tell
// which layer column they come from: every scanout of the scene is checked
// against a composition of the three layers at the offsets it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "scenes/city.h"
#include "services/finale_timer.h"
#include "support/files.h"
#include "support/pcx_fixture.h"
#include "support/probe.h"
#include "support/script_clock.h"

namespace {

using lp_test::Probe;

constexpr int WINDOW_X = 80;
constexpr int WINDOW_Y = 50;
constexpr int GLOW_X = 250;
constexpr int GLOW_Y = 130;
constexpr int GLOW_W = 68;
constexpr int GLOW_H = 23;

// Layer pixels of the fixtures, column c and row r of a 100-row layer.
// Row 0 of the near layer, row 1 of the middle layer and row 2 of the far
// layer carry 1 + column, with the layers above transparent there, so the
// first window column tells each layer's offset; the other rows mix opaque
// and transparent pixels.
uint8_t near_pixel(int c, int r) {
  if (r == 0) return static_cast<uint8_t>(1 + c % 250);
  if (r < 3) return 0;
  if ((c + r) % 3 == 0) return 0;
  return static_cast<uint8_t>(1 + (c * 7 + r) % 250);
}
uint8_t middle_pixel(int c, int r) {
  if (r == 1) return static_cast<uint8_t>(1 + c % 250);
  if (r < 3) return 0;
  if ((2 * c + r) % 5 == 0) return 0;
  return static_cast<uint8_t>(1 + (c * 3 + r * 11) % 250);
}
uint8_t far_pixel(int c, int r) {
  if (r == 2) return static_cast<uint8_t>(1 + c % 250);
  return static_cast<uint8_t>(1 + (c * 13 + r * 5) % 250);
}

// The palette of data.002 in 6-bit components: red never 63, distinct lights.
std::array<uint8_t, 768> backdrop_palette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<uint8_t>(i % 60);
    p[3 * i + 1] = static_cast<uint8_t>((i * 3) % 64);
    p[3 * i + 2] = static_cast<uint8_t>((i * 7) % 64);
  }
  return p;
}

std::vector<uint8_t> widen(const std::array<uint8_t, 768>& p6) {
  std::vector<uint8_t> p8(768);
  for (int i = 0; i < 768; ++i) p8[i] = static_cast<uint8_t>(p6[i] << 2);
  return p8;
}

struct Fixture {
  std::vector<uint8_t> layers = std::vector<uint8_t>(64000);
  std::vector<uint8_t> backdrop = std::vector<uint8_t>(64000);
  std::vector<uint8_t> patched;  // layers after the flash's patch
  std::string dir;
};

Fixture make_fixture(const std::string& name) {
  Fixture f;
  for (int r = 0; r < 100; ++r) {
    for (int c = 0; c < 320; ++c) {
      f.layers[r * 320 + c] = near_pixel(c, r);
      f.layers[(100 + r) * 320 + c] = middle_pixel(c, r);
      f.backdrop[r * 320 + c] = far_pixel(c, r);
      f.backdrop[(100 + r) * 320 + c] = 77;  // never shown
    }
  }
  // The patch, written out from its description: the 23x14 block at
  // (291, 105) lands at (291, 91).
  f.patched = f.layers;
  for (int r = 0; r < 14; ++r) {
    for (int k = 0; k < 23; ++k) {
      f.patched[(91 + r) * 320 + 291 + k] = f.layers[(105 + r) * 320 + 291 + k];
    }
  }
  const std::filesystem::path dir = lp_test::scratch_dir(name);
  f.dir = dir.string();
  // data.001 carries a palette of its own, which data.002's must replace.
  std::vector<uint8_t> layers_palette(768, 0);
  for (int i = 0; i < 256; ++i) {
    layers_palette[3 * i] = 252;
    layers_palette[3 * i + 1] = 252;
  }
  pcx_fixture::write((dir / "data.001").string(), 320, 200, f.layers, layers_palette);
  pcx_fixture::write((dir / "data.002").string(), 320, 200, f.backdrop, widen(backdrop_palette()));
  return f;
}

// The window at the given offsets, composed from the layers: far opaque,
// then middle and near where they are not 0.
uint8_t composed(const Fixture& f, bool patched, int k, int r, int near, int middle, int far) {
  const std::vector<uint8_t>& layers = patched ? f.patched : f.layers;
  const uint8_t n = layers[r * 320 + near + k];
  if (n != 0) return n;
  const uint8_t m = layers[(100 + r) * 320 + middle + k];
  if (m != 0) return m;
  return f.backdrop[r * 320 + far + k];
}

bool window_matches(const Fixture& f, bool patched, const uint8_t* memory, int near, int middle,
                    int far) {
  for (int r = 0; r < 100; ++r) {
    for (int k = 0; k < 160; ++k) {
      if (memory[(WINDOW_Y + r) * 320 + WINDOW_X + k] !=
          composed(f, patched, k, r, near, middle, far)) {
        return false;
      }
    }
  }
  return true;
}

// The frame lines' pixels, from their description: a rectangle outline over
// x 79..240, y 49..150, and pair i on rows 50-10i and 150+10i over
// x 77-8i..242+8i.
std::vector<uint8_t> frame_line_pixels() {
  std::vector<uint8_t> s(64000, 0);
  for (int x = 79; x <= 240; ++x) {
    s[49 * 320 + x] = 84;
    s[150 * 320 + x] = 84;
  }
  for (int y = 49; y <= 150; ++y) {
    s[y * 320 + 79] = 84;
    s[y * 320 + 240] = 84;
  }
  for (int i = 1; i <= 4; ++i) {
    for (int x = 77 - 8 * i; x <= 242 + 8 * i; ++x) {
      s[(50 - 10 * i) * 320 + x] = 84;
      s[(150 + 10 * i) * 320 + x] = 84;
    }
  }
  return s;
}

bool in_window(int x, int y) {
  return x >= WINDOW_X && x < WINDOW_X + 160 && y >= WINDOW_Y && y < WINDOW_Y + 100;
}
bool in_glow(int x, int y) {
  return x >= GLOW_X && x < GLOW_X + GLOW_W && y >= GLOW_Y && y < GLOW_Y + GLOW_H;
}

// What one scanout showed, boiled down.
struct Seen {
  uint32_t number = 0;
  bool black = false;       // all display memory 0
  bool has_window = false;  // the window decodes to offsets
  int near = -1, middle = -1, far = -1;
  bool plain = false;        // matches the unpatched layers at those offsets
  bool patched = false;      // matches the patched layers
  bool lines_exact = false;  // outside window and glow area: the frame lines alone
  int glow_state = -1;       // glow area: 0 empty, 1 the sprite, -1 anything else
  std::array<uint8_t, 768> dac{};
};

struct CityRun {
  Fixture fixture;
  std::vector<Seen> seen;
  int status = -1;
  uint64_t start_ns = 0, end_ns = 0;
  InterruptHandler vector_before = nullptr, vector_after = nullptr, saved = nullptr;
  int32_t ticks_after = -1;
  uint32_t live_blocks_before = 0, live_blocks_after = 0;
  std::array<uint8_t, 768> saved_palette_after{};
  bool screen_clear_after = false;
};

Seen boil_down(const Fixture& f, const std::vector<uint8_t>& lines, const machine::Scanout& s) {
  Seen out;
  out.number = s.number;
  std::copy(s.dac, s.dac + 768, out.dac.begin());
  const uint8_t* m = s.memory;
  out.black = std::all_of(m, m + 64000, [](uint8_t v) { return v == 0; });
  const int near = m[WINDOW_Y * 320 + WINDOW_X] - 1;
  const int middle = m[(WINDOW_Y + 1) * 320 + WINDOW_X] - 1;
  const int far = m[(WINDOW_Y + 2) * 320 + WINDOW_X] - 1;
  if (near >= 0 && near <= 160 && middle >= 0 && middle <= 160 && far >= 0 && far <= 160) {
    out.has_window = true;
    out.near = near;
    out.middle = middle;
    out.far = far;
    out.plain = window_matches(f, false, m, near, middle, far);
    out.patched = window_matches(f, true, m, near, middle, far);
  }
  bool exact = true;
  for (int y = 0; y < 200 && exact; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (in_window(x, y) || in_glow(x, y)) continue;
      const uint8_t want = lines[y * 320 + x];
      if (m[y * 320 + x] != want) {
        exact = false;
        break;
      }
    }
  }
  out.lines_exact = exact;
  bool empty = true;
  bool sprite = true;
  for (int r = 0; r < GLOW_H; ++r) {
    for (int j = 0; j < GLOW_W; ++j) {
      const uint8_t v = m[(GLOW_Y + r) * 320 + GLOW_X + j];
      // The sprite is cut from (250, 133) of the layers picture; its colour-0
      // pixels leave the empty screen beneath.
      const uint8_t img = f.layers[(133 + r) * 320 + 250 + j];
      if (v != 0) empty = false;
      if (v != img) sprite = false;
    }
  }
  out.glow_state = empty ? 0 : sprite ? 1 : -1;
  return out;
}

const CityRun& city_run() {
  static CityRun run;
  static bool done = false;
  if (done) return run;
  done = true;
  run.fixture = make_fixture("scene");
  const std::vector<uint8_t> lines = frame_line_pixels();
  Probe probe;
  bool recording = false;
  probe.on_scanout = [&](const machine::Scanout& s) {
    if (recording) run.seen.push_back(boil_down(run.fixture, lines, s));
  };
  run.status = lp_test::run_with_back_buffer(
      probe,
      [&] {
        city_load_state();
        run.vector_before = dos_get_vector(INT_TIMER_TICK);
        run.live_blocks_before = machine::live_allocations();
        recording = true;
        run.start_ns = machine::now_ns();
        city_scene();
        run.end_ns = machine::now_ns();
        recording = false;
        run.vector_after = dos_get_vector(INT_TIMER_TICK);
        run.saved = finale_saved_vector;
        run.ticks_after = finale_ticks;
        run.live_blocks_after = machine::live_allocations();
        run.screen_clear_after =
            std::all_of(vga_screen, vga_screen + 64000, [](uint8_t v) { return v == 0; });
        std::copy(saved_palette, saved_palette + 768, run.saved_palette_after.begin());
      },
      run.fixture.dir);
  return run;
}

// The flash turns entries 1..254 full red one by one, entry 1 first; the
// fixture palette has no red of 63.
bool red_flash(const Seen& s, const std::array<uint8_t, 768>&) {
  return s.dac[3 * 1] == 63;
}

// The colour of entry e after k rotations of the lights 248..254.
std::array<uint8_t, 3> light_after(const std::array<uint8_t, 768>& p, int e, int k) {
  const int src = 248 + (e - 248 + k) % 7;
  return {p[3 * src], p[3 * src + 1], p[3 * src + 2]};
}

// Rotations the lights show (0..6), or -1 when they match none.
int rotations_shown(const Seen& s, const std::array<uint8_t, 768>& p) {
  for (int k = 0; k < 7; ++k) {
    bool all = true;
    for (int e = 248; e <= 254; ++e) {
      const auto c = light_after(p, e, k);
      if (s.dac[3 * e] != c[0] || s.dac[3 * e + 1] != c[1] || s.dac[3 * e + 2] != c[2]) {
        all = false;
      }
    }
    if (all) return k;
  }
  return -1;
}

TEST(CityScene, EveryFrameShowsTheLayersAtItsOffsetsInsideTheFrameLines) {
  const CityRun& run = city_run();
  ASSERT_EQ(run.status, 0);
  ASSERT_FALSE(run.seen.empty());
  const auto pal = backdrop_palette();

  size_t window_frames = 0;
  bool flashed = false;
  bool patch_showed = false, unpatched_showed = false;
  std::vector<int> nears;  // near offsets in the order shown, repeats folded
  for (const Seen& s : run.seen) {
    if (red_flash(s, pal)) flashed = true;
    if (s.black) continue;
    ASSERT_TRUE(s.has_window) << "scanout " << s.number;
    ++window_frames;
    // Near twice as fast as middle, far the other way.
    EXPECT_EQ(s.middle * 2, s.near) << s.number;
    EXPECT_EQ(s.far, 160 - s.middle) << s.number;
    EXPECT_EQ(s.near % 2, 0);
    if (!flashed) {
      EXPECT_TRUE(s.plain) << "before the flash, scanout " << s.number;
      if (!s.patched) unpatched_showed = true;
    } else {
      EXPECT_TRUE(s.patched) << "after the flash, scanout " << s.number;
      if (!s.plain) patch_showed = true;
    }
    EXPECT_TRUE(s.lines_exact) << "scanout " << s.number;
    EXPECT_NE(s.glow_state, -1) << "scanout " << s.number;
    if (nears.empty() || nears.back() != s.near) nears.push_back(s.near);
  }
  EXPECT_GT(window_frames, 900u);
  EXPECT_TRUE(flashed);
  // The patched detail shows once the near layer is scrolled far enough.
  EXPECT_TRUE(unpatched_showed);
  EXPECT_TRUE(patch_showed);

  // 0 up to 160, back to 80, up to 160, in steps of 2: middle 0..80, far 80..160.
  std::vector<int> want;
  for (int n = 0; n <= 160; n += 2) want.push_back(n);
  for (int n = 158; n >= 80; n -= 2) want.push_back(n);
  for (int n = 82; n <= 160; n += 2) want.push_back(n);
  EXPECT_EQ(nears, want);

  // data.002's palette is the one in effect (the first window frame).
  auto first =
      std::find_if(run.seen.begin(), run.seen.end(), [](const Seen& s) { return !s.black; });
  ASSERT_NE(first, run.seen.end());
  EXPECT_TRUE(std::equal(pal.begin(), pal.end(), first->dac.begin()));
}

TEST(CityScene, ScrollsOneStepAFrameAndHoldsEightyFramesAtTheLimit) {
  const CityRun& run = city_run();
  // While scrolling, every scanout shows the next position; once the near
  // layer first reaches 160, 80 still frames pass before the glow begins.
  size_t first160 = 0, glow_start = 0;
  for (size_t i = 1; i < run.seen.size(); ++i) {
    const Seen& s = run.seen[i];
    if (first160 == 0 && s.near == 160) first160 = i;
    if (glow_start == 0 && s.glow_state == 1) glow_start = i;
    const Seen& p = run.seen[i - 1];
    if (s.has_window && p.has_window && s.near != p.near) {
      EXPECT_EQ(std::abs(s.near - p.near), 2) << s.number;
    }
  }
  ASSERT_NE(first160, 0u);
  ASSERT_NE(glow_start, 0u);
  EXPECT_EQ(glow_start - first160, 80u);
  // The scroll steps up to 160 come one a frame: positions 2..160 on 80
  // consecutive scanouts.
  size_t first2 = 0;
  for (size_t i = 0; i < run.seen.size(); ++i) {
    if (run.seen[i].near == 2) {
      first2 = i;
      break;
    }
  }
  EXPECT_EQ(first160 - first2, 79u);
}

TEST(CityScene, GlowPulsesEntryFourOverTheSpriteAndLeavesItsRedAtZero) {
  const CityRun& run = city_run();
  const auto pal = backdrop_palette();
  int max_red = -1;
  bool sprite_seen = false;
  bool glow_over = false;
  int peaks = 0;
  bool climbing = false;
  int last_red = 0;
  for (const Seen& s : run.seen) {
    if (s.glow_state == 1) {
      sprite_seen = true;
      const int red = s.dac[3 * 4];
      max_red = std::max(max_red, red);
      if (red > last_red) climbing = true;
      if (red < last_red && climbing) {
        ++peaks;
        climbing = false;
      }
      last_red = red;
      // Green and blue of entry 4 never change.
      EXPECT_EQ(s.dac[3 * 4 + 1], pal[3 * 4 + 1]);
      EXPECT_EQ(s.dac[3 * 4 + 2], pal[3 * 4 + 2]);
    } else if (sprite_seen) {
      glow_over = true;
    }
    if (glow_over && !red_flash(s, pal) && !s.black && s.dac[3 * 84] == pal[3 * 84]) {
      // After the glow, entry 4 keeps red 0 (the flash restores it so too).
      EXPECT_EQ(s.dac[3 * 4], 0) << s.number;
      EXPECT_EQ(s.glow_state, 0) << s.number;
    }
  }
  EXPECT_TRUE(sprite_seen);
  EXPECT_TRUE(glow_over);
  EXPECT_GE(max_red, 44);
  EXPECT_LE(max_red, 46);
  EXPECT_EQ(peaks, 3);
  // The fade saved the palette as it stood before it: entry 4 red 0.
  EXPECT_EQ(run.saved_palette_after[3 * 4], 0);
}

TEST(CityScene, LightsRotateFromTheNinthFrameCountingTheFlashThenEveryNine) {
  const CityRun& run = city_run();
  const auto pal = backdrop_palette();
  // The last scanout of the flash is taken at the retrace the flash frame's
  // palette restore waits for; the flash frame is presented at the next one
  // and frame j after it (j = 0 the flash frame) waits for the retrace
  // after that. The first rotation happens in frame 8, just before its
  // retrace wait, so it shows 9 scanouts after the last red one.
  size_t last_red = 0;
  for (size_t i = 0; i < run.seen.size(); ++i) {
    if (red_flash(run.seen[i], pal)) last_red = i;
  }
  ASSERT_NE(last_red, 0u);
  size_t fade_start = run.seen.size();
  for (size_t i = last_red + 1; i < run.seen.size(); ++i) {
    if (run.seen[i].dac[3 * 84] != pal[3 * 84]) {
      fade_start = i;
      break;
    }
  }
  ASSERT_LT(fade_start, run.seen.size());
  for (size_t i = 0; i < last_red; ++i) {
    if (!red_flash(run.seen[i], pal) && !run.seen[i].black) {
      ASSERT_EQ(rotations_shown(run.seen[i], pal), 0) << "before the flash, " << i;
    }
  }
  int rotations = 0;
  for (size_t i = last_red + 1; i < fade_start; ++i) {
    const int want = static_cast<int>((i - last_red) / 9);
    EXPECT_EQ(rotations_shown(run.seen[i], pal), want % 7) << "scanout " << i - last_red;
    // Entry 255 never takes part.
    EXPECT_EQ(run.seen[i].dac[3 * 255], pal[3 * 255]);
    rotations = want;
  }
  // 641 frames from the flash frame to the end step, less the 8 before the
  // first rotation, one rotation in 9: 71.
  EXPECT_EQ(rotations, 71);
}

TEST(CityScene, EndsFadedWithAClearScreenAndTheFinaleHandlerCounting) {
  const CityRun& run = city_run();
  ASSERT_FALSE(run.seen.empty());
  // The last picture shown is the fade of the last frame, then the screen
  // is cleared under the black palette.
  const Seen& last = run.seen.back();
  EXPECT_TRUE(last.has_window);
  EXPECT_TRUE(std::all_of(last.dac.begin(), last.dac.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(run.screen_clear_after);
  EXPECT_EQ(run.vector_after, &finale_tick_handler);
  EXPECT_EQ(run.saved, run.vector_before);
  // The handler counted every tick of the scene: 18.2 a second.
  const double seconds = static_cast<double>(run.end_ns - run.start_ns) / 1e9;
  EXPECT_NEAR(run.ticks_after, seconds * 1193182.0 / 65536.0, 1.0);
  // The layers, the backdrop and the sprite's background are released; the
  // sprite's image stays.
  EXPECT_EQ(run.live_blocks_after, run.live_blocks_before + 1);
}

// Emulated time of the scene, derived step by step from its work: a port
// access costs 1 us, a write of n bytes to display memory n * 1.3 ms / 64000,
// a retrace wait returns on the first 1-us read inside the next retrace.
TEST(CityScene, LastsAsLongAsItsFramesDelaysAndPaletteWork) {
  const CityRun& run = city_run();
  constexpr uint64_t US = 1000;
  constexpr uint64_t MS = 1000000;
  constexpr uint64_t COPY = 1300 * US;  // whole frame to the screen
  const auto wait = script_clock::after_retrace_wait;
  uint64_t t = run.start_ns;
  t += 2 * 256 * 5 * US;  // two PCX palettes, 5 port accesses an entry
  t += COPY;              // clear the screen
  t = wait(t) + COPY + 1000 * MS;
  const int repeats[] = {70, 160, 1, 40, 1, 70, 80, 210, 70, 210};
  const char kind[] = {'h', 's', 'g', 's', 'f', 'h', 's', 'h', 'h', 'h'};
  int countdown = 8;
  bool cycling = false;
  uint64_t glow_pixels = 0;
  for (int r = 0; r < 23; ++r) {
    for (int j = 0; j < 68; ++j) {
      glow_pixels += run.fixture.layers[(133 + r) * 320 + 250 + j] != 0 ? 1 : 0;
    }
  }
  for (int step = 0; step < 10; ++step) {
    for (int n = 0; n < repeats[step]; ++n) {
      if (kind[step] == 'g') {
        // Red of entry 4 read and written (9 accesses) 1 + 3 * 92 times,
        // the sprite drawn and its background put back on the screen.
        t += 9 * US + glow_pixels * 1300 * US / 64000;
        t += 3 * (46 * (9 * US + 10 * MS) + 46 * (9 * US + 20 * MS));
        t += GLOW_W * GLOW_H * 1300 * US / 64000;
      } else if (kind[step] == 'f') {
        t += 256 * 4 * US;             // save the palette
        t += 254 * (9 * US + 1 * MS);  // each entry red, 1 ms apart
        t += 500 * MS;
        t = wait(t) + 256 * 5 * US;  // restore the palette
        cycling = true;
      }
      if (cycling) {
        if (countdown == 0) {
          t += 14 * 5 * US;  // seven packed reads and seven packed writes
          countdown = 8;
        } else {
          --countdown;
        }
      }
      t = wait(t) + COPY;
    }
  }
  // The end step: fade (save, then 64 steps of 256 reads and writes), clear.
  t += 256 * 4 * US;
  for (int i = 0; i < 64; ++i) t = wait(t) + 256 * 9 * US;
  t += COPY;
  const int64_t diff = static_cast<int64_t>(run.end_ns) - static_cast<int64_t>(t);
  EXPECT_LT(std::abs(diff), 20000) << "measured " << run.end_ns - run.start_ns << " ns";
  // In round figures: 1 s of start, 912 frames and 64 fade steps of 14.27 ms,
  // 4.14 s of glow and 0.754 s of flash: about 19.9 s.
  EXPECT_NEAR(static_cast<double>(run.end_ns - run.start_ns) / 1e9, 19.9, 0.2);
}

// Each buffer's failure: its message, no line break; the key wait where the
// glow's background fails; status 1; INT 1Ch given back to the routine found
// at the start of the scene before the program ends.
TEST(CityScene, AllocationFailuresEndWithTheMessageAndTheTickVectorGivenBack) {
  const Fixture fixture = make_fixture("alloc");
  struct Case {
    const char* what;
    uint32_t bytes;
    int nth;  // 1-based, among the scene's allocations of that size
    uint32_t keys;
  };
  const Case cases[] = {
      {"layers", 64000, 1, 0},
      {"backdrop", 64000, 2, 0},
      {"glow background", 68 * 23, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Probe probe;
    InterruptHandler own = [] {};
    InterruptHandler at_message = nullptr, at_end = nullptr;
    probe.on_text = [&] { at_message = dos_get_vector(INT_TIMER_TICK); };
    bool returned = false;
    const int status = lp_test::run_with_back_buffer(
        probe,
        [&] {
          city_load_state();
          dos_set_vector(INT_TIMER_TICK, own);
          probe.fail_bytes = c.bytes;
          probe.fail_nth = c.nth;
          probe.on_key = [&] { at_end = dos_get_vector(INT_TIMER_TICK); };
          city_scene();
          returned = true;
        },
        fixture.dir);
    EXPECT_FALSE(returned);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(probe.output(), "Error:can't allocate memory...");
    EXPECT_EQ(probe.keys(), c.keys);
    EXPECT_EQ(finale_saved_vector, own);
    EXPECT_EQ(at_message, own);
    if (c.keys != 0) {
      EXPECT_EQ(at_end, own);
    }
  }
}

}  // namespace
