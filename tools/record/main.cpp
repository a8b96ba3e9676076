// lumapraxis-record: plays the whole show headless on the emulated PC and
// writes what it showed (raw dump, timeline).
#include <cstdio>
#include <string>

#include "driver/demo.h"
#include "dump_writer.h"
#include "listeners.h"
#include "options.h"
#include "platform/host_headless.h"
#include "timeline.h"

namespace {

constexpr int EXIT_USAGE = 64;
constexpr int EXIT_IO = 74;

int play_show() {
  demo_load();
  return demo_main();
}

}  // namespace

int main(int argc, char** argv) {
  record::Options options;
  std::string error;
  if (!record::parse_options(argc, argv, options, error)) {
    std::fprintf(stderr, "lumapraxis-record: %s\n\n%s", error.c_str(), record::usage_text());
    return EXIT_USAGE;
  }
  if (options.help) {
    std::fputs(record::usage_text(), stdout);
    return 0;
  }
  const bool any_output = !options.dump_path.empty() || options.timeline;

  headless::Options run;
  run.config.data_dir =
      options.data_dir.empty() ? record::executable_folder(argv[0]) : options.data_dir;
  if (options.start_time_given) run.config.start_time = options.start_time;
  run.stop_at_ns = options.stop_at_ns;

  record::Listeners listeners;
  record::DumpWriter dump;
  if (!options.dump_path.empty()) {
    if (!dump.open(options.dump_path, error)) {
      std::fprintf(stderr, "lumapraxis-record: %s\n", error.c_str());
      return EXIT_IO;
    }
    listeners.add(dump);
  }
  record::Timeline timeline;
  listeners.add(timeline);

  const int status = headless::run(run, listeners, play_show);

  if (!options.dump_path.empty() && !dump.close(error)) {
    std::fprintf(stderr, "lumapraxis-record: %s\n", error.c_str());
    return EXIT_IO;
  }
  if (options.timeline || !any_output) timeline.print(stdout);
  return status;
}
