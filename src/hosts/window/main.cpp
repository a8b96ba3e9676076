// The show program: the whole show on the emulated PC in a window. It takes
// no arguments, as the show never did.
#include "driver/demo.h"
#include "hosts/window/window_host.h"

int main() {
  return window_host_run([] {
    demo_load();
    return demo_main();
  });
}
