// SPDX-License-Identifier: MIT
// What the on-screen display says, from where the core stands: the moment
// and the clock with the time bar, the loop, a message, the key list and
// the palette panel's swatches and counts (osd.cpp lays them out and draws them).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/player/core.h"

namespace player {

namespace {

// Timer ticks from power-on up to `time_ns` (tick 1 is the first after power-on).
uint64_t ticks_at(uint64_t time_ns) {
  const double period_ns =
      1e9 * static_cast<double>(machine::PIT_DIVISOR) / static_cast<double>(machine::PIT_HZ);
  uint64_t n = static_cast<uint64_t>(static_cast<double>(time_ns) / period_ns);
  while (n > 0 && machine::tick_ns(n) > time_ns) --n;
  while (machine::tick_ns(n + 1) <= time_ns) ++n;
  return n;
}

// `ns` rounded up to a tenth of a second: a clock in tenths then never
// reads a time before the picture it stands beside.
uint64_t up_to_tenth(uint64_t ns) {
  constexpr uint64_t TENTH = 100000000;
  return (ns + TENTH - 1) / TENTH * TENTH;
}

}  // namespace

Osd PlayerCore::make_osd(const State& s, int64_t now) const {
  Osd osd;
  if (failed_) {
    osd.visible = true;
    osd.message = "ended with status " + std::to_string(s.status) + ", press any key to close";
    return osd;
  }
  if (now < notice_until_) osd.message = notice_;
  if (!s.key_wait) add_study(osd, s);
  // Paused, the pointer gone hides the time and its bar: the picture is seen clean.
  const bool hidden = s.paused && pointer_away_;
  osd.visible = !s.key_wait && !hidden && (s.paused || s.ended || now < osd_until_);
  if (!osd.visible) {
    osd.visible = !osd.message.empty() || !osd.help.empty() || !osd.palette_dac.empty();
    return osd;
  }
  // Paused, the moment as every program writes it (each frame step shows
  // its own); playing, a running clock in tenths.
  if (s.paused || s.ended) {
    const MomentName name = name_moment(timeline_, s.position_ns);
    osd.lines.push_back((name.scene.empty() ? s.scene : name.scene) + " " + name.seconds);
  } else {
    osd.lines.push_back(s.scene + " " + format_seconds(up_to_tenth(s.scene_since_ns), 1));
  }
  osd.lines.push_back(
      (s.paused || s.ended ? "|| " : "") + format_clock(up_to_tenth(s.position_ns)) + " / " +
      format_clock(up_to_tenth(s.total_ns)) + (s.speed != 1.0 ? "  " + speed_text(s.speed) : ""));
  if (s.loop_points > 0)
    osd.lines.push_back("loop A " + moment_text(timeline_, s.loop_a_ns) + " B " +
                        (s.loop_points > 1 ? moment_text(timeline_, s.loop_b_ns) : "-"));
  osd.bar = true;
  const uint64_t total = std::max<uint64_t>(s.total_ns, 1);
  const auto permille = [total](uint64_t t) {
    return static_cast<uint16_t>(std::min(t, total) * 1000 / total);
  };
  osd.bar_permille = permille(s.position_ns);
  for (const SceneStart& m : timeline_.scenes) osd.marks_permille.push_back(permille(m.time_ns));
  for (int i = 0; i < s.loop_points; ++i)
    osd.loop_permille.push_back(permille(i == 0 ? s.loop_a_ns : s.loop_b_ns));
  return osd;
}

// The key list and the palette panel, when asked for.
void PlayerCore::add_study(Osd& osd, const State& s) const {
  if (help_.load()) {
    // "keys<TAB>what": osd.cpp sets the columns, or wraps them, by the room.
    osd.help.push_back("Keys");
    for (const KeyHelp& k : key_help()) osd.help.push_back(std::string(k.keys) + '\t' + k.what);
    osd.help.push_back("Mouse");
    for (const KeyHelp& k : mouse_help()) osd.help.push_back(std::string(k.keys) + '\t' + k.what);
    osd.help_page = static_cast<int16_t>(help_page_);
  }
  if (!palette_ || !shown_.valid) return;
  osd.palette_dac.assign(shown_.dac, shown_.dac + DAC_BYTES);
  osd.palette_changed.resize(256);
  for (size_t e = 0; e < 256; ++e)
    osd.palette_changed[e] = std::memcmp(&shown_.dac[e * 3], &shown_.dac_before[e * 3], 3) != 0;
  // Playing, the counts are those of the picture's first scanout, so the
  // panel changes with the picture, not with every retrace; paused and
  // stepping they are the moment's own.
  const uint64_t t = s.paused ? s.position_ns : shown_since_ns_;
  std::vector<std::string>& lines = osd.palette_lines;
  osd.palette_pointed = static_cast<int16_t>(pointed_);
  lines.push_back(pointed_ >= 0 ? swatch_name(shown_.dac, pointed_) : "point at a colour");
  lines.push_back("white corner: changed");
  // The VGA's frames (scanouts) and the timer's ticks since power-on.
  lines.push_back("VGA frame " + std::to_string(s.paused ? shown_.number : shown_since_));
  lines.push_back("timer tick " + std::to_string(ticks_at(t)));
  lines.push_back(format_seconds(t, 3) + " s from power-on");
  lines.push_back(moment_text(timeline_, t));
  lines.push_back("speed " + speed_text(s.speed));
}

}  // namespace player
