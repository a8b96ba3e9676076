// The web host. The program runs on the browser's main thread; whenever
// emulated time is ahead of the page's clock it sleeps with emscripten_sleep,
// which (through Asyncify) unwinds the whole program back to the browser and
// resumes it from a timer. So the page stays responsive, nothing spins, and
// the show plays at the speed of the real machine while its timeline stays
// the one it has headless.
//
// The page provides the other side in `Module.lumapraxisHost` (web/page.js):
// it draws the pictures, owns the clock and waits for keys and clicks.
#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/scanout_rgb.h"

namespace {

constexpr size_t PICTURE_BYTES = static_cast<size_t>(FRAME_BYTES) * 4;
// The longest stretch the program may compute without giving the browser a
// turn (when the machine is behind the page's clock and catching up).
constexpr double MAX_BUSY_MS = 50.0;
// How long a wait sleeps at a time while the page is hidden.
constexpr unsigned HIDDEN_STEP_MS = 100;

}  // namespace

// The page's side of the host, called with plain numbers and a pointer into
// the module's memory.
// clang-format off
EM_JS(double, lp_web_clock_ms, (), {
  return Module.lumapraxisHost.clockMs();
});
EM_JS(void, lp_web_picture, (const uint8_t* rgba, uint32_t scanout, double time_ns), {
  Module.lumapraxisHost.picture(new Uint8ClampedArray(HEAPU8.buffer, rgba, 320 * 200 * 4),
                                scanout >>> 0, time_ns);
});
EM_JS(void, lp_web_text, (const char* bytes, size_t n), {
  Module.lumapraxisHost.text(String.fromCharCode.apply(null, HEAPU8.subarray(bytes, bytes + n)));
});
EM_JS(void, lp_web_progress, (uint32_t scanout, double time_ns), {
  Module.lumapraxisHost.progress(scanout >>> 0, time_ns);
});
EM_ASYNC_JS(void, lp_web_wait_key, (), {
  await Module.lumapraxisHost.waitKey();
});
EM_JS(void, lp_web_end, (int status, double time_ns), {
  Module.lumapraxisHost.end(status, time_ns);
});
// clang-format on

namespace {

// The picture last put on the canvas, what it was made from, and the
// newest scanout, which may show the same picture.
uint8_t g_picture[PICTURE_BYTES];
machine::LastPicture g_last;
bool g_picture_fresh;   // g_picture changed since the page last got it
uint32_t g_scanout;     // number of the newest scanout taken
uint64_t g_scanout_ns;  // its time

class WebObserver final : public machine::Observer {
 public:
  explicit WebObserver(int64_t fail_allocation) : fail_allocation_(fail_allocation) {}

  void start_clock() { start_ms_ = lp_web_clock_ms(); }

  // The show's standard output goes to the page's console (whole lines;
  // the page holds a partial line until its end, a key wait or the end of
  // the program).
  void text(uint64_t time_ns, const char* bytes, size_t n) override {
    (void)time_ns;
    if (n > 0) lp_web_text(bytes, n);
  }

  bool fail_allocation(uint32_t index, uint32_t bytes) override {
    (void)bytes;
    return static_cast<int64_t>(index) == fail_allocation_;
  }

  void scanout(const machine::Scanout& s) override {
    g_scanout = s.number;
    g_scanout_ns = s.time_ns;
    take(s);
  }

  // Sleeps until the page's clock reaches emulated time `time_ns`, showing
  // the newest picture first. When the page is behind, the program runs on
  // at full speed, only pausing now and then so the browser can draw and
  // handle input; nothing of the show is skipped.
  void pace(uint64_t time_ns) override {
    const double due = start_ms_ + static_cast<double>(time_ns) / 1e6;
    double now = lp_web_clock_ms();
    if (now >= due) {
      if (now - last_yield_ms_ >= MAX_BUSY_MS) {
        present();
        emscripten_sleep(0);
        last_yield_ms_ = lp_web_clock_ms();
      }
      return;
    }
    present();
    // Timers never wake early but may wake late; the page's clock stands
    // still while the page is hidden, and then the wait goes on in longer
    // steps until it is seen again.
    unsigned ms = static_cast<unsigned>(std::ceil(due - now));
    for (;;) {
      const double before = now;
      emscripten_sleep(ms);
      now = lp_web_clock_ms();
      if (now >= due) break;
      ms = now == before ? HIDDEN_STEP_MS : static_cast<unsigned>(std::ceil(due - now));
    }
    last_yield_ms_ = now;
  }

  // Shows display memory as it stands (a fatal message printed since the
  // last retrace has not been seen yet), then waits for a key or a click.
  // The emulated clock stands still meanwhile, so the page's clock it
  // follows is moved on by the time spent here.
  void key_wait() override {
    show_display_memory();
    present();
    const double began = lp_web_clock_ms();
    lp_web_wait_key();
    const double now = lp_web_clock_ms();
    start_ms_ += now - began;
    last_yield_ms_ = now;
  }

  // The monitor of the real machine keeps showing mode 13h after the
  // program ends without setting text mode, message and all.
  void end(uint64_t time_ns, int status) override {
    (void)status;
    end_ns_ = time_ns;
    show_display_memory();
    present();
  }

  // Emulated time when the program ended.
  uint64_t end_ns() const { return end_ns_; }

 private:
  // Makes `s` the picture, unless it is the one already made.
  void take(const machine::Scanout& s) {
    if (!g_last.take_if_new(s)) return;
    machine::scanout_to_rgba(s, g_picture);
    g_picture_fresh = true;
  }

  void show_display_memory() {
    if (machine::video_mode() != BIOS_MODE_320x200) return;
    const machine::Scanout now{g_scanout, g_scanout_ns, machine::display_memory(), machine::dac(),
                               machine::pixel_mask()};
    take(now);
  }

  // Hands the newest picture and the clock to the page.
  void present() {
    const double time_ns = static_cast<double>(machine::now_ns());
    if (g_picture_fresh) {
      lp_web_picture(g_picture, g_scanout, time_ns);
      g_picture_fresh = false;
    } else {
      lp_web_progress(g_scanout, time_ns);
    }
  }

  int64_t fail_allocation_;
  double start_ms_ = 0.0;
  double last_yield_ms_ = 0.0;
  uint64_t end_ns_ = 0;
};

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

}  // namespace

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
  g_last.forget();
  g_picture_fresh = false;
  g_scanout = 0;
  g_scanout_ns = 0;

  machine::Config config;
  config.data_dir = WEB_DATA_DIR;
  config.host_calendar = !options.start_time_given;
  if (options.start_time_given) config.start_time = options.start_time;
  // The observer sends the output to the page's console itself.
  config.echo_stdout = false;

  if (options.without != nullptr) {
    const std::string path = std::string(WEB_DATA_DIR) + "/" + options.without;
    std::remove(path.c_str());
  }

  WebObserver observer(options.fail_allocation);
  observer.start_clock();
  const int status = machine::run(config, observer, program);
  lp_web_end(status, static_cast<double>(observer.end_ns()));
  return status;
}
