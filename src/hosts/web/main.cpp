// SPDX-License-Identifier: MIT
// The web program: the whole show on the emulated PC in a browser page,
// played by the player core. Its arguments come from the page's address
// (web/page.js); the show itself takes none, as it never did.
#include <emscripten.h>

#include "driver/demo.h"
#include "hosts/web/web_host.h"

// The marker name of the show's scene `index` (in show order), or "" past
// the last: the page reads a link's scene before the timeline is known.
extern "C" EMSCRIPTEN_KEEPALIVE const char* lp_web_show_scene(int index) {
  const char* name = index >= 0 ? demo_scene_name(static_cast<size_t>(index)) : nullptr;
  return name != nullptr ? name : "";
}

int main(int argc, char** argv) {
  WebOptions options;
  if (!web_parse_arguments(argc, argv, options)) options = WebOptions{};
  return web_host_run(options, [] {
    demo_load();
    return demo_main();
  });
}
