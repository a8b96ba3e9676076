// SPDX-License-Identifier: MIT
// Headless runs for the tests: a listener that records what the emulated PC
// showed and did, and a one-call way to run a program on the machine.
//
//   lp_test::Recorder rec;                       // settings below, all optional
//   rec.stop_at_ns = 5 * machine::NS_PER_MS * 1000;
//   int status = lp_test::run(rec, [] { demo_load(); return demo_main(); });
//   rec.frames          distinct pictures, each with scanout number and time
//   rec.scenes          scene markers with their times
//   rec.text()          everything written to standard output
//   rec.final_state     display memory, DAC and mask when the program ended
//
// Frames are stored only when display memory, DAC or mask differ from the
// previously stored frame, so a scene that holds a picture costs one frame.
// A whole show is ~7400 distinct frames (~480 MB): narrow with keep_scene
// or keep_from_ns / keep_until_ns, or turn keep_frames off.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace lp_test {

// One picture as the VGA sent it at a retrace start (or the final state).
struct Frame {
  uint32_t number = 0;          // retraces since power-on
  uint64_t time_ns = 0;         // start of that retrace
  std::vector<uint8_t> memory;  // 64000 bytes
  std::vector<uint8_t> dac;     // 768 bytes, 0..63
  uint8_t mask = 0xFF;

  // Palette index at (x, y).
  uint8_t pixel(int x, int y) const { return memory[static_cast<size_t>(y * 320 + x)]; }
  // The 6-bit colour (red, green, blue) that pixel (x, y) shows, through mask and DAC.
  void colour(int x, int y, uint8_t rgb[3]) const;
  // A view of this frame for machine::scanout_to_rgb and the picture writers.
  machine::Scanout scanout() const;
  // 320x200 RGB, 3 bytes a pixel, as the monitor shows it.
  std::vector<uint8_t> rgb() const;
  // True when memory, DAC and mask are all equal.
  bool same_picture(const Frame& other) const;
};

struct SceneMark {
  uint64_t time_ns;
  std::string name;
};

struct TextOut {
  uint64_t time_ns;
  std::string bytes;
};

// Records a run. Set the settings before the run; read the results after it
// (or, from a probe, during it). One Recorder serves one run.
class Recorder : public machine::Observer {
 public:
  // --- settings ---
  // Store distinct frames (turn off for long runs that need only markers).
  bool keep_frames = true;
  // Store only frames taken in [keep_from_ns, keep_until_ns). A whole show
  // has thousands of distinct frames of 64 KB each, so scene tests narrow it.
  uint64_t keep_from_ns = 0;
  uint64_t keep_until_ns = UINT64_MAX;
  // When not empty, store only frames taken while this scene plays (from its
  // marker to the next marker).
  std::string keep_scene;
  // Ask the program to quit (status 0) once this many frames are stored; 0: no limit.
  size_t max_frames = 0;
  // Ask the program to quit (status 0) once emulated time reaches this; 0: no limit.
  uint64_t stop_at_ns = 0;
  // Allocation number `index` (0-based, every far_alloc call counts) fails when this says so.
  std::function<bool(uint32_t index, uint32_t bytes)> fail_when;
  // Called at every scanout, before it is stored (probes).
  std::function<void(const machine::Scanout&)> on_scanout;

  // --- results ---
  std::vector<Frame> frames;
  std::vector<SceneMark> scenes;
  std::vector<TextOut> texts;
  std::vector<uint64_t> key_wait_times;
  std::vector<uint32_t> allocation_requests;  // bytes of every far_alloc call, in order
  uint32_t scanouts = 0;                      // scanouts seen (stored or not)
  bool ended = false;
  int status = -1;
  uint64_t end_ns = 0;
  uint32_t live_allocations_at_end = 0;  // blocks the program left allocated
  Frame final_state;                     // the machine as the program left it

  // Makes allocation number `index` fail (in addition to fail_when).
  void fail_allocation_number(uint32_t index);
  // Everything written to standard output, in order.
  std::string text() const;
  // The first marker of scene `name`, or null.
  const SceneMark* scene(const std::string& name) const;
  // The frame on the screen at `time_ns`: the last stored one taken at or before it, or null.
  const Frame* frame_at(uint64_t time_ns) const;

  // machine::Observer
  void scanout(const machine::Scanout& s) override;
  void scene(uint64_t time_ns, const char* name) override;
  void text(uint64_t time_ns, const char* bytes, size_t n) override;
  void key_wait() override;
  bool quit_requested() override;
  bool fail_allocation(uint32_t index, uint32_t bytes) override;
  void end(uint64_t time_ns, int status) override;

 private:
  std::vector<uint32_t> fail_numbers_;
  bool in_kept_scene_ = false;
};

// The machine configuration for tests: data folder LP_DATA_DIR (the build's
// bin folder, holding MAIN.FNT and data.001..006), the default start time.
machine::Config test_config();
// Runs `program` headless on the machine with `recorder` listening; returns the exit status.
int run(Recorder& recorder, const std::function<int()>& program,
        const machine::Config& config = test_config());

}  // namespace lp_test
