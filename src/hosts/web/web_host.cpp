// SPDX-License-Identifier: MIT
// The web host. The program runs on the browser's main thread inside the
// player core; whenever the core waits (emulated time ahead of the page's
// clock, a pause) the host sleeps through Asyncify, which unwinds the whole
// program back to the browser and resumes it from a timer or from the
// page's wake-up. So the page stays responsive, nothing spins, and the show
// plays at the speed of the real machine while its timeline stays the one
// it has headless.
//
// The page provides the other side in `Module.lumapraxisHost` (web/host.js):
// it draws the pictures and the on-screen display, owns the clock, and
// sends keys and the control bar's commands through the exported lp_web_*
// functions below, also while the program sleeps.
#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <strings.h>

#include "app/options_table.h"
#include "hosts/player/keys.h"
#include "hosts/player/osd.h"
#include "hosts/player/player.h"
#include "platform/machine.h"
#include "platform/scanout_rgb.h"
#include "timeline/time_arg.h"
#include "timeline/timeline.h"

namespace {

// The on-screen display's picture: 4:3 over the canvas, large enough for
// the display's font at twice its size.
constexpr int OSD_W = 960;
constexpr int OSD_H = 720;
constexpr size_t OSD_BYTES = static_cast<size_t>(OSD_W) * OSD_H * 4;
// The longest stretch the program may compute without giving the browser a
// turn (a seek, or catching up after falling behind the page's clock).
constexpr double MAX_BUSY_MS = 50.0;
// The same before the first picture: a link's run from power-on to its
// moment. Nothing is shown yet, so the browser's turns would only delay
// that picture (each costs the run a timer and a frame of the page, about
// a third of the run in all), and the loading line stays meanwhile.
constexpr double MAX_BUSY_BEFORE_PICTURE_MS = 250.0;
// How many of the player's busy calls (one at each retrace and each delay
// while it runs at full speed) go by between two readings of the page's
// clock: reading it is a call out to the page's JavaScript, which took
// about 7 % of a link's run from power-on when made at each.
constexpr uint32_t BUSY_CLOCK_EVERY = 16;
// How long a wait sleeps at a time while the page is hidden (its clock stands).
constexpr double HIDDEN_STEP_MS = 100.0;
// The seek bar's thumbnails: the picture reduced by THUMB_STEP in each
// direction (each thumbnail pixel the mean of a 4x4 block), one every
// THUMB_EVERY_NS of the show and one at each scene's first picture.
constexpr int THUMB_STEP = 4;
constexpr int THUMB_W = SCREEN_WIDTH / THUMB_STEP;
constexpr int THUMB_H = SCREEN_HEIGHT / THUMB_STEP;
constexpr uint64_t THUMB_EVERY_NS = 1000000000;

}  // namespace

// The page's side of the host, called with plain numbers and pointers into
// the module's memory.
// clang-format off
EM_JS(double, lp_web_clock_ms, (), {
  return Module.lumapraxisHost.clockMs();
});
EM_ASYNC_JS(void, lp_web_sleep, (double ms), {
  await Module.lumapraxisHost.sleep(ms);
});
EM_JS(void, lp_web_wake, (), {
  Module.lumapraxisHost.wake();
});
EM_JS(void, lp_web_picture, (uint32_t scanout, const uint8_t* rgba, int x, int y, int w, int h), {
  Module.lumapraxisHost.picture(scanout >>> 0, rgba, x, y, w, h);
});
EM_JS(void, lp_web_osd, (const uint8_t* rgba, int w, int h, int visible, int x, int y, int dw,
                        int dh), {
  Module.lumapraxisHost.osd(visible ? new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4) : null,
                            w, h, x, y, dw, dh);
});
EM_JS(void, lp_web_state, (double position_ns, double shown_ns, int scene, int paused,
                           int key_wait, int ended, int status), {
  Module.lumapraxisHost.state(position_ns, shown_ns, scene, paused !== 0, key_wait !== 0,
                              ended !== 0, status);
});
EM_JS(void, lp_web_speed_loop, (double speed, int loop_points, double loop_a_ns,
                                double loop_b_ns), {
  Module.lumapraxisHost.speedLoop(speed, loop_points, loop_a_ns, loop_b_ns);
});
EM_JS(void, lp_web_started, (), {
  Module.lumapraxisHost.started();
});
EM_JS(void, lp_web_text, (const char* bytes, size_t n), {
  Module.lumapraxisHost.text(String.fromCharCode.apply(null, HEAPU8.subarray(bytes, bytes + n)));
});
EM_JS(void, lp_web_scene, (const char* name, double time_ns), {
  Module.lumapraxisHost.scene(UTF8ToString(name), time_ns);
});
EM_JS(void, lp_web_ready, (double total_ns, int any_scanout, double first_scanout,
                           double first_scanout_ns, int status, double timeline_ms), {
  Module.lumapraxisHost.ready(total_ns, any_scanout !== 0, first_scanout >>> 0, first_scanout_ns,
                              status, timeline_ms);
});
EM_JS(void, lp_web_thumb, (const uint8_t* rgba, int w, int h, double time_ns, int scene), {
  // A view of the program's memory: the worker copies it at once.
  Module.lumapraxisHost.thumb(HEAPU8.subarray(rgba, rgba + w * h * 4), time_ns, scene);
});
EM_JS(double, lp_web_start_at, (), {
  return Module.lumapraxisHost.startAt();
});
EM_JS(void, lp_web_start_scene, (char* name, int size), {
  Module.lumapraxisHost.startScene(name, size);
});
EM_ASYNC_JS(void, lp_web_wait_start, (), {
  await Module.lumapraxisHost.waitStart();
});
EM_JS(void, lp_web_problem, (const char* text), {
  Module.lumapraxisHost.problem(UTF8ToString(text));
});
EM_JS(void, lp_web_end, (int status), {
  Module.lumapraxisHost.end(status);
});
// clang-format on

namespace {

// The newest picture in RGBA, as the page's canvas holds it.
machine::RgbaPicture g_picture;
uint8_t g_osd[OSD_BYTES];

class WebHost final : public player::Host {
 public:
  explicit WebHost(int64_t fail_allocation) : fail_allocation_(fail_allocation) {}

  int64_t now_ns() override { return static_cast<int64_t>(lp_web_clock_ms() * 1e6); }

  // Sleeps until the page's clock reaches `until_ns` or the page wakes the
  // program (a key, a control). Timers never wake early but may wake late;
  // the page's clock stands still while the page is hidden, and then the
  // wait goes on in longer steps until it is seen again.
  void sleep_until(int64_t until_ns) override {
    double before = -1.0;
    while (!woken_) {
      if (until_ns == player::FOREVER) {
        lp_web_sleep(-1.0);
        continue;
      }
      const double now = lp_web_clock_ms();
      const double due = static_cast<double>(until_ns) / 1e6;
      if (now >= due) break;
      lp_web_sleep(now == before ? HIDDEN_STEP_MS : std::ceil(due - now));
      before = now;
    }
    woken_ = false;
    last_turn_ms_ = lp_web_clock_ms();
  }

  void wake() override {
    woken_ = true;
    lp_web_wake();
  }

  // The show starts now, after the page's wait before it: the stretch
  // without a turn for the browser counts from here.
  void start() { last_turn_ms_ = lp_web_clock_ms(); }

  void present(const player::Frame& frame) override {
    if (frame.picture != nullptr && frame.picture_changed) {
      // Only the rectangle that changed is put on the canvas, and only it
      // is composed into the page again: most pictures change a part of
      // the screen.
      const machine::PixelRect r = machine::update_rgba(*frame.picture, g_picture);
      lp_web_picture(frame.picture->number, g_picture.rgba, r.x, r.y, r.w, r.h);
      pictured_ = true;
    }
    if (!(frame.osd == osd_shown_)) {
      osd_shown_ = frame.osd;
      draw_display();
    }
    const player::State& s = frame.state;
    const bool ended = s.ended && s.status == 0;
    if (ended != ended_) {
      ended_ = ended;
      draw_display();
    }
    // The shown picture's own time (-1: none yet).
    const double shown_ns =
        frame.picture != nullptr ? static_cast<double>(frame.picture->time_ns) : -1.0;
    lp_web_state(static_cast<double>(s.position_ns), shown_ns, scene_index(s.position_ns),
                 s.paused ? 1 : 0, s.key_wait ? 1 : 0, s.ended ? 1 : 0, s.status);
    if (s.speed != loop_shown_.speed || s.loop_points != loop_shown_.loop_points ||
        s.loop_a_ns != loop_shown_.loop_a_ns || s.loop_b_ns != loop_shown_.loop_b_ns) {
      loop_shown_ = s;
      lp_web_speed_loop(s.speed, s.loop_points, static_cast<double>(s.loop_a_ns),
                        static_cast<double>(s.loop_b_ns));
    }
  }

  // Gives the browser a turn now and then while the machine runs at full
  // speed, so that it draws and input arrives (a seek replacing a seek).
  void busy() override {
    if (++busy_calls_ % BUSY_CLOCK_EVERY != 0) return;
    const double now = lp_web_clock_ms();
    if (now - last_turn_ms_ < (pictured_ ? MAX_BUSY_MS : MAX_BUSY_BEFORE_PICTURE_MS)) return;
    emscripten_sleep(0);
    last_turn_ms_ = lp_web_clock_ms();
  }

  // The show's standard output goes to the page's console (whole lines;
  // the page holds a partial line until its end, a key wait or the end).
  void text(const char* bytes, size_t n) override {
    if (n > 0) lp_web_text(bytes, n);
  }

  bool fail_allocation(uint32_t index, uint32_t bytes) override {
    (void)bytes;
    return static_cast<int64_t>(index) == fail_allocation_;
  }

  void set_timeline(const player::Timeline& timeline) { timeline_ = timeline; }

  // The palette entry whose swatch holds (x, y) of the display's layer, or
  // -1 (also while the palette panel is off).
  int swatch_at(int x, int y) const {
    return osd_shown_.palette_dac.empty() ? -1 : player::swatch_at(osd_w_, osd_h_, x, y);
  }
  // The name of palette entry `entry` as the panel shows it, or "" while it is off.
  std::string swatch_name(int entry) const {
    return osd_shown_.palette_dac.empty()
               ? ""
               : player::swatch_name(osd_shown_.palette_dac.data(), entry);
  }

  // The display's layer is `w` x `h` device pixels on the page: drawn at
  // that size its font is a whole multiple, never scaled by the browser.
  void set_display_size(int w, int h) {
    osd_w_ = std::clamp(w, 1, OSD_W);
    osd_h_ = std::clamp(h, 1, OSD_H);
    draw_display();
  }

 private:
  // The page's control bar is its time bar: the display's own bar would lie
  // under it; and at the end the page's own bar says so, with the display's
  // box off the credits.
  // With the palette panel shown, each picture redraws only what changed of
  // it, and only that rectangle reaches the page's layer.
  void draw_display() {
    player::Osd osd = osd_shown_;
    osd.bar = false;
    if (ended_) osd.lines.clear();
    const bool visible = osd.visible && (!osd.lines.empty() || !osd.message.empty() ||
                                         !osd.help.empty() || !osd.palette_dac.empty());
    if (!visible) osd = player::Osd{};
    const size_t pitch = static_cast<size_t>(osd_w_) * 4;
    player::OsdRect drawn;
    const bool same_size = drawn_w_ == osd_w_ && drawn_h_ == osd_h_;
    if (!same_size ||
        !player::update_palette(osd_drawn_, osd, g_osd, osd_w_, osd_h_, pitch, drawn)) {
      drawn = player::OsdRect{0, 0, osd_w_, osd_h_};
      if (visible) {
        std::memset(g_osd, 0, pitch * osd_h_);
        player::draw_osd(osd, g_osd, osd_w_, osd_h_, pitch);
      }
    }
    osd_drawn_ = osd;
    drawn_w_ = osd_w_;
    drawn_h_ = osd_h_;
    if (drawn.w > 0 || !visible)
      lp_web_osd(g_osd, osd_w_, osd_h_, visible ? 1 : 0, drawn.x, drawn.y, drawn.w, drawn.h);
  }

  int scene_index(uint64_t time_ns) const { return player::scene_index_at(timeline_, time_ns); }

  int64_t fail_allocation_;
  player::Timeline timeline_;  // empty until the page hands it over
  int osd_w_ = OSD_W;
  int osd_h_ = OSD_H;
  bool ended_ = false;  // the show ended normally: the page's bar says so
  bool woken_ = false;
  double last_turn_ms_ = 0.0;
  uint32_t busy_calls_ = 0;  // since the program started, for BUSY_CLOCK_EVERY
  bool pictured_ = false;    // the page has had a picture
  player::Osd osd_shown_;
  player::State loop_shown_;  // the speed and loop the page was told of last
  player::Osd osd_drawn_;     // what g_osd holds ...
  int drawn_w_ = 0;           // ... at this size
  int drawn_h_ = 0;
};

// Keeps the seek bar's thumbnails during the timeline run and hands each to
// the page (the worker's instance).
class Thumbnails final : public machine::Observer {
 public:
  // The thumbnail of whole second k is the picture of moment k: the last
  // scanout at or before it (the next retrace starts after it), so the
  // preview names the moment whose picture it shows; a scene's is its first
  // picture.
  void scanout(const machine::Scanout& s) override {
    const bool due = machine::retrace_start_ns(uint64_t{s.number} + 1) > next_ns_;
    if (!due && scene_ < 0) return;
    reduce(s);
    if (scene_ >= 0) lp_web_thumb(thumb_, THUMB_W, THUMB_H, static_cast<double>(s.time_ns), scene_);
    scene_ = -1;
    if (!due) return;
    lp_web_thumb(thumb_, THUMB_W, THUMB_H, static_cast<double>(next_ns_), -1);
    next_ns_ += THUMB_EVERY_NS;
  }
  void scene(uint64_t time_ns, const char* name) override {
    (void)time_ns;
    (void)name;
    scene_ = scenes_++;
  }

 private:
  // Each thumbnail pixel is the rounded mean of its 4x4 block's colours,
  // summed with one addition a pixel: red, green and blue side by side in
  // 16-bit fields of one 64-bit number (16 x 255 fits in each). The pixel
  // mask is applied in the colour table and each block is summed whole, in
  // one register: for the whole show's thumbnails that takes 9.5 ms of the
  // timeline's run in the browser, against 16 ms summing a row at a time.
  void reduce(const machine::Scanout& s) {
    uint64_t colours[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t* rgb = s.dac + (i & s.mask) * 3;
      colours[i] = uint64_t{machine::widen6(rgb[0] & 63)} |
                   uint64_t{machine::widen6(rgb[1] & 63)} << 16 |
                   uint64_t{machine::widen6(rgb[2] & 63)} << 32;
    }
    constexpr uint64_t n = THUMB_STEP * THUMB_STEP;
    for (int ty = 0; ty < THUMB_H; ++ty) {
      const uint8_t* rows = s.memory + static_cast<size_t>(ty) * THUMB_STEP * SCREEN_WIDTH;
      uint8_t* out = thumb_ + static_cast<size_t>(ty) * THUMB_W * 4;
      for (int tx = 0; tx < THUMB_W; ++tx) {
        uint64_t sum = 0;
        for (int y = 0; y < THUMB_STEP; ++y) {
          const uint8_t* block = rows + y * SCREEN_WIDTH + tx * THUMB_STEP;
          for (int x = 0; x < THUMB_STEP; ++x) sum += colours[block[x]];
        }
        for (int c = 0; c < 3; ++c)
          out[tx * 4 + c] = static_cast<uint8_t>((((sum >> (16 * c)) & 0xFFFF) + n / 2) / n);
        out[tx * 4 + 3] = 255;
      }
    }
  }

  uint64_t next_ns_ = 0;
  int scenes_ = 0;
  int scene_ = -1;  // the scene whose first picture comes next, or -1
  uint8_t thumb_[static_cast<size_t>(THUMB_W) * THUMB_H * 4] = {};
};

// The one host and player of the page, for the exported functions.
WebHost* g_host = nullptr;
player::Player* g_player = nullptr;
player::Timeline* g_timeline = nullptr;  // the timeline the page is handing over
std::string g_shot_name;
std::string g_loop_command;
std::string g_swatch_name;
std::string g_key_help;
std::string g_moment_name;
char g_key_name[32];
char g_span_text[256];
uint64_t g_span_ns[2] = {};
std::string g_span_error;
std::string g_span_scene;

// A data file's plain name: no folder, nothing hidden behind dots.
bool plain_file_name(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
  return std::strchr(name, '/') == nullptr;
}

// Takes the data file named `name` (in any case) away; false when there is none.
bool remove_data_file(const char* name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(WEB_DATA_DIR, ec)) {
    if (strcasecmp(entry.path().filename().c_str(), name) == 0) {
      return std::filesystem::remove(entry.path(), ec);
    }
  }
  return false;
}

}  // namespace

// The page's input, called from its event handlers (also while the program
// sleeps: the core only queues it and wakes the program).
extern "C" {

// Where the page writes a key's name for lp_web_key (emscripten's ccall
// would return a promise while the program sleeps).
EMSCRIPTEN_KEEPALIVE char* lp_web_key_name() {
  return g_key_name;
}

// A key went down (its KeyboardEvent.key; `mods` 1 Alt, 2 Shift, 4
// Control, 8 a repeat of a key held down); returns the page's own action
// (player::Action: screenshot, fullscreen, leave_fullscreen,
// integer_scale), or 0.
EMSCRIPTEN_KEEPALIVE int lp_web_key(const char* dom_key, int mods) {
  if (g_player == nullptr) return 0;
  player::KeyPress press;
  press.key = player::key_from_dom_name(dom_key);
  press.alt = (mods & 1) != 0;
  press.shift = (mods & 2) != 0;
  press.ctrl = (mods & 4) != 0;
  press.repeat = (mods & 8) != 0;
  return static_cast<int>(g_player->key(press).action);
}

// Line `index` of the player's key list as "keys\twhat they do", or ""
// past the last (the page's help lists them).
EMSCRIPTEN_KEEPALIVE const char* lp_web_key_help(int index) {
  const std::vector<player::KeyHelp> lines = player::key_help();
  g_key_help = index >= 0 && static_cast<size_t>(index) < lines.size()
                   ? std::string(lines[static_cast<size_t>(index)].keys) + "\t" +
                         lines[static_cast<size_t>(index)].what
                   : "";
  return g_key_help.c_str();
}

// The palette entry under (x, y) of the display's 960x720 picture, or -1.
EMSCRIPTEN_KEEPALIVE int lp_web_swatch_at(int x, int y) {
  return g_host != nullptr ? g_host->swatch_at(x, y) : -1;
}

// What the palette panel calls entry `entry` ("entry 37: 63 20 0"), or "".
EMSCRIPTEN_KEEPALIVE const char* lp_web_swatch_name(int entry) {
  g_swatch_name = g_host != nullptr ? g_host->swatch_name(entry) : "";
  return g_swatch_name.c_str();
}

// A control of the page: a player::Action by its number (web/actions.js)
// with its two numbers (nanoseconds, or billionths for a speed; `until_ns`
// for a loop's B). Returns 1, or 0 for a number no action has, which is
// refused.
EMSCRIPTEN_KEEPALIVE int lp_web_command(int action, double amount_ns, double until_ns) {
  player::Action a = player::Action::none;
  if (!player::action_from_number(action, a)) return 0;
  if (g_player != nullptr) g_player->command(player::command_from_numbers(a, amount_ns, until_ns));
  return 1;
}

// The recorder's command line that writes the loop from `a_ns` to `b_ns`
// as a video (the page shows it under its link button).
EMSCRIPTEN_KEEPALIVE const char* lp_web_loop_command(double a_ns, double b_ns) {
  g_loop_command =
      g_player == nullptr
          ? ""
          : player::loop_record_command(g_player->timeline(), g_player->start_time(),
                                        static_cast<uint64_t>(a_ns), static_cast<uint64_t>(b_ns));
  return g_loop_command.c_str();
}

// The name the picture shown gets as a screenshot (as the recorder names
// its shots), or an empty string before the first picture.
EMSCRIPTEN_KEEPALIVE const char* lp_web_shot_name() {
  player::Shot shot;
  g_shot_name = g_player != nullptr && g_player->shot(shot) ? shot.name : "";
  return g_shot_name.c_str();
}

// The page has saved the picture shown as a screenshot: the display says so.
EMSCRIPTEN_KEEPALIVE void lp_web_shot_saved() {
  player::Shot shot;
  if (g_player != nullptr && g_player->shot(shot)) g_player->notice("screenshot " + shot.name);
}

// Moment `time_ns` as every program writes it ("geography+12.5", or
// seconds from power-on), for the page's address.
EMSCRIPTEN_KEEPALIVE const char* lp_web_moment_name(double time_ns) {
  g_moment_name =
      g_player != nullptr
          ? player::moment_text(g_player->timeline(), static_cast<uint64_t>(std::max(time_ns, 0.0)))
          : "";
  return g_moment_name.c_str();
}

// Where the page writes a link's #t= value for lp_web_span.
EMSCRIPTEN_KEEPALIVE char* lp_web_span_text() {
  return g_span_text;
}

// The span the link's #t= value names ("A" or "A,B", moments as the
// programs write them), placed by the window's and the recorder's rule:
// returns how many moments (1 or 2, then lp_web_span_ns gives them) or 0
// (lp_web_span_error says why). Before the timeline, a time from power-on
// is placed without the end, which the seek keeps to by itself, and a
// moment into a scene gives 3: lp_web_span_scene names the scene (in
// lower case) and lp_web_span_ns(0) gives the nanoseconds into it.
EMSCRIPTEN_KEEPALIVE int lp_web_span() {
  const std::string text = g_span_text;
  const size_t comma = text.find(',');
  const bool two = comma != std::string::npos;
  player::TimeArg from, to;
  std::string why;
  g_span_error.clear();
  if (!player::parse_time_arg(text.substr(0, comma), from, why) ||
      (two && !player::parse_time_arg(text.substr(comma + 1), to, why))) {
    g_span_error = why;
    return 0;
  }
  player::Timeline timeline = g_timeline != nullptr ? *g_timeline : player::Timeline{};
  if (timeline.end_ns == 0 && !from.scene.empty()) {
    g_span_scene = from.scene;
    for (char& c : g_span_scene) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    g_span_ns[0] = from.offset_ns;
    return 3;
  }
  if (timeline.end_ns == 0) timeline.end_ns = UINT64_MAX;
  if (!player::resolve_span(timeline, &from, two ? &to : nullptr, false, g_span_ns[0], g_span_ns[1],
                            g_span_error))
    return 0;
  return two ? 2 : 1;
}

// Moment `i` (0 or 1) of the span lp_web_span placed.
EMSCRIPTEN_KEEPALIVE double lp_web_span_ns(int i) {
  return static_cast<double>(g_span_ns[i == 1 ? 1 : 0]);
}

// The scene of lp_web_span's moment before the timeline (it returned 3).
EMSCRIPTEN_KEEPALIVE const char* lp_web_span_scene() {
  return g_span_scene.c_str();
}

// Why lp_web_span placed no span.
EMSCRIPTEN_KEEPALIVE const char* lp_web_span_error() {
  return g_span_error.c_str();
}

// A scene of the timeline made by the worker (its name in lp_web_key_name's
// buffer), in time order; lp_web_timeline then hands the whole over.
EMSCRIPTEN_KEEPALIVE void lp_web_timeline_scene(const char* name, double time_ns) {
  if (g_timeline != nullptr)
    g_timeline->scenes.push_back(player::SceneStart{static_cast<uint64_t>(time_ns), name});
}

// The rest of the worker's timeline: the player and the host take it.
EMSCRIPTEN_KEEPALIVE void lp_web_timeline(double end_ns, int any_scanout, double first_scanout,
                                          double first_scanout_ns, int status) {
  if (g_timeline == nullptr || g_player == nullptr || g_host == nullptr) return;
  g_timeline->end_ns = static_cast<uint64_t>(end_ns);
  g_timeline->any_scanout = any_scanout != 0;
  g_timeline->first_scanout = static_cast<uint32_t>(first_scanout);
  g_timeline->first_scanout_ns = static_cast<uint64_t>(first_scanout_ns);
  g_timeline->status = status;
  g_host->set_timeline(*g_timeline);
  g_player->set_timeline(*g_timeline);
}

// The display's layer on the page measures w x h device pixels (at most 960x720).
EMSCRIPTEN_KEEPALIVE void lp_web_osd_size(int w, int h) {
  if (g_host != nullptr) g_host->set_display_size(w, h);
}

// Where the player stands now, in emulated nanoseconds.
EMSCRIPTEN_KEEPALIVE double lp_web_position() {
  return g_player != nullptr ? static_cast<double>(g_player->state().position_ns) : 0.0;
}

}  // extern "C"

namespace {

// The page's arguments, read as every program reads its own (not in a
// --help: the page makes them from its address).
constexpr app::Option<WebOptions> WEB_OPTIONS[] = {
    {{"start-time", 0, "SECONDS", nullptr, "needs a whole number of seconds"},
     [](WebOptions& o, const char* v) {
       return o.start_time_given = app::parse_whole(v, UINT32_MAX, o.start_time);
     }},
    {{"without", 0, "NAME", nullptr, "needs a data file's name"},
     [](WebOptions& o, const char* v) {
       o.without = v;
       return plain_file_name(v);
     }},
    {{"fail-allocation", 0, "N", nullptr, "needs an allocation's number"},
     [](WebOptions& o, const char* v) {
       uint32_t index = 0;
       if (!app::parse_whole(v, UINT32_MAX, index)) return false;
       o.fail_allocation = index;
       return true;
     }},
    {{"timeline", 0, nullptr, nullptr, nullptr},
     [](WebOptions& o, const char*) { return o.timeline_only = true; }},
};

}  // namespace

bool web_parse_arguments(int argc, char** argv, WebOptions& options) {
  std::string error;
  return app::parse_options(argc, argv, WEB_OPTIONS, options, error);
}

namespace {

// The worker's instance: the show once at full speed, the timeline and the
// thumbnails to the page.
int make_timeline_for_page(const WebOptions& options, const player::Settings& settings) {
  machine::Config config = settings.config;
  config.start_time = options.start_time;
  config.host_calendar = false;
  const double before_ms = lp_web_clock_ms();
  Thumbnails thumbnails;
  const int64_t fail = options.fail_allocation;
  const player::Timeline timeline = player::make_timeline(
      config, settings.program,
      [fail](uint32_t index, uint32_t) { return static_cast<int64_t>(index) == fail; },
      &thumbnails);
  for (const player::SceneStart& s : timeline.scenes)
    lp_web_scene(s.name.c_str(), static_cast<double>(s.time_ns));
  lp_web_ready(static_cast<double>(timeline.end_ns), timeline.any_scanout ? 1 : 0,
               static_cast<double>(timeline.first_scanout),
               static_cast<double>(timeline.first_scanout_ns), timeline.status,
               lp_web_clock_ms() - before_ms);
  return 0;
}

// A link to a moment of a scene (`#t=math+2`) before the timeline is
// known: the player runs on from power-on at full speed, nothing shown (a
// seek to the end), and at the scene's marker goes to the moment that far
// into it, which lies ahead, so nothing is replayed. The player takes the
// new seek at the machine's next pace, so a moment at least two retraces
// into the scene lands exactly; the page asks no closer one this way.
class SceneLink final : public machine::Observer {
 public:
  // Goes to `offset_ns` into scene `scene` once it starts, by `player`.
  void start(player::Player& player, const std::string& scene, uint64_t offset_ns) {
    player_ = &player;
    scene_ = scene;
    offset_ns_ = offset_ns;
    player.command(player::Command::seek_to(static_cast<uint64_t>(INT64_MAX)));
  }
  void scene(uint64_t time_ns, const char* name) override {
    if (player_ == nullptr || found_ || scene_ != name) return;
    found_ = true;
    player_->command(player::Command::seek_to(time_ns + offset_ns_));
  }

 private:
  player::Player* player_ = nullptr;
  std::string scene_;
  uint64_t offset_ns_ = 0;
  bool found_ = false;
};

}  // namespace

int web_host_run(const WebOptions& options, const std::function<int()>& program) {
  if (options.without != nullptr && !remove_data_file(options.without) && !options.timeline_only) {
    lp_web_problem((std::string("without=") + options.without +
                    ": the page has no data file of that name (MAIN.FNT, data.001 .. data.006)")
                       .c_str());
  }

  player::Settings settings;
  settings.config.data_dir = WEB_DATA_DIR;
  settings.start_time_given = options.start_time_given;
  settings.config.start_time = options.start_time;
  settings.program = program;
  settings.hold_at_end = true;
  settings.timeline_later = true;
  if (options.timeline_only) return make_timeline_for_page(options, settings);

  WebHost host(options.fail_allocation);
  SceneLink link;
  settings.tap = &link;
  player::Player player(host, settings);
  player::Timeline handed;
  g_host = &host;
  g_timeline = &handed;
  g_player = &player;
  // The flashing-light notice, then the link's moment: from power-on, or
  // into a scene when the timeline is not known yet.
  lp_web_wait_start();
  const double from_ns = lp_web_start_at();
  char scene[32] = "";
  lp_web_start_scene(scene, sizeof scene);
  lp_web_started();
  host.start();
  if (scene[0] != '\0') {
    link.start(player, scene, static_cast<uint64_t>(std::max(from_ns, 0.0)));
  } else if (from_ns >= 0) {
    player.command(player::Command::seek_to(static_cast<uint64_t>(from_ns)));
  }
  const int status = player.run();
  g_player = nullptr;
  g_timeline = nullptr;
  g_host = nullptr;
  lp_web_end(status);
  return status;
}
