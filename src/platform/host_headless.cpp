// The headless host: runs the machine without pacing, optionally ending
// the program at an emulated time limit.
#include "platform/host_headless.h"

namespace headless {

namespace {

// Passes everything through to the listener, adding the time limit to its
// quit request.
class LimitedObserver final : public machine::Observer {
 public:
  LimitedObserver(machine::Observer& inner, uint64_t stop_at_ns)
      : inner_(inner), stop_at_ns_(stop_at_ns) {}
  void scanout(const machine::Scanout& s) override { inner_.scanout(s); }
  void scene(uint64_t time_ns, const char* name) override { inner_.scene(time_ns, name); }
  void text(uint64_t time_ns, const char* bytes, size_t n) override {
    inner_.text(time_ns, bytes, n);
  }
  void key_wait() override { inner_.key_wait(); }
  void pace(uint64_t time_ns) override { inner_.pace(time_ns); }
  bool quit_requested() override {
    if (stop_at_ns_ != 0 && machine::now_ns() >= stop_at_ns_) return true;
    return inner_.quit_requested();
  }
  bool fail_allocation(uint32_t index, uint32_t bytes) override {
    return inner_.fail_allocation(index, bytes);
  }
  void end(uint64_t time_ns, int status) override { inner_.end(time_ns, status); }

 private:
  machine::Observer& inner_;
  uint64_t stop_at_ns_;
};

}  // namespace

int run(const Options& options, machine::Observer& observer, const std::function<int()>& program) {
  if (options.stop_at_ns == 0) return machine::run(options.config, observer, program);
  LimitedObserver limited(observer, options.stop_at_ns);
  return machine::run(options.config, limited, program);
}

}  // namespace headless
