// SPDX-License-Identifier: MIT
// The grabber, the shot names and the contact sheet.
#include "stills.h"

#include <algorithm>
#include <cstring>

#include "os/os.h"

namespace record {

namespace {

constexpr int SHEET_MARGIN = 8;
// The title is 8 pixels high and starts at SHEET_MARGIN, so 24 leaves 8 pixels above the first
// row.
constexpr int SHEET_TITLE_H = 24;
constexpr uint8_t SHEET_BACKGROUND[3] = {24, 24, 28};
constexpr uint8_t SHEET_TEXT[3] = {220, 220, 220};
constexpr uint8_t SHEET_SCENE_START_TEXT[3] = {255, 208, 64};

// The view borrows both vectors, so it must be used before they are assigned again; take() makes
// its picture from it at once.
machine::Scanout held_view(uint32_t number, uint64_t time_ns, const std::vector<uint8_t>& memory,
                           const std::vector<uint8_t>& dac, uint8_t mask) {
  return machine::Scanout{number, time_ns, memory.data(), dac.data(), mask};
}

}  // namespace

// The index is the slot in pictures_ and numbers_, which grow together. Sorting reorders pending_
// but not these slots, so the number handed out stays right.
size_t Grabber::request(uint64_t time_ns, Rule rule) {
  const size_t index = pictures_.size();
  pending_.push_back(Request{time_ns, rule, index});
  pictures_.emplace_back();
  numbers_.push_back(0);
  sorted_ = false;
  return index;
}

// `i` is not checked and must come from request(). A later request() may move the pictures, so do
// not keep the pointer across one.
const Picture* Grabber::picture(size_t i) const {
  return pictures_[i].has_value() ? &*pictures_[i] : nullptr;
}

void Grabber::take(const Request& r, const machine::Scanout& s) {
  if (!pictures_[r.index].has_value()) ++kept_;
  pictures_[r.index] = screen_picture(s);
  numbers_[r.index] = s.number;
}

void Grabber::scanout(const machine::Scanout& s) {
  if (!sorted_) {
    std::stable_sort(pending_.begin() + static_cast<long>(next_), pending_.end(),
                     [](const Request& a, const Request& b) { return a.time_ns < b.time_ns; });
    sorted_ = true;
  }
  while (next_ < pending_.size()) {
    const Request& r = pending_[next_];
    // With scanouts at 90 and 104, a request for 100 is settled when 104 arrives: at_or_before
    // takes the held 90, at_or_after takes 104. With nothing held yet, at_or_before is passed over
    // and its picture stays null.
    if (r.rule == Rule::at_or_before) {
      if (r.time_ns > s.time_ns) break;
      if (r.time_ns == s.time_ns) {
        take(r, s);
      } else if (have_held_) {
        take(r, held_view(held_number_, held_time_, held_memory_, held_dac_, held_mask_));
      }
    } else {
      if (r.time_ns > s.time_ns) break;
      take(r, s);
    }
    ++next_;
  }
  // With no request waiting, the copy of the screen below is spared.
  if (next_ == pending_.size()) return;
  // Later moments may fall before the next scanout (or after the last one).
  held_memory_.assign(s.memory, s.memory + SCREEN_W * SCREEN_H);
  held_dac_.assign(s.dac, s.dac + 768);
  held_mask_ = s.mask;
  held_number_ = s.number;
  held_time_ = s.time_ns;
  have_held_ = true;
}

void Grabber::end(uint64_t time_ns, int status) {
  (void)status;
  // The last picture stays on the screen up to the end of the run.
  for (; next_ < pending_.size(); ++next_) {
    // Requests past the end of the run, and at_or_after ones that no scanout met, keep a null
    // picture.
    const Request& r = pending_[next_];
    if (r.rule == Rule::at_or_before && have_held_ && r.time_ns <= time_ns)
      take(r, held_view(held_number_, held_time_, held_memory_, held_dac_, held_mask_));
  }
}

Grabber::Rule picture_rule(const ShowPlan& plan, uint64_t time_ns) {
  return player::picture_retrace(plan, time_ns) != player::retrace_at_or_before(time_ns)
             ? Grabber::Rule::at_or_after
             : Grabber::Rule::at_or_before;
}

std::vector<SheetCell> sheet_cells(const ShowPlan& plan, uint64_t from_ns, uint64_t to_ns,
                                   const SheetLayout& layout) {
  std::vector<SheetCell> cells;
  auto add = [&](uint64_t t, bool scene_start) {
    SheetCell c;
    c.time_ns = t;
    c.scene_start = scene_start;
    c.rule = picture_rule(plan, t);
    c.label_scene = player::moment_text(plan, t);
    c.label_time = player::moment_seconds(plan, t) + " s";
    cells.push_back(c);
  };
  size_t next_scene = 0;
  const uint64_t first = plan.any_scanout ? plan.first_scanout_ns : UINT64_MAX;
  // Runs one step past to_ns so that scene starts after the last regular moment are still added:
  // with 5 s steps from 0 to 12 s, a scene at 11 s is added in the pass for 15 s. every_ns must
  // not be 0, or t would never advance.
  for (uint64_t t = from_ns;; t += layout.every_ns) {
    const bool regular = t <= to_ns;
    // Scene starts up to this regular moment come first.
    for (; next_scene < plan.scenes.size(); ++next_scene) {
      const SceneStart& s = plan.scenes[next_scene];
      if (regular && s.time_ns > t) break;
      if (s.time_ns > to_ns) break;
      if (s.time_ns >= from_ns) add(s.time_ns, true);
    }
    if (!regular) break;
    // Nothing is on the screen before the first scanout.
    if (t >= first) add(t, false);
  }
  return cells;
}

void sheet_cell_origin(const SheetLayout& layout, size_t i, int& x, int& y) {
  const int cell_w = layout.thumb_w + SHEET_MARGIN;
  // Picture, gap, first label line, the 8 pixels of the second, margin: 120 + 3 + 10 + 8 + 8 = 149
  // by default. Cells are then 168 wide, so thumbnail 9 is in column 1, row 1, at (176, 173).
  const int cell_h = layout.thumb_h + SHEET_LABEL_GAP + SHEET_LINE_STEP + 8 + SHEET_MARGIN;
  const int column = static_cast<int>(i % static_cast<size_t>(layout.columns));
  const int row = static_cast<int>(i / static_cast<size_t>(layout.columns));
  x = SHEET_MARGIN + column * cell_w;
  y = SHEET_TITLE_H + row * cell_h;
}

// The cell size must match sheet_cell_origin, or a thumbnail might not fit when pasted. Ten cells
// in the default layout take 8 columns and 2 rows, 1352 x 322. No cells still get room for one.
void sheet_size(const SheetLayout& layout, size_t cells, int& w, int& h) {
  const size_t columns = std::max<size_t>(1, std::min(cells, static_cast<size_t>(layout.columns)));
  const size_t rows = std::max<size_t>(
      1, (cells + static_cast<size_t>(layout.columns) - 1) / static_cast<size_t>(layout.columns));
  const int cell_w = layout.thumb_w + SHEET_MARGIN;
  const int cell_h = layout.thumb_h + SHEET_LABEL_GAP + SHEET_LINE_STEP + 8 + SHEET_MARGIN;
  w = SHEET_MARGIN + static_cast<int>(columns) * cell_w;
  h = SHEET_TITLE_H + static_cast<int>(rows) * cell_h;
}

Picture draw_sheet(const SheetLayout& layout, const std::vector<SheetCell>& cells,
                   const std::vector<const Picture*>& pictures, const std::string& title) {
  int w = 0, h = 0;
  sheet_size(layout, cells.size(), w, h);
  Picture sheet(w, h);
  fill(sheet, 0, 0, w, h, SHEET_BACKGROUND);
  draw_text(sheet, SHEET_MARGIN, SHEET_MARGIN, title, SHEET_TEXT);
  // An interrupt returns the sheet partly filled, with nothing in the result to tell. `pictures`
  // must hold an entry for each cell, in the same order.
  for (size_t i = 0; i < cells.size() && !os::interrupted(); ++i) {
    int x = 0, y = 0;
    sheet_cell_origin(layout, i, x, y);
    // A moment without a picture keeps the background but still gets its labels.
    if (pictures[i] != nullptr) {
      paste(sheet, scale_area(*pictures[i], layout.thumb_w, layout.thumb_h), x, y);
    }
    const uint8_t* ink = cells[i].scene_start ? SHEET_SCENE_START_TEXT : SHEET_TEXT;
    const int label_y = y + layout.thumb_h + SHEET_LABEL_GAP;
    draw_text(sheet, x, label_y, cells[i].label_scene, ink);
    draw_text(sheet, x, label_y + SHEET_LINE_STEP, cells[i].label_time, ink);
  }
  return sheet;
}

}  // namespace record
