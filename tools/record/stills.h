// SPDX-License-Identifier: MIT
// Still pictures of a run: the screen as shown at chosen moments, single
// shots written as PNG files and a contact sheet of the whole run.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture.h"
#include "platform/machine.h"
#include "show_plan.h"

namespace record {

// Keeps the pictures a run showed at chosen moments.
class Grabber final : public machine::Observer {
 public:
  enum class Rule : uint8_t {
    at_or_before,  // the screen as shown then: the last scanout at or before the moment
    at_or_after    // the first scanout at or after the moment (a scene's first picture)
  };
  // Asks for a picture before the run; returns its number for picture().
  size_t request(uint64_t time_ns, Rule rule);
  // The picture asked for as number `i`, or null when the run showed none.
  const Picture* picture(size_t i) const;
  // How many of the pictures asked for were taken so far.
  size_t kept() const { return kept_; }
  // The scanout that picture `i` came from.
  uint32_t scanout_number(size_t i) const { return numbers_[i]; }

  void scanout(const machine::Scanout& s) override;
  void end(uint64_t time_ns, int status) override;

 private:
  struct Request {
    uint64_t time_ns;
    Rule rule;
    size_t index;
  };
  void take(const Request& r, const machine::Scanout& s);

  std::vector<Request> pending_;  // sorted by time once the run starts
  size_t next_ = 0;
  bool sorted_ = false;
  std::vector<std::optional<Picture>> pictures_;
  std::vector<uint32_t> numbers_;
  size_t kept_ = 0;
  // The last scanout, kept while requests wait: it is the picture of every
  // moment up to the next scanout.
  bool have_held_ = false;
  uint32_t held_number_ = 0;
  uint64_t held_time_ = 0;
  uint8_t held_mask_ = 0;
  std::vector<uint8_t> held_memory_, held_dac_;
};

// Settings of a contact sheet.
struct SheetLayout {
  uint64_t every_ns = 5000000000;  // a thumbnail every this many emulated seconds
  int columns = 8;
  int thumb_w = 160;  // 4:3, as the screen is shown
  int thumb_h = 120;
};

// How the picture of moment `time_ns` is picked, the rule of every program
// (player::picture_retrace): the first at or after it before the first
// scanout and at a scene's start, else the last at or before it.
Grabber::Rule picture_rule(const ShowPlan& plan, uint64_t time_ns);

// One thumbnail of a contact sheet: its moment, how its picture is chosen and its label.
struct SheetCell {
  uint64_t time_ns;
  Grabber::Rule rule;
  bool scene_start;
  std::string label_scene;  // "geography+12.5"
  std::string label_time;   // "65.3 s"
};

// The thumbnails of a contact sheet of [from_ns, to_ns]: one at every scene
// start and one every layout.every_ns from from_ns, in time order (a scene
// start before a regular moment of the same time).
std::vector<SheetCell> sheet_cells(const ShowPlan& plan, uint64_t from_ns, uint64_t to_ns,
                                   const SheetLayout& layout);

// Where thumbnail number `i` lands on the sheet (top-left corner of its picture).
void sheet_cell_origin(const SheetLayout& layout, size_t i, int& x, int& y);
// The size of a sheet of `cells` thumbnails.
void sheet_size(const SheetLayout& layout, size_t cells, int& w, int& h);
// Where the two label lines of a thumbnail start, below its picture.
constexpr int SHEET_LABEL_GAP = 3;   // pixels between picture and first label line
constexpr int SHEET_LINE_STEP = 10;  // pixels from one label line to the next

// Draws the sheet: a title line, then the thumbnails in rows, each labelled
// in the ROM font with its scene, the seconds into that scene and the time.
Picture draw_sheet(const SheetLayout& layout, const std::vector<SheetCell>& cells,
                   const std::vector<const Picture*>& pictures, const std::string& title);

}  // namespace record
