// SPDX-License-Identifier: MIT
// The recorder's pictures and video: PNG shots, the contact sheet, time
// ranges and the ffmpeg video, checked by running the real lumapraxis-record
// on a short stretch of the show and reading its files with independent
// tools (Pillow for the PNG files, ffprobe for the video).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "hosts/player/player.h"
#include "platform/bios.h"
#include "platform/scanout_rgb.h"
#include "player/fake_host.h"
#include "support/dump.h"
#include "support/files.h"
#include "support/headless.h"
#include "support/tools.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t NS = 1000000000;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `command` through the shell; returns its exit status and its standard
// output and error in `out`.
int shell(const std::string& command, std::string* out = nullptr) {
  static const fs::path out_file = lp_test::scratch_dir("media_out") / "output.txt";
  const int raw = std::system((command + " > '" + out_file.string() + "' 2>&1").c_str());
  if (out != nullptr) *out = slurp(out_file);
  fs::remove(out_file);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string recorder() {
  return std::string("'") + LP_RECORD_BIN + "' --data '" + LP_DATA_DIR + "' --quiet";
}

// A PNG file decoded by Pillow: its size, its mode and its pixels as RGB.
struct Png {
  int width = 0, height = 0;
  std::string mode;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const {
    return rgb.data() +
           (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
};

Png read_png(const fs::path& path) {
  Png png;
  const fs::path raw = path.string() + ".rgb";
  std::string out;
  const int status = shell(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "print(im.size[0], im.size[1], im.mode); "
      "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())\" '" +
          path.string() + "' '" + raw.string() + "'",
      &out);
  if (status != 0) return png;
  char mode[16] = {};
  if (std::sscanf(out.c_str(), "%d %d %15s", &png.width, &png.height, mode) != 3) return png;
  png.mode = mode;
  const std::string bytes = slurp(raw);
  png.rgb.assign(bytes.begin(), bytes.end());
  fs::remove(raw);
  return png;
}

// The frames of a raw dump (docs/dump-format.md), with their exact times.
struct DumpFrame {
  uint32_t number;
  std::vector<uint8_t> rgb;  // 320x200, as the monitor showed it
};

struct DumpContents {
  std::vector<DumpFrame> frames;
  std::vector<uint64_t> scene_times_us;
  bool ended = false;
};

DumpContents read_dump(const fs::path& path) {
  DumpContents dump;
  const lp_test::Dump raw = lp_test::parse_dump(path);
  for (const lp_test::DumpFrame& f : raw.frames) {
    DumpFrame frame;
    frame.number = f.number;
    const machine::Scanout s{f.number, 0, f.memory.data(), f.dac.data(), f.mask};
    frame.rgb.resize(64000 * 3);
    machine::scanout_to_rgb(s, frame.rgb.data());
    dump.frames.push_back(std::move(frame));
  }
  for (const lp_test::DumpMark& m : raw.scenes) dump.scene_times_us.push_back(m.time_us);
  dump.ended = raw.ended;
  return dump;
}

// The dump frame on the screen at `time_ns`: the last one taken at or before it.
const DumpFrame* dump_frame_at(const DumpContents& dump, uint64_t time_ns) {
  const DumpFrame* found = nullptr;
  for (const DumpFrame& f : dump.frames)
    if (machine::retrace_start_ns(f.number) <= time_ns) found = &f;
  return found;
}

// Retraces that start in [from_ns, to_ns): the scanouts a range holds.
uint64_t retraces_in(uint64_t from_ns, uint64_t to_ns) {
  uint64_t count = 0;
  for (uint64_t k = 0; machine::retrace_start_ns(k) < to_ns; ++k)
    if (machine::retrace_start_ns(k) >= from_ns) ++count;
  return count;
}

// The 320x200 picture enlarged to w x h: each destination pixel takes the
// source pixel under its centre, as the recorder promises for --size.
std::vector<uint8_t> enlarged(const std::vector<uint8_t>& rgb, int w, int h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = (2 * x + 1) * 320 / (2 * w), sy = (2 * y + 1) * 200 / (2 * h);
      std::memcpy(
          &out[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3],
          &rgb[(static_cast<size_t>(sy) * 320 + static_cast<size_t>(sx)) * 3], 3);
    }
  return out;
}

// Decodes every frame of a video with ffmpeg (frames as stored, none
// dropped or repeated for timing) into w x h RGB and calls `frame` on each;
// returns the number of frames, or -1 when ffmpeg failed.
long decode_frames(const std::string& path, int w, int h,
                   const std::function<void(long, const std::vector<uint8_t>&)>& frame) {
  const std::string cmd = "ffmpeg -v error -nostdin -i '" + path +
                          "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 pipe:1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  long n = 0;
  while (std::fread(rgb.data(), 1, rgb.size(), pipe) == rgb.size()) frame(n++, rgb);
  return ::pclose(pipe) == 0 ? n : -1;
}

// Times of the frames of a video at `fps` frames a second over [from_ns,
// to_ns): frame k of any video of the show is k / fps seconds after power-on.
std::vector<uint64_t> frame_times(uint64_t fps, uint64_t from_ns, uint64_t to_ns) {
  std::vector<uint64_t> times;
  for (uint64_t k = from_ns * fps / NS; k * NS / fps < to_ns; ++k)
    if (k * NS / fps >= from_ns) times.push_back(k * NS / fps);
  return times;
}

class RecordMedia : public ::testing::Test {
 protected:
  // Scene starts of the default run, from one headless run in this process.
  static void SetUpTestSuite() {
    lp_test::Recorder rec;
    rec.keep_frames = false;
    lp_test::run(rec, [] {
      demo_load();
      return demo_main();
    });
    scenes_ = new std::vector<lp_test::SceneMark>(rec.scenes);
  }
  static void TearDownTestSuite() {
    delete scenes_;
    scenes_ = nullptr;
  }
  static uint64_t scene_start(const std::string& name) {
    for (const lp_test::SceneMark& m : *scenes_)
      if (m.name == name) return m.time_ns;
    ADD_FAILURE() << "no scene " << name;
    return 0;
  }

  // The timeline of the default run, as every program knows it.
  static player::Timeline default_timeline() {
    return player::make_timeline(lp_test::test_config(), player_test::show, {});
  }

  void SetUp() override {
    // A parameterised test's name holds a slash: one folder all the same.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = lp_test::scratch_dir("media_" + name);
  }
  fs::path path(const std::string& name) const { return dir_ / name; }
  std::string quoted(const std::string& name) const { return "'" + path(name).string() + "'"; }
  // The recorder's arguments for a shot at each of times[picked], written to I.png.
  template <size_t N>
  std::string shots_at(const std::vector<uint64_t>& times, const size_t (&picked)[N]) const {
    std::string args;
    for (size_t i : picked)
      args += " --shot " + std::to_string(times[i] / NS) + "." +
              std::to_string(NS + times[i] % NS).substr(1) + "=" +
              quoted(std::to_string(i) + ".png");
    return args;
  }

  // Files left in the test's folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the recorder with `args`, a mistake, in the test's folder: it must
  // exit with status 64 saying `says`. Returns what it printed.
  std::string expect_mistake(const std::string& args, const char* says) const {
    SCOPED_TRACE(args);
    std::string out;
    EXPECT_EQ(shell("cd '" + dir_.string() + "' && " + recorder() + " " + args, &out), 64);
    EXPECT_NE(out.find(says), std::string::npos) << out;
    return out;
  }

  static std::vector<lp_test::SceneMark>* scenes_;
  fs::path dir_;
};

std::vector<lp_test::SceneMark>* RecordMedia::scenes_ = nullptr;

// Shots at scene-relative times, one at an absolute time, one by its default
// name and one enlarged, against the dump of the same run.
TEST_F(RecordMedia, ShotsShowTheDumpFrameOfTheirMoment) {
  if (!lp_test::have_pillow()) GTEST_SKIP() << lp_test::no_pillow;
  const std::string cmd = recorder() + " --to geography+6 --dump " + quoted("run.dump") +
                          " --shot geography+2.5=" + quoted("a.png") +
                          " --shot 40.01=" + quoted("b.png") +
                          " --shot geography+3.7 --shot-prefix " + quoted("x-");
  ASSERT_EQ(shell(cmd), 0);
  const DumpContents dump = read_dump(path("run.dump"));
  ASSERT_TRUE(dump.ended);
  const uint64_t geography = scene_start("geography");
  // At a scene's start or before the first picture: the scene's first picture.
  ASSERT_EQ(shell(recorder() + " --to geography+1 --shot 0=" + quoted("zero.png") +
                  " --shot 0.001=" + quoted("early.png") + " --shot intro=" + quoted("intro.png") +
                  " --shot geography=" + quoted("g.png")),
            0);
  uint64_t first_in_geography = 0;
  while (machine::retrace_start_ns(first_in_geography) < geography) ++first_in_geography;
  const uint64_t first_ns = machine::retrace_start_ns(dump.frames.at(0).number);
  const struct {
    const char* file;
    uint64_t time_ns;
  } cases[] = {{"a.png", geography + 2500000000},
               {"b.png", 40010000000},
               {"x-geography-3.7.png", geography + 3700000000},
               {"zero.png", first_ns},
               {"early.png", first_ns},
               {"intro.png", first_ns},
               {"g.png", machine::retrace_start_ns(first_in_geography)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Png png = read_png(path(c.file));
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 200);
    EXPECT_EQ(png.mode, "RGB");
    const DumpFrame* frame = dump_frame_at(dump, c.time_ns);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(png.rgb == frame->rgb);
  }
  // Not one picture of the whole stretch: the shots differ from each other.
  EXPECT_FALSE(read_png(path("a.png")).rgb == read_png(path("b.png")).rgb);

  // Enlarged to 4:3, every screen pixel becomes a block of its colour.
  ASSERT_EQ(shell(recorder() +
                  " --to geography+3 --size 640x480 --shot geography+2.5=" + quoted("big.png")),
            0);
  const Png big = read_png(path("big.png"));
  const Png small = read_png(path("a.png"));
  ASSERT_EQ(big.width, 640);
  ASSERT_EQ(big.height, 480);
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (std::memcmp(big.at(x, y), small.at(x / 2, (2 * y + 1) * 200 / 960), 3) != 0) ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST_F(RecordMedia, SameStartTimeGivesTheSamePictureBytes) {
  const std::string args =
      " --start-time 4242 --to chemistry+2 --shot chemistry+1.5 "
      "--contact-sheet ";
  ASSERT_EQ(shell("cd '" + dir_.string() + "' && " + recorder() + args + "one.png"), 0);
  const std::string shot_one = slurp(path("shot-chemistry-1.5.png"));
  ASSERT_EQ(shell("cd '" + dir_.string() + "' && " + recorder() + args + "two.png"), 0);
  EXPECT_FALSE(shot_one.empty());
  EXPECT_TRUE(shot_one == slurp(path("shot-chemistry-1.5.png")));
  EXPECT_TRUE(slurp(path("one.png")) == slurp(path("two.png")));
}

// Sheet layout: 8-pixel margins, a 24-pixel title band, 160x120 thumbnails in
// cells of 168x149, two label lines 3 and 13 pixels below each thumbnail.
TEST_F(RecordMedia, ContactSheetGridLabelsAndThumbnails) {
  if (!lp_test::have_pillow()) GTEST_SKIP() << lp_test::no_pillow;
  if (!lp_test::have_imagemagick()) GTEST_SKIP() << lp_test::no_imagemagick;
  ASSERT_EQ(shell(recorder() +
                  " --from geography --to astronomy+2 --sheet-every 10 "
                  "--sheet-columns 3 --contact-sheet " +
                  quoted("sheet.png") + " --shot geography+10=" + quoted("g10.png")),
            0);
  const Png sheet = read_png(path("sheet.png"));
  // Geography's start, then every 10 s from there (4 moments up to 2 s into
  // the Astronomy) and the Astronomy's start: 6 thumbnails, 2 rows of 3.
  ASSERT_EQ(sheet.width, 8 + 3 * 168);
  ASSERT_EQ(sheet.height, 24 + 2 * 149);

  const uint8_t background[3] = {24, 24, 28};
  const uint8_t ink[3] = {220, 220, 220};
  const uint8_t scene_ink[3] = {255, 208, 64};
  // Draws `text` as the sheet must show it at (x, y) and counts pixels that differ.
  auto label_mismatches = [&](int x, int y, const std::string& text, const uint8_t* colour) {
    const uint8_t* font = bios_rom_font();
    int wrong = 0;
    for (size_t i = 0; i < text.size(); ++i)
      for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b) {
          const bool set = (font[static_cast<uint8_t>(text[i]) * 8 + r] & (0x80 >> b)) != 0;
          const uint8_t* want = set ? colour : background;
          if (std::memcmp(sheet.at(x + 8 * static_cast<int>(i) + b, y + r), want, 3) != 0) ++wrong;
        }
    return wrong;
  };
  auto origin = [](int cell, int& x, int& y) {
    x = 8 + (cell % 3) * 168;
    y = 24 + (cell / 3) * 149;
  };
  const uint64_t geography = scene_start("geography");
  const uint64_t astronomy = scene_start("astronomy");
  // The seconds from power-on written as every program writes a moment.
  const player::Timeline timeline = default_timeline();
  auto seconds = [&](uint64_t ns) { return player::moment_seconds(timeline, ns) + " s"; };
  EXPECT_EQ(seconds(geography + 10 * NS), "63.74 s");
  const struct {
    int cell;
    std::string scene, time;
    const uint8_t* colour;
  } labels[] = {{0, "geography+0", seconds(geography), scene_ink},
                {1, "geography+0", seconds(geography), ink},
                {2, "geography+10", seconds(geography + 10 * NS), ink},
                {4, "geography+30", seconds(geography + 30 * NS), ink},
                {5, "astronomy+0", seconds(astronomy), scene_ink}};
  for (const auto& l : labels) {
    SCOPED_TRACE(l.scene);
    int x = 0, y = 0;
    origin(l.cell, x, y);
    EXPECT_EQ(label_mismatches(x, y + 123, l.scene, l.colour), 0);
    EXPECT_EQ(label_mismatches(x, y + 133, l.time, l.colour), 0);
  }
  EXPECT_EQ(label_mismatches(8, 8, "lumapraxis", ink), 0);

  // The thumbnail of geography+10 is the shot of that moment scaled down by
  // area averaging (ImageMagick's -scale as the independent scaler).
  std::string out;
  ASSERT_EQ(
      shell("convert " + quoted("g10.png") + " -scale '160x120!' " + quoted("g10-thumb.png"), &out),
      0)
      << out;
  const Png thumb = read_png(path("g10-thumb.png"));
  int x = 0, y = 0;
  origin(2, x, y);
  int off = 0;
  for (int ty = 0; ty < 120; ++ty)
    for (int tx = 0; tx < 160; ++tx)
      for (int c = 0; c < 3; ++c)
        if (std::abs(sheet.at(x + tx, y + ty)[c] - thumb.at(tx, ty)[c]) > 1) ++off;
  EXPECT_EQ(off, 0);
}

TEST_F(RecordMedia, RangeHoldsOnlyItsFramesAndScenes) {
  ASSERT_EQ(
      shell(recorder() + " --from chemistry+1 --to chemistry+3 --dump " + quoted("range.dump")), 0);
  const DumpContents dump = read_dump(path("range.dump"));
  ASSERT_TRUE(dump.ended);
  ASSERT_FALSE(dump.frames.empty());
  const uint64_t from = scene_start("chemistry") + 1 * NS, to = from + 2 * NS;
  // The first frame is the first scanout of the range, the last one before its end.
  uint32_t first = 0;
  while (machine::retrace_start_ns(first) < from) ++first;
  EXPECT_EQ(dump.frames.front().number, first);
  EXPECT_LT(machine::retrace_start_ns(dump.frames.back().number), to);
  EXPECT_TRUE(dump.scene_times_us.empty());

  // The same pictures as the show played in this process over that range.
  lp_test::Recorder rec;
  rec.keep_from_ns = from;
  rec.keep_until_ns = to;
  rec.stop_at_ns = to;
  lp_test::run(rec, [] {
    demo_load();
    return demo_main();
  });
  ASSERT_EQ(rec.frames.size(), dump.frames.size());
  for (size_t i = 0; i < rec.frames.size(); ++i) {
    EXPECT_EQ(rec.frames[i].number, dump.frames[i].number) << i;
    EXPECT_TRUE(rec.frames[i].rgb() == dump.frames[i].rgb) << i;
  }

  // A range over a scene start keeps its marker.
  ASSERT_EQ(
      shell(recorder() + " --from chemistry+14 --to geography+1 --dump " + quoted("cross.dump")),
      0);
  const DumpContents cross = read_dump(path("cross.dump"));
  ASSERT_EQ(cross.scene_times_us.size(), 1u);
  EXPECT_EQ(cross.scene_times_us[0], scene_start("geography") / 1000);

  const struct {
    const char* args;
    const char* says;
  } mistakes[] = {{"--from 50 --to 40 --dump x.dump", "--to must come after --from"},
                  {"--from 50 --to 50 --dump x.dump", "--to must come after --from"},
                  {"--to gymnastics+1 --dump x.dump", "no scene named 'gymnastics'"},
                  {"--shot 9999", "outside the run"},
                  {"--shot geography+-1", "--shot needs TIME"}};
  for (const auto& m : mistakes) expect_mistake(m.args, m.says);
  EXPECT_EQ(files(), (std::vector<std::string>{"cross.dump", "range.dump"}));
}

// Frame count, rate, size and codec of a short video, as ffprobe reads them.
TEST_F(RecordMedia, VideoHoldsEveryScanoutOfTheRangeAtTheRefreshRate) {
  const struct {
    const char* file;
    const char* size;  // nullptr: the default
    const char* codec;
    int width, height;
    bool every_second_frame;
  } cases[] = {{"v.mp4", nullptr, "h264", 960, 720, false},
               {"v.webm", "320x240", "vp9", 320, 240, false},
               {"v.gif", "160x120", "gif", 160, 120, true}};
  const uint64_t from = scene_start("geography") + 1 * NS, to = from + 3 * NS;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string out;
    ASSERT_EQ(shell(recorder() + " --from geography+1 --to geography+4 --video " + quoted(c.file) +
                        (c.size != nullptr ? std::string(" --size ") + c.size : ""),
                    &out),
              0)
        << out;
    ASSERT_EQ(shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames "
                    "-of default=noprint_wrappers=1 " +
                        quoted(c.file),
                    &out),
              0)
        << out;
    const uint64_t scanouts = retraces_in(from, to);
    ASSERT_EQ(scanouts, 210u);  // 3 s at 70.086 Hz
    const uint64_t frames = c.every_second_frame ? (scanouts + 1) / 2 : scanouts;
    EXPECT_NE(out.find(std::string("codec_name=") + c.codec + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("width=" + std::to_string(c.width) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("height=" + std::to_string(c.height) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos)
        << out;
    if (!c.every_second_frame) {
      EXPECT_NE(out.find("pix_fmt=yuv420p\n"), std::string::npos) << out;
      // MP4 keeps 25175000 / 359200 exactly (in lowest terms); WebM counts
      // time in milliseconds, so its rate is the nearest it can hold.
      const size_t at = out.find("r_frame_rate=");
      ASSERT_NE(at, std::string::npos) << out;
      double num = 0, den = 1;
      ASSERT_EQ(std::sscanf(out.c_str() + at, "r_frame_rate=%lf/%lf", &num, &den), 2) << out;
      if (std::string(c.codec) == "h264") {
        EXPECT_NE(out.find("r_frame_rate=125875/1796\n"), std::string::npos) << out;
      } else {
        EXPECT_NEAR(num / den, 25175000.0 / 359200.0, 1e-3) << out;
      }
    }
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"v.gif", "v.mp4", "v.webm"}));
}

// A long video encoded in parts at once and joined holds every scanout once.
TEST_F(RecordMedia, VideoInPartsHoldsEveryScanoutOnce) {
  std::string out;
  ASSERT_EQ(shell(recorder() +
                      " --from chemistry+5 --to chemistry+27 --jobs 2 --size 320x240 "
                      "--video " +
                      quoted("parts.mp4"),
                  &out),
            0)
      << out;
  ASSERT_EQ(shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                  "stream=r_frame_rate,nb_read_frames -of default=noprint_wrappers=1 " +
                      quoted("parts.mp4"),
                  &out),
            0)
      << out;
  const uint64_t from = scene_start("chemistry") + 5 * NS;
  const uint64_t frames = retraces_in(from, from + 22 * NS);
  EXPECT_NE(out.find("nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("r_frame_rate=125875/1796\n"), std::string::npos) << out;
  // The parts and their folder are gone.
  EXPECT_EQ(files(), (std::vector<std::string>{"parts.mp4"}));
}

// Without ffmpeg on the PATH, or when ffmpeg fails, nothing is left behind.
TEST_F(RecordMedia, VideoFailuresLeaveNoFile) {
  fs::create_directories(path("empty-bin"));
  std::string out;
  EXPECT_EQ(shell("PATH='" + path("empty-bin").string() + "' " + recorder() +
                      " --to intro+2 --video " + quoted("v.mp4"),
                  &out),
            69);
  EXPECT_NE(out.find("install the Debian package ffmpeg"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;

  // Encoders that fail: one that gives up at once, one that says why, heard
  // only as the recorder's quote unless --verbose asks for its own lines,
  // and one that ends by itself (status 0) while frames still come.
  fs::create_directories(path("bad-bin"));
  const struct {
    const char* script;
    const char* options;
    std::vector<std::string> says;  // in this order, the last the recorder's line
  } encoders[] = {
      {"exit 3", "", {"lumapraxis-record: ffmpeg failed (exit status 3); no video written\n"}},
      {"echo 'fake: disk on fire' >&2; exit 1",
       "",
       {"lumapraxis-record: ffmpeg failed (exit status 1) (ffmpeg: fake: disk on fire); no video "
        "written\n"}},
      {"echo 'fake: disk on fire' >&2; exit 1",
       " --verbose",
       {"fake: disk on fire\n",
        "lumapraxis-record: ffmpeg failed (exit status 1); no video written\n"}},
      {"head -c 1000 >/dev/null; exit 0",
       "",
       {"lumapraxis-record: ffmpeg stopped taking frames after "}},
  };
  for (const auto& e : encoders) {
    SCOPED_TRACE(std::string(e.script) + e.options);
    {
      std::ofstream script(path("bad-bin") / "ffmpeg");
      script << "#!/bin/sh\n" << e.script << "\n";
    }
    fs::permissions(path("bad-bin") / "ffmpeg", fs::perms::owner_all);
    EXPECT_EQ(shell("PATH='" + path("bad-bin").string() + ":/usr/bin:/bin' " + recorder() +
                        e.options + " --to intro+2 --video " + quoted("v.mp4"),
                    &out),
              74);
    std::string expected;
    for (const std::string& line : e.says) expected += line;
    EXPECT_EQ(out.rfind(expected, 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(e.says.size())) << out;
    EXPECT_EQ(out.find("exit status 0"), std::string::npos) << out;
    EXPECT_EQ(files(), (std::vector<std::string>{"bad-bin", "empty-bin"}));
  }

  std::string usage;
  EXPECT_EQ(shell(recorder() + " --video " + quoted("v.avi"), &usage), 64);
  EXPECT_EQ(shell(recorder() + " --video " + quoted("v.mp4") + " --size 321x240", &usage), 64);
  EXPECT_EQ(files(), (std::vector<std::string>{"bad-bin", "empty-bin"}));
}

// The exact video: every frame decoded is, bit for bit, the scanout of its
// retrace widened through its palette and enlarged, across a scene change
// and a fade, at the native size, and across the joins of parts.
TEST_F(RecordMedia, ExactVideoIsEveryPictureBitForBit) {
  const struct {
    const char* from;
    const char* to;
    const char* args;
    int width, height;
    uint64_t from_ns, to_ns;
  } cases[] = {{"geography+29", "astronomy+3", "", 960, 720, scene_start("geography") + 29 * NS,
                scene_start("astronomy") + 3 * NS},
               {"geography+20", "astronomy+12", " --size 320x200 --jobs 2", 320, 200,
                scene_start("geography") + 20 * NS, scene_start("astronomy") + 12 * NS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    // Without --quiet, to hear how many parts were joined.
    ASSERT_EQ(shell(std::string("'") + LP_RECORD_BIN + "' --data '" + LP_DATA_DIR + "' --from " +
                        c.from + " --to " + c.to + c.args + " --video " + quoted("v.mkv") +
                        " --dump " + quoted("v.dump"),
                    &out),
              0)
        << out;
    if (std::strstr(c.args, "--jobs 2") != nullptr) {
      EXPECT_NE(out.find("video of 2 parts joined"), std::string::npos) << out;
    }
    const DumpContents dump = read_dump(path("v.dump"));
    ASSERT_TRUE(dump.ended);
    std::vector<uint64_t> retraces;
    for (uint64_t k = 0; machine::retrace_start_ns(k) < c.to_ns; ++k)
      if (machine::retrace_start_ns(k) >= c.from_ns)
        retraces.push_back(machine::retrace_start_ns(k));
    long wrong = 0, first_wrong = -1;
    const long frames = decode_frames(
        path("v.mkv").string(), c.width, c.height, [&](long i, const std::vector<uint8_t>& rgb) {
          if (static_cast<size_t>(i) >= retraces.size()) return;
          const DumpFrame* want = dump_frame_at(dump, retraces[static_cast<size_t>(i)]);
          if (want != nullptr &&
              rgb == (c.width == 320 ? want->rgb : enlarged(want->rgb, c.width, c.height)))
            return;
          if (wrong++ == 0) first_wrong = i;
        });
    EXPECT_EQ(frames, static_cast<long>(retraces.size()));
    EXPECT_EQ(wrong, 0) << "first at frame " << first_wrong;
    // The clip holds many different pictures, not one repeated.
    EXPECT_GT(dump.frames.size(), 100u);
    fs::remove(path("v.mkv"));
    fs::remove(path("v.dump"));
  }
  EXPECT_EQ(files(), std::vector<std::string>{});
}

// --speed F: frame k is the picture on the screen at k * F / fps seconds (the
// shot of that moment), so a slow-motion video holds each picture for
// several frames and a time-lapse one skips some; the end record says it.
TEST_F(RecordMedia, SpeedMakesFrameKThePictureAtKTimesSpeedOverFps) {
  if (!lp_test::have_pillow()) GTEST_SKIP() << lp_test::no_pillow;
  const uint64_t from = scene_start("geography") + 29 * NS, to = scene_start("astronomy") + 3 * NS;
  const struct {
    const char* speed;
    uint64_t samples;  // emulated moments a second: fps / speed
  } cases[] = {{"0.5", 120}, {"4", 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    const std::vector<uint64_t> times = frame_times(c.samples, from, to);
    const size_t picked[] = {0, 1, times.size() / 2, times.size() - 1};
    const std::string cmd = std::string("'") + LP_RECORD_BIN + "' --data '" + LP_DATA_DIR +
                            "' --from geography+29 --to astronomy+3 --size 320x200 --fps 60 " +
                            "--speed " + c.speed + " --video " + quoted("v.mkv") +
                            shots_at(times, picked);
    std::string out;
    ASSERT_EQ(shell(cmd, &out), 0) << out;
    EXPECT_NE(out.find(std::string("frames written at ") + c.speed + "x"), std::string::npos)
        << out;
    std::vector<std::vector<uint8_t>> decoded(times.size());
    const long frames = decode_frames(path("v.mkv").string(), 320, 200,
                                      [&](long i, const std::vector<uint8_t>& rgb) {
                                        if (static_cast<size_t>(i) < decoded.size() &&
                                            std::count(std::begin(picked), std::end(picked), i))
                                          decoded[static_cast<size_t>(i)] = rgb;
                                      });
    EXPECT_EQ(frames, static_cast<long>(times.size()));
    for (size_t i : picked) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(decoded[i] == read_png(path(std::to_string(i) + ".png")).rgb);
      fs::remove(path(std::to_string(i) + ".png"));
    }
    EXPECT_FALSE(decoded[picked[0]] == decoded[picked[3]]);
    fs::remove(path("v.mkv"));
  }
  for (const char* args :
       {"--video v.mkv --speed 0", "--video v.mkv --speed 1001", "--video v.mkv --speed fast"}) {
    const std::string out = expect_mistake(args, "--speed needs a speed from 0.001 to 1000");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  expect_mistake("--speed 0.5 --shot 10", "--speed needs --video");
  EXPECT_EQ(files(), std::vector<std::string>{});
}

// --fps: one frame for every k / fps seconds of the range, each the picture
// on the screen then (the shot of that moment), in every container.
TEST_F(RecordMedia, FrameRateShowsThePictureOnTheScreenAtEachFrame) {
  if (!lp_test::have_pillow()) GTEST_SKIP() << lp_test::no_pillow;
  const uint64_t from = scene_start("geography") + 29 * NS, to = scene_start("astronomy") + 3 * NS;
  const struct {
    const char* file;
    uint64_t fps;
    const char* rate;  // as ffprobe reads it
    bool exact;
  } cases[] = {{"v60.mkv", 60, "60/1", true},
               {"v35.mkv", 35, "35/1", true},
               {"v35.gif", 35, "35/1", true},
               {"v60.mp4", 60, "60/1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint64_t> times = frame_times(c.fps, from, to);
    ASSERT_NEAR(static_cast<double>(times.size()),
                static_cast<double>(to - from) * static_cast<double>(c.fps) / 1e9, 1.0);
    // Shots at the first frame, one in the middle and the last.
    const size_t picked[] = {0, times.size() / 2, times.size() - 1};
    const std::string cmd =
        recorder() + " --from geography+29 --to astronomy+3 --size 320x200 --fps " +
        std::to_string(c.fps) + " --video " + quoted(c.file) + shots_at(times, picked);
    std::string out;
    ASSERT_EQ(shell(cmd, &out), 0) << out;
    ASSERT_EQ(shell("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate "
                    "-of default=noprint_wrappers=1 " +
                        quoted(c.file),
                    &out),
              0);
    EXPECT_NE(out.find(std::string("r_frame_rate=") + c.rate + "\n"), std::string::npos) << out;
    std::vector<std::vector<uint8_t>> decoded(times.size());
    const long frames = decode_frames(path(c.file).string(), 320, 200,
                                      [&](long i, const std::vector<uint8_t>& rgb) {
                                        if (static_cast<size_t>(i) < decoded.size() &&
                                            std::count(std::begin(picked), std::end(picked), i))
                                          decoded[static_cast<size_t>(i)] = rgb;
                                      });
    EXPECT_EQ(frames, static_cast<long>(times.size()));
    if (!c.exact) continue;
    for (size_t i : picked) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(decoded[i] == read_png(path(std::to_string(i) + ".png")).rgb);
    }
    // The picked frames are not all one picture.
    EXPECT_FALSE(decoded[picked[0]] == decoded[picked[2]]);
  }

  // Rates a container cannot hold, or no rate at all: one line, status 64.
  const struct {
    const char* args;
    const char* says;
  } mistakes[] = {{"--video v.gif --fps 60", "--fps for .gif must be from 0.002 to 50"},
                  {"--video v.mkv --fps 1001", "at most 1000"},
                  {"--video v.webm --fps 0", "--fps needs frames a second above 0"},
                  {"--video v.mp4 --fps 1.5.2", "--fps needs frames a second above 0"},
                  {"--fps 60 --shot 10", "--fps needs --video"}};
  for (const auto& m : mistakes) {
    const std::string out = expect_mistake(m.args, m.says);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
}

// One table of moments reached in the player (power-on, a scene's start
// after a jump while paused, inside a fade, frame steps forward and back,
// each kind of seek, the end): the name the player gives each picture, its
// display and the recorder's own shot name all write the moment one way,
// and that name given to --shot gives the player's picture pixel for pixel.
TEST_F(RecordMedia, EveryNameOfAMomentShowsTheSamePictureInEveryProgram) {
  if (!lp_test::have_pillow()) GTEST_SKIP() << lp_test::no_pillow;
  constexpr uint32_t START = 820454400;
  player::Settings settings = player_test::show_settings(START);
  settings.hold_at_end = true;
  player_test::Session session(settings);
  player::Player& p = session.player;
  const player::Timeline& timeline = p.timeline();
  const auto at = [&](const char* scene, double seconds) {
    uint64_t t = 0;
    EXPECT_TRUE(player::time_in_timeline(timeline, scene, static_cast<uint64_t>(seconds * 1e9), t));
    return static_cast<int64_t>(t);
  };
  using player::Action;
  using player::Command;
  using player::Key;
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const auto key = [&](Key k) { p.key(player::KeyPress{k, false}); };
  const auto seek = [&](int64_t t) { p.command(Command::seek_to(static_cast<uint64_t>(t))); };
  const std::vector<Step> steps = {
      {"power-on", [&] { seek(0); }},
      {"a scene jump while paused", [&] { key(Key::page_down); }},
      {"another scene jump", [&] { key(Key::page_down); }},
      {"a scene jump back", [&] { key(Key::page_up); }},
      {"inside a fade", [&] { seek(at("geography", 30.65)); }},
      {"a scene jump from a fade to a scene's first picture", [&] { key(Key::page_down); }},
      {"a frame step back from it", [&] { key(Key::comma); }},
      {"a frame step forward", [&] { key(Key::period); }},
      {"a second frame step forward", [&] { key(Key::period); }},
      {"a frame step back", [&] { key(Key::comma); }},
      {"a seek by keys", [&] { key(Key::right); }},
      {"a seek to a moment", [&] { seek(at("math", 20.0027)); }},
      {"after a step there", [&] { key(Key::period); }},
      {"just after a scene's start", [&] { seek(at("astronomy", 0.0005)); }},
      {"a seek past the end: the last picture", [&] { seek(at("credits", 999)); }},
  };
  struct Seen {
    std::string what, name, display;
    uint64_t position_ns;
    std::vector<uint8_t> rgb;
  };
  std::vector<Seen> seen;
  p.command(Command::of(Action::toggle_pause));
  for (size_t i = 0; i <= steps.size(); ++i) {
    session.host.on_idle.push_back([&, i] {
      if (i > 0) {
        player::Shot shot;
        ASSERT_TRUE(p.shot(shot)) << steps[i - 1].what;
        const player_test::Shown& last = session.host.shown.back();
        ASSERT_FALSE(last.osd.lines.empty());
        seen.push_back(
            {steps[i - 1].what, shot.name, last.osd.lines[0], p.state().position_ns, shot.rgb});
      }
      if (i < steps.size()) steps[i].act();
    });
  }
  EXPECT_EQ(p.run(), 0);
  ASSERT_EQ(seen.size(), steps.size());

  std::string cmd = recorder() + " --start-time " + std::to_string(START) +
                    " --size 320x200 --shot-prefix " + quoted("rec-");
  for (size_t i = 0; i < seen.size(); ++i) {
    const Seen& s = seen[i];
    // shot-<scene>-<seconds>.png back into a moment: <scene>+<seconds>.
    std::string moment = s.name.substr(5, s.name.size() - 9);
    const size_t dash = moment.rfind('-');
    if (dash != std::string::npos) moment[dash] = '+';
    // The display says the same moment: "<scene> <seconds>".
    std::string display = dash != std::string::npos ? moment : "start " + moment;
    if (dash != std::string::npos) display[dash] = ' ';
    EXPECT_EQ(s.display, display) << s.what;
    // At most three decimals, and no trailing zero.
    const size_t point = moment.find('.');
    if (point != std::string::npos) {
      EXPECT_LE(moment.size() - point - 1, 3u) << s.what << ": " << moment;
      EXPECT_NE(moment.back(), '0') << s.what << ": " << moment;
    }
    cmd += " --shot " + moment + "=" + quoted(std::to_string(i) + ".png");
    // The recorder's own name for the player's position is the player's
    // (asked once for each name).
    bool again = false;
    for (size_t j = 0; j < i; ++j) again = again || seen[j].name == s.name;
    if (!again)
      cmd += " --shot " + std::to_string(s.position_ns / NS) + "." +
             std::to_string(NS + s.position_ns % NS).substr(1);
  }
  std::string out;
  ASSERT_EQ(shell(cmd, &out), 0) << out;
  for (size_t i = 0; i < seen.size(); ++i) {
    const Seen& s = seen[i];
    SCOPED_TRACE(s.what + " " + s.name);
    EXPECT_TRUE(read_png(path(std::to_string(i) + ".png")).rgb == s.rgb);
    EXPECT_TRUE(fs::exists(path("rec-" + s.name.substr(5))));
  }
  // The jumps landed on the scenes' first pictures, named as their starts.
  EXPECT_EQ(seen[0].name, "shot-0.png");
  EXPECT_EQ(seen[1].name, "shot-intro-0.png");
  EXPECT_EQ(seen[2].name, "shot-chemistry-0.png");
  EXPECT_EQ(seen[3].name, "shot-intro-0.png");
  EXPECT_EQ(seen[5].name, "shot-astronomy-0.png");
  // Not Geography's last picture, which a frame step back shows.
  EXPECT_FALSE(seen[5].rgb == seen[6].rgb);
}

// One video of VideoFrameK: its recorder arguments, its rate and where it starts.
struct FrameKCase {
  const char* name;
  const char* args;
  uint64_t num, den;             // the rate
  const char* from_scene;        // where --from is, "" for power-on ...
  uint64_t from_ms;              // ... and the time into it
  std::vector<uint64_t> frames;  // checked besides those at picture changes
};

// gtest's line for a failing case: the recorder's arguments.
void PrintTo(const FrameKCase& c, std::ostream* os) {
  *os << c.args;
}

std::vector<FrameKCase> frame_k_cases() {
  constexpr uint64_t VGA_NUM = 25175000, VGA_DEN = 359200;
  // clang-format off
  return {
    {"VgaRate",      "--to 5",                                 VGA_NUM, VGA_DEN, "",      0,     {0, 1, 2, 3, 100}},
    {"Fps60",        "--to 5 --fps 60",                        60,      1,       "",      0,     {0, 1, 2, 119}},
    {"Fps35",        "--to 5 --fps 35",                        35,      1,       "",      0,     {0, 1, 69}},
    {"FromIntro",    "--from intro+4.5 --to intro+6 --fps 60", 60,      1,       "intro", 4500,  {0, 1, 89}},
    {"AcrossAJoin",  "--from 20 --to 41 --fps 60 --jobs 2",    60,      1,       "",      20000, {0, 629, 630, 631, 1259}},
  };
  // clang-format on
}

// Each video its own test, so ctest runs them side by side.
class VideoFrameK : public RecordMedia, public ::testing::WithParamInterface<FrameKCase> {};

// Frame k of a video at N frames a second is the picture on the screen at
// k / N s after power-on, from power-on and from --from, in one piece and
// across the join of parts, at the VGA's rate, 60 and 35: each is the shot
// of the moment k / N as every program writes it.
TEST_P(VideoFrameK, IsTheShotAtKOverTheRate) {
  if (!lp_test::have_pillow()) GTEST_SKIP() << lp_test::no_pillow;
  const FrameKCase& c = GetParam();
  const player::Timeline timeline = default_timeline();
  const uint64_t from =
      (*c.from_scene != '\0' ? scene_start(c.from_scene) : 0) + c.from_ms * machine::NS_PER_MS;
  const uint64_t first = (from * c.num + c.den * NS - 1) / (c.den * NS);
  std::string out;
  ASSERT_EQ(shell(recorder() + " " + c.args + " --size 320x200 --video " + quoted("v.mkv"), &out),
            0)
      << out;
  // The frames at the first few picture changes and those before them.
  std::vector<uint64_t> ks = c.frames;
  std::vector<uint8_t> previous;
  size_t changes = 0;
  decode_frames(path("v.mkv").string(), 320, 200, [&](long i, const std::vector<uint8_t>& rgb) {
    if (!previous.empty() && previous != rgb && ++changes <= 4) {
      ks.push_back(static_cast<uint64_t>(i) - 1);
      ks.push_back(static_cast<uint64_t>(i));
    }
    previous = rgb;
  });
  EXPECT_GE(changes, 4u);
  std::string cmd = recorder() + " --size 320x200";
  for (uint64_t k : ks) {
    const uint64_t t = (first + k) * c.den * NS / c.num;
    cmd += " --shot " + player::moment_text(timeline, t) + "=" + quoted(std::to_string(k) + ".png");
  }
  ASSERT_EQ(shell(cmd, &out), 0) << out;
  decode_frames(path("v.mkv").string(), 320, 200, [&](long i, const std::vector<uint8_t>& rgb) {
    const uint64_t k = static_cast<uint64_t>(i);
    if (std::find(ks.begin(), ks.end(), k) == ks.end()) return;
    EXPECT_TRUE(read_png(path(std::to_string(k) + ".png")).rgb == rgb) << "frame " << k;
  });
}

INSTANTIATE_TEST_SUITE_P(RecordMedia, VideoFrameK, ::testing::ValuesIn(frame_k_cases()),
                         [](const ::testing::TestParamInfo<FrameKCase>& param) {
                           return std::string(param.param.name);
                         });

// How many frames a video holds: one for each k / N s of the range,
// the first at power-on, the whole show at 60 a second too; a rate
// giving none is said before the run.
TEST_F(RecordMedia, VideoHoldsAFrameForEachMultipleOfItsPeriodInTheRange) {
  const struct {
    const char* args;
    long frames;
  } cases[] = {{"--fps 1 --to 1.5", 2}, {"--fps 60", 11390}, {"--fps 0.005 --video g.gif", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const char* file = std::strstr(c.args, "g.gif") != nullptr ? "" : " --video v.mkv";
    std::string out;
    ASSERT_EQ(
        shell("cd '" + dir_.string() + "' && " + recorder() + " --size 32x20 " + c.args + file,
              &out),
        0)
        << out;
    const std::string video = *file != '\0' ? "v.mkv" : "g.gif";
    ASSERT_EQ(shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=nb_read_frames -of default=noprint_wrappers=1 " +
                        quoted(video),
                    &out),
              0);
    EXPECT_NE(out.find("nb_read_frames=" + std::to_string(c.frames) + "\n"), std::string::npos)
        << out;
    fs::remove(path(video));
  }
  const std::string out =
      expect_mistake("--from 10 --to 20 --fps 0.01 --video v.gif", "gives no frame in the range");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(files(), std::vector<std::string>{});
}

}  // namespace
