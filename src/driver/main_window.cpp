// The show program: the whole show on the emulated PC in a window. It takes
// no arguments, as the show never did. This is the one file under driver/
// that sees a host; it is the program's entry, not part of the show's
// libraries, which reach the machine only through the platform services.
#include "driver/demo.h"
#include "platform/host_window.h"

int main() {
  return window_host_run([] {
    demo_load();
    return demo_main();
  });
}
