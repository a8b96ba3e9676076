// The show program: the whole show on the emulated PC in a window. It takes
// no arguments, as the show never did.
#include <cstdio>

#include "app/data_dir.h"
#include "driver/demo.h"
#include "hosts/window/window_host.h"

int main(int, char** argv) {
  const app::DataLookup data = app::find_data_dir(app::data_places("", argv[0]));
  if (data.dir.empty()) {
    std::fprintf(stderr, "lumapraxis: %s\n", app::data_dir_error(data).c_str());
    return 66;  // no input, as sysexits.h numbers it
  }
  return window_host_run(
      [] {
        demo_load();
        return demo_main();
      },
      data.dir);
}
