// SPDX-License-Identifier: MIT
// libFuzzer target for start-up with any bytes as MAIN.FNT, followed by
// the big-font draws the Intro and the Finale make (plain into back_buffer,
// and as an overlay onto the screen), including text that runs off the
// frame's edges.
#include <cstdint>

#include "driver/demo.h"
#include "fuzz_support.h"
#include "graphics/screen.h"
#include "graphics/text.h"
#include "hosts/headless/headless_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_scratch_file("MAIN.FNT", data, size);
  fuzz::Listener listener;
  headless::Options options;
  options.config.data_dir = fuzz::scratch_dir();
  headless::run(options, listener, [] {
    driver_load_state();
    set_mode_13h();
    demo_init();
    draw_font_text(0, 0, "ABCDEFGHIJKLMNOPQRST", back_buffer);
    draw_font_text(0, 20, "UVWXYZ THE END", back_buffer);
    draw_font_text(-8, 190, "KORVA", back_buffer);
    draw_font_text(300, -10, "PRESENTS", back_buffer);
    draw_overlay_text(0, 60, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    draw_overlay_text(0, 60, "ZYXWVUTSRQPONMLKJIHGFEDCBA");
    draw_overlay_text(-20, 185, "LUMAPRAXIS");
    demo_shutdown();
    return 0;
  });
  return 0;
}
