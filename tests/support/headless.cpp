// SPDX-License-Identifier: MIT
// The recording listener and the headless run helper of the tests.
#include "support/headless.h"

#include <algorithm>
#include <cstring>

#include "hosts/headless/headless_host.h"
#include "platform/scanout_rgb.h"

namespace lp_test {

namespace {

// Copies both buffers, so the frame keeps its picture after the machine changes them. `memory`
// must hold 64000 bytes and `dac` 768.
Frame capture(uint32_t number, uint64_t time_ns, const uint8_t* memory, const uint8_t* dac,
              uint8_t mask) {
  Frame f;
  f.number = number;
  f.time_ns = time_ns;
  f.memory.assign(memory, memory + 64000);
  f.dac.assign(dac, dac + 768);
  f.mask = mask;
  return f;
}

}  // namespace

void Frame::colour(int x, int y, uint8_t rgb[3]) const {
  // The mask cuts the index before the lookup: pixel 0x1F under mask 0x0F gives entry 15, DAC
  // bytes 45 to 47.
  const int entry = pixel(x, y) & mask;
  for (int c = 0; c < 3; ++c) rgb[c] = dac[static_cast<size_t>(entry * 3 + c)];
}

machine::Scanout Frame::scanout() const {
  // The result points into this frame's vectors, so it must not outlive the frame or a change to
  // them.
  return machine::Scanout{number, time_ns, memory.data(), dac.data(), mask};
}

std::vector<uint8_t> Frame::rgb() const {
  std::vector<uint8_t> out(64000 * 3);
  machine::scanout_to_rgb(scanout(), out.data());
  return out;
}

bool Frame::same_picture(const Frame& other) const {
  return mask == other.mask && memory == other.memory && dac == other.dac;
}

void Recorder::fail_allocation_number(uint32_t index) {
  fail_numbers_.push_back(index);
}

std::string Recorder::text() const {
  std::string all;
  for (const TextOut& t : texts) all += t.bytes;
  return all;
}

const SceneMark* Recorder::scene(const std::string& name) const {
  // The pointer returned leads into `scenes`; a marker added later may move the elements and leave
  // it dangling.
  for (const SceneMark& m : scenes) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

const Frame* Recorder::frame_at(uint64_t time_ns) const {
  // Finds the first frame later than `time_ns`, then steps back one. With frames at 10, 20 and 30,
  // time 25 gives 20 and time 5 gives null. This needs `frames` in time order.
  auto it = std::upper_bound(frames.begin(), frames.end(), time_ns,
                             [](uint64_t t, const Frame& f) { return t < f.time_ns; });
  if (it == frames.begin()) return nullptr;
  return &*(it - 1);
}

void Recorder::scanout(const machine::Scanout& s) {
  // Counting and the probe come before the filters, so they also cover scanouts that are not
  // stored.
  ++scanouts;
  if (on_scanout) on_scanout(s);
  if (!keep_frames || s.time_ns < keep_from_ns || s.time_ns >= keep_until_ns) return;
  if (!keep_scene.empty() && !in_kept_scene_) return;
  // Only the last stored frame is compared, so a picture that returns after a different one is
  // stored again.
  if (!frames.empty()) {
    const Frame& last = frames.back();
    const machine::Scanout kept{last.number, last.time_ns, last.memory.data(), last.dac.data(),
                                last.mask};
    if (machine::same_picture(kept, s)) return;
  }
  frames.push_back(capture(s.number, s.time_ns, s.memory, s.dac, s.mask));
}

void Recorder::scene(uint64_t time_ns, const char* name) {
  scenes.push_back(SceneMark{time_ns, name});
  // Any marker with another name switches storing off again.
  in_kept_scene_ = keep_scene == name;
}

void Recorder::text(uint64_t time_ns, const char* bytes, size_t n) {
  texts.push_back(TextOut{time_ns, std::string(bytes, n)});
}

void Recorder::key_wait() {
  key_wait_times.push_back(machine::now_ns());
}

bool Recorder::quit_requested() {
  // Repeated or filtered pictures don't count towards this limit.
  if (max_frames != 0 && frames.size() >= max_frames) return true;
  return stop_at_ns != 0 && machine::now_ns() >= stop_at_ns;
}

bool Recorder::fail_allocation(uint32_t index, uint32_t bytes) {
  // Logged before the decision, so requests made to fail are listed too.
  allocation_requests.push_back(bytes);
  if (std::find(fail_numbers_.begin(), fail_numbers_.end(), index) != fail_numbers_.end()) {
    return true;
  }
  return fail_when && fail_when(index, bytes);
}

void Recorder::end(uint64_t time_ns, int exit_status) {
  ended = true;
  status = exit_status;
  end_ns = time_ns;
  live_allocations_at_end = machine::live_allocations();
  // Taken whatever the keep settings say, and kept apart from `frames`.
  final_state = capture(machine::scanout_count(), time_ns, machine::display_memory(),
                        machine::dac(), machine::pixel_mask());
}

machine::Config test_config() {
  machine::Config config;
  config.data_dir = LP_DATA_DIR;
  return config;
}

int run(Recorder& recorder, const std::function<int()>& program, const machine::Config& config) {
  headless::Options options;
  options.config = config;
  return headless::run(options, recorder, program);
}

}  // namespace lp_test
