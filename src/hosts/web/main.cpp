// SPDX-License-Identifier: MIT
// The web program: the whole show on the emulated PC in a browser page,
// played by the player core. Its arguments come from the page's address
// (web/page.js); the show itself takes none, as it never did.
#include "driver/demo.h"
#include "hosts/web/web_host.h"

int main(int argc, char** argv) {
  WebOptions options;
  if (!web_parse_arguments(argc, argv, options)) options = WebOptions{};
  return web_host_run(options, [] {
    demo_load();
    return demo_main();
  });
}
