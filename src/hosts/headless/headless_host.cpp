// The headless host: runs the machine without pacing, optionally ending
// the program at an emulated time limit.
#include "hosts/headless/headless_host.h"

namespace headless {

namespace {

// Passes everything through to the listener, adding the time limit to its
// quit request.
class LimitedObserver final : public machine::ForwardingObserver {
 public:
  LimitedObserver(machine::Observer& inner, uint64_t stop_at_ns)
      : ForwardingObserver(inner), stop_at_ns_(stop_at_ns) {}
  bool quit_requested() override {
    if (stop_at_ns_ != 0 && machine::now_ns() >= stop_at_ns_) return true;
    return ForwardingObserver::quit_requested();
  }

 private:
  uint64_t stop_at_ns_;
};

}  // namespace

int run(const Options& options, machine::Observer& observer, const std::function<int()>& program) {
  if (options.stop_at_ns == 0) return machine::run(options.config, observer, program);
  LimitedObserver limited(observer, options.stop_at_ns);
  return machine::run(options.config, limited, program);
}

}  // namespace headless
