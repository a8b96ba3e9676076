// The web host. The program runs on the browser's main thread inside the
// player core; whenever the core waits (emulated time ahead of the page's
// clock, a pause) the host sleeps through Asyncify, which unwinds the whole
// program back to the browser and resumes it from a timer or from the
// page's wake-up. So the page stays responsive, nothing spins, and the show
// plays at the speed of the real machine while its timeline stays the one
// it has headless.
//
// The page provides the other side in `Module.lumapraxisHost` (web/page.js):
// it draws the pictures and the on-screen display, owns the clock, and
// sends keys and the control bar's commands through the exported lp_web_*
// functions below, also while the program sleeps.
#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <strings.h>

#include "hosts/player/keys.h"
#include "hosts/player/osd.h"
#include "hosts/player/player.h"
#include "hosts/player/timeline.h"
#include "platform/machine.h"
#include "platform/scanout_rgb.h"

namespace {

constexpr size_t PICTURE_BYTES = static_cast<size_t>(FRAME_BYTES) * 4;
// The on-screen display's picture: 4:3 over the canvas, large enough for
// the display's font at twice its size.
constexpr int OSD_W = 960;
constexpr int OSD_H = 720;
constexpr size_t OSD_BYTES = static_cast<size_t>(OSD_W) * OSD_H * 4;
// The longest stretch the program may compute without giving the browser a
// turn (a seek, or catching up after falling behind the page's clock).
constexpr double MAX_BUSY_MS = 50.0;
// How long a wait sleeps at a time while the page is hidden (its clock stands).
constexpr double HIDDEN_STEP_MS = 100.0;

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
EM_JS(void, lp_web_picture, (const uint8_t* rgba, uint32_t scanout), {
  Module.lumapraxisHost.picture(new Uint8ClampedArray(HEAPU8.buffer, rgba, 320 * 200 * 4),
                                scanout >>> 0);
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
EM_JS(void, lp_web_text, (const char* bytes, size_t n), {
  Module.lumapraxisHost.text(String.fromCharCode.apply(null, HEAPU8.subarray(bytes, bytes + n)));
});
EM_JS(void, lp_web_scene, (const char* name, double time_ns), {
  Module.lumapraxisHost.scene(UTF8ToString(name), time_ns);
});
EM_JS(double, lp_web_ready, (double total_ns, double start_time, double timeline_ms), {
  return Module.lumapraxisHost.ready(total_ns, start_time, timeline_ms);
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

uint8_t g_picture[PICTURE_BYTES];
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

  void present(const player::Frame& frame) override {
    if (frame.picture != nullptr && frame.picture_changed) {
      machine::scanout_to_rgba(*frame.picture, g_picture);
      lp_web_picture(g_picture, frame.picture->number);
    }
    if (!(frame.osd == osd_shown_)) {
      osd_shown_ = frame.osd;
      // The page's control bar is its time bar: the display's own bar
      // would lie under it.
      player::Osd osd = frame.osd;
      osd.bar = false;
      constexpr size_t PITCH = static_cast<size_t>(OSD_W) * 4;
      player::OsdRect drawn{0, 0, OSD_W, OSD_H};
      // With the palette panel shown, each picture changes only some of it.
      if (!player::update_palette(osd_drawn_, osd, g_osd, OSD_W, OSD_H, PITCH, drawn)) {
        drawn = player::OsdRect{0, 0, OSD_W, OSD_H};
        std::memset(g_osd, 0, OSD_BYTES);
        player::draw_osd(osd, g_osd, OSD_W, OSD_H, PITCH);
      }
      osd_drawn_ = osd;
      if (drawn.w > 0 || !osd.visible)
        lp_web_osd(g_osd, OSD_W, OSD_H, osd.visible ? 1 : 0, drawn.x, drawn.y, drawn.w, drawn.h);
    }
    const player::State& s = frame.state;
    // The shown picture's own time: a link to it (rounded up to the
    // millisecond, less than a scanout) shows the same picture.
    const double shown_ns =
        frame.picture != nullptr ? static_cast<double>(frame.picture->time_ns) : -1.0;
    lp_web_state(static_cast<double>(s.position_ns), shown_ns, scene_index(s.position_ns),
                 s.paused ? 1 : 0, s.key_wait ? 1 : 0, s.ended ? 1 : 0, s.status);
  }

  // Gives the browser a turn now and then while the machine runs at full
  // speed, so that it draws and input arrives (a seek replacing a seek).
  void busy() override {
    const double now = lp_web_clock_ms();
    if (now - last_turn_ms_ < MAX_BUSY_MS) return;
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

  void set_timeline(const player::Timeline* timeline) { timeline_ = timeline; }

  // The palette entry whose swatch holds (x, y) of the display's picture,
  // or -1 (also while the palette panel is off).
  int swatch_at(int x, int y) const {
    return osd_shown_.palette_dac.empty() ? -1 : player::swatch_at(OSD_W, OSD_H, x, y);
  }
  // The name of palette entry `entry` as the panel shows it, or "" while it is off.
  std::string swatch_name(int entry) const {
    return osd_shown_.palette_dac.empty()
               ? ""
               : player::swatch_name(osd_shown_.palette_dac.data(), entry);
  }

 private:
  int scene_index(uint64_t time_ns) const {
    return timeline_ == nullptr ? -1 : player::scene_index_at(*timeline_, time_ns);
  }

  int64_t fail_allocation_;
  const player::Timeline* timeline_ = nullptr;
  bool woken_ = false;
  double last_turn_ms_ = 0.0;
  player::Osd osd_shown_;
  player::Osd osd_drawn_;  // what g_osd holds
};

// The one player of the page and its host, for the exported functions.
player::Player* g_player = nullptr;
WebHost* g_host = nullptr;
std::string g_shot_name;
std::string g_swatch_name;
char g_key_name[32];

// Reads a whole decimal number (calendar seconds, an allocation's number).
bool parse_number(const char* text, uint32_t& seconds) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (*end != '\0' || v > 0xFFFFFFFFull) return false;
  seconds = static_cast<uint32_t>(v);
  return true;
}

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

// The palette entry under (x, y) of the display's 960x720 picture, or -1.
EMSCRIPTEN_KEEPALIVE int lp_web_swatch_at(int x, int y) {
  return g_host != nullptr ? g_host->swatch_at(x, y) : -1;
}

// What the palette panel calls entry `entry` ("entry 37: 63 20 0"), or "".
EMSCRIPTEN_KEEPALIVE const char* lp_web_swatch_name(int entry) {
  g_swatch_name = g_host != nullptr ? g_host->swatch_name(entry) : "";
  return g_swatch_name.c_str();
}

// A control of the page: a player::Action with its amount in nanoseconds.
EMSCRIPTEN_KEEPALIVE void lp_web_command(int action, double amount_ns) {
  if (g_player == nullptr) return;
  g_player->command(
      player::Command{static_cast<player::Action>(action), static_cast<int64_t>(amount_ns)});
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

// Where the player stands now, in emulated nanoseconds.
EMSCRIPTEN_KEEPALIVE double lp_web_position() {
  return g_player != nullptr ? static_cast<double>(g_player->state().position_ns) : 0.0;
}

}  // extern "C"

bool web_parse_arguments(int argc, char** argv, WebOptions& options) {
  uint32_t index = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (std::strcmp(arg, "--start-time") == 0 && parse_number(value, options.start_time)) {
      options.start_time_given = true;
      ++i;
    } else if (std::strcmp(arg, "--without") == 0 && plain_file_name(value)) {
      options.without = value;
      ++i;
    } else if (std::strcmp(arg, "--fail-allocation") == 0 && parse_number(value, index)) {
      options.fail_allocation = index;
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

int web_host_run(const WebOptions& options, const std::function<int()>& program) {
  if (options.without != nullptr && !remove_data_file(options.without)) {
    lp_web_problem((std::string("without=") + options.without +
                    ": the page has no data file of that name (MAIN.FNT, data.001 .. data.006)")
                       .c_str());
  }

  WebHost host(options.fail_allocation);
  player::Settings settings;
  settings.config.data_dir = WEB_DATA_DIR;
  settings.start_time_given = options.start_time_given;
  settings.config.start_time = options.start_time;
  settings.program = program;
  settings.hold_at_end = true;
  const double before_ms = lp_web_clock_ms();
  player::Player player(host, settings);
  const double timeline_ms = lp_web_clock_ms() - before_ms;

  const player::Timeline& timeline = player.timeline();
  host.set_timeline(&timeline);
  for (const player::SceneStart& s : timeline.scenes)
    lp_web_scene(s.name.c_str(), static_cast<double>(s.time_ns));
  const double from_ns = lp_web_ready(static_cast<double>(timeline.end_ns),
                                      static_cast<double>(player.start_time()), timeline_ms);
  lp_web_wait_start();
  g_player = &player;
  g_host = &host;
  if (from_ns >= 0)
    player.command(player::Command{player::Action::seek_to, static_cast<int64_t>(from_ns)});
  const int status = player.run();
  g_player = nullptr;
  g_host = nullptr;
  lp_web_end(status);
  return status;
}
