// SPDX-License-Identifier: MIT
// The Chemistry scene: a turning octahedral molecule of shaded balls and tube
// bonds, a seventh atom flying into its centre, four half-size insets.
#include "scenes/chemistry.h"

#include <cstdint>
#include <cstring>

#include "graphics/frame.h"
#include "graphics/line.h"
#include "graphics/palette.h"
#include "graphics/screen.h"
#include "platform/runtime.h"
#include "services/random.h"
#include "services/trig.h"

namespace {

constexpr int ATOMS = 7;
constexpr int OCTAHEDRON_ATOMS = 6;
constexpr uint8_t CENTRE_ATOM = 6;

// Layout of the model and the screen.
constexpr int16_t MOLECULE_CX = 0;
constexpr int16_t MOLECULE_CY = 0;
constexpr int16_t MOLECULE_CZ = 0;
constexpr int16_t EXTENT_X = 15;
constexpr int16_t EXTENT_Y = 15;
constexpr int16_t EXTENT_Z = 10;
constexpr int16_t SCREEN_X0 = 160;
constexpr int16_t SCREEN_Y0 = 100;
constexpr int16_t CAMERA_Z = -100;

// Corners of the octahedron and its centre.
constexpr Point3 MOLECULE_LAYOUT[ATOMS] = {
    {MOLECULE_CX - EXTENT_X, MOLECULE_CY, MOLECULE_CZ},  // 0: (-15, 0, 0)
    {MOLECULE_CX + EXTENT_X, MOLECULE_CY, MOLECULE_CZ},  // 1: (15, 0, 0)
    {MOLECULE_CX, MOLECULE_CY - EXTENT_Y, MOLECULE_CZ},  // 2: (0, -15, 0)
    {MOLECULE_CX, MOLECULE_CY + EXTENT_Y, MOLECULE_CZ},  // 3: (0, 15, 0)
    {MOLECULE_CX, MOLECULE_CY, MOLECULE_CZ - EXTENT_Z},  // 4: (0, 0, -10)
    {MOLECULE_CX, MOLECULE_CY, MOLECULE_CZ + EXTENT_Z},  // 5: (0, 0, 10)
    {MOLECULE_CX, MOLECULE_CY, MOLECULE_CZ},             // 6: (0, 0, 0)
};

// The ball: highlight at the upper left, darker towards the lower right;
// 0 is transparent, the last row empty.
constexpr int16_t ATOM_SIZE = 11;
// clang-format off
constexpr uint8_t atom_sprite[ATOM_SIZE * ATOM_SIZE] = {
//  c0  c1  c2  c3  c4  c5  c6  c7  c8  c9 c10
     0, 13, 13, 13, 12, 11, 10,  9,  8,  7,  0,  // row 0
    13, 13, 14, 14, 13, 12, 11, 10,  9,  8,  7,  // row 1
    13, 14, 15, 15, 14, 13, 12, 11, 10,  9,  8,  // row 2
    13, 13, 14, 14, 13, 12, 11, 10,  9,  8,  7,  // row 3
    12, 13, 13, 13, 12, 11, 10,  9,  8,  7,  6,  // row 4
    11, 12, 12, 12, 11, 10,  9,  8,  7,  6,  5,  // row 5
    10, 11, 11, 11, 10,  9,  8,  7,  6,  5,  4,  // row 6
     9, 10, 10, 10,  9,  8,  7,  6,  5,  4,  3,  // row 7
     8,  9,  9,  9,  8,  7,  6,  5,  4,  3,  2,  // row 8
     0,  8,  8,  8,  7,  6,  5,  4,  3,  2,  0,  // row 9
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // row 10
};
// clang-format on
// A sprite drawn at its top-left corner has its centre 5 pixels right and down.
constexpr int16_t ATOM_CENTRE = 5;
constexpr uint8_t BLUE_ATOM = 0;
constexpr uint8_t GREEN_ATOM = 15;  // shifts colours 2..15 to 17..30

struct Bond {
  uint8_t from;
  uint8_t to;
  int16_t colour_base;  // the band's colour is (w + colour_base) modulo 256
};
constexpr int16_t GREY_TUBE = -3;  // 251..255
constexpr int16_t CYAN_TUBE = -8;  // 246..250
constexpr int OCTAHEDRON_BONDS = 12;
constexpr int ALL_BONDS = 18;
// The twelve edges of the octahedron, then the six bonds to the centre atom,
// in drawing order. Opposite corners (0, 1), (2, 3), (4, 5) have no bond.
constexpr Bond bond_table[ALL_BONDS] = {
    {0, 3, GREY_TUBE},  // 1
    {1, 4, GREY_TUBE},  // 2
    {0, 2, GREY_TUBE},  // 3
    {1, 2, GREY_TUBE},  // 4
    {2, 5, GREY_TUBE},  // 5
    {2, 4, GREY_TUBE},  // 6
    {3, 5, GREY_TUBE},  // 7
    {1, 3, GREY_TUBE},  // 8
    {4, 3, GREY_TUBE},  // 9
    {0, 4, GREY_TUBE},  // 10
    {0, 5, GREY_TUBE},  // 11
    {1, 5, GREY_TUBE},  // 12
    {0, 6, CYAN_TUBE},  // 13, only once bonded
    {1, 6, CYAN_TUBE},  // 14
    {2, 6, CYAN_TUBE},  // 15
    {3, 6, CYAN_TUBE},  // 16
    {4, 6, CYAN_TUBE},  // 17
    {5, 6, CYAN_TUBE},  // 18
};

// The scene's colours. The two shade ramps take v(i) = trunc(i / 13 * 63).
constexpr int RAMP_FIRST = 2;
constexpr int RAMP_LAST = 13;
constexpr uint8_t GREEN_RAMP_OFFSET = 15;
// Fixed colours, each for one entry or a pair of entries (the two edges, or
// the two sides of a tube's middle).
struct PaletteEntry {
  uint8_t first;
  uint8_t second;  // the same as first for a single entry
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};
constexpr PaletteEntry fixed_colours[] = {
    // first, second, red, green, blue
    {14, 14, 50, 50, 63},    // blue atoms, highlight
    {15, 15, 63, 63, 63},    // blue atoms, brightest highlight
    {29, 29, 50, 63, 50},    // green atom, highlight
    {30, 30, 63, 63, 63},    // green atom, brightest highlight
    {246, 250, 0, 21, 21},   // cyan tube, edges
    {247, 249, 0, 42, 42},   // cyan tube, between edge and middle
    {248, 248, 0, 63, 63},   // cyan tube, middle
    {251, 255, 0, 0, 42},    // blue-grey tube, edges
    {252, 254, 21, 21, 42},  // blue-grey tube, between edge and middle
    {253, 253, 42, 42, 42},  // blue-grey tube, middle
};

// The insets: every second pixel of the 89 x 89 centre area, shown at four
// corners of the screen.
constexpr int16_t INSET_SIZE = 45;
constexpr int16_t SAMPLE_LEFT = 124;
constexpr int16_t SAMPLE_TOP = 64;
constexpr ScreenPoint inset_corners[4] = {{216, 155}, {216, 13}, {73, 13}, {73, 155}};

// The seventh atom's flight.
constexpr int16_t FLIGHT_START_X = SCREEN_X0 + MOLECULE_CX - 100;
constexpr int16_t FLIGHT_Y = SCREEN_Y0 + MOLECULE_CY;
constexpr int16_t FLIGHT_END_X = SCREEN_X0 + MOLECULE_CX;
constexpr int16_t FLIGHT_WAIT_FRAMES = 288;
constexpr int16_t WOBBLE_PHASES = 7;
// Vertical jitter by phase: 100, 101, 100, 99, 100, 99, 100.
constexpr int16_t wobble_offset[WOBBLE_PHASES] = {0, 1, 0, -1, 0, -1, 0};

// The interlude's flat cross: four blue atoms round a green one.
constexpr ScreenPoint cross_blue_atoms[4] = {{124, 99}, {196, 99}, {160, 64}, {160, 134}};
constexpr ScreenPoint cross_centre_atom = {160, 99};
constexpr int16_t CROSS_BAR_STEPS = 25;

// Sweeps: 29 frames at the angles 5, 11, ..., 173.
constexpr int16_t SWEEP_FIRST_ANGLE = 5;
constexpr int16_t SWEEP_LAST_ANGLE = 173;
constexpr int16_t SWEEP_ANGLE_STEP = 6;
constexpr int CLOSING_SWEEPS = 8;
constexpr int16_t WIPE_ROWS = 99;

// Module state.
Point3 molecule_base[ATOMS];
Point3 molecule_rotated[ATOMS];
ScreenPoint atom_screen[ATOMS];
uint8_t draw_order[ATOMS];
uint8_t inset_image[INSET_SIZE * INSET_SIZE];
bool seventh_visible;
bool seventh_bonded;
// The flight state holds its load-time values when the scene begins.
int16_t flight_wait;
int16_t in_flight = 1;
int16_t wobble_phase;

// Truncates towards zero into 16 bits, as every step of a rotation does.
int16_t trunc16(double v) {
  return static_cast<int16_t>(v);
}

// The two shade ramps (blue atoms, green atom) and the fixed colours.
void program_scene_palette() {
  for (int i = RAMP_FIRST; i <= RAMP_LAST; ++i) {
    const auto v = static_cast<uint8_t>(static_cast<double>(i) / 13.0 * 63.0);
    set_dac_color(static_cast<uint8_t>(i), 0, 0, v);
    set_dac_color(static_cast<uint8_t>(i + GREEN_RAMP_OFFSET), 0, v, 0);
  }
  for (const PaletteEntry& e : fixed_colours) {
    set_dac_color(e.first, e.red, e.green, e.blue);
    if (e.second != e.first) {
      set_dac_color(e.second, e.red, e.green, e.blue);
    }
  }
}

// Selection sort by depth: each pass moves the nearest of the remaining
// atoms to the end of the unsorted part, the lowest position winning ties.
// While the centre atom is hidden it stays in the last entry.
void sort_by_depth() {
  for (uint8_t i = 0; i < ATOMS; ++i) {
    draw_order[i] = i;
  }
  // Passes with one or no entry left change nothing; stopping there keeps
  // the exchange inside the table.
  for (int p = seventh_visible ? ATOMS : OCTAHEDRON_ATOMS; p > 1; --p) {
    int q = 0;
    for (int k = 1; k < p; ++k) {
      if (molecule_rotated[draw_order[k]].z > molecule_rotated[draw_order[q]].z) {
        q = k;
      }
    }
    const uint8_t swap = draw_order[q];
    draw_order[q] = draw_order[p - 1];
    draw_order[p - 1] = swap;
  }
}

// Perspective through the screen centre; the camera looks along -z, so the
// picture is mirrored. An atom level with the camera or behind it keeps its
// last screen position.
void project_atoms() {
  for (int i = 0; i < OCTAHEDRON_ATOMS; ++i) {
    const Point3& p = molecule_rotated[i];
    const auto d = static_cast<int16_t>(p.z + CAMERA_Z);
    if (d < 0) {
      const auto sx = static_cast<int16_t>(256 * p.x);
      const auto sy = static_cast<int16_t>(256 * p.y);
      atom_screen[i].x = static_cast<int16_t>(SCREEN_X0 + sx / d);
      atom_screen[i].y = static_cast<int16_t>(SCREEN_Y0 + sy / d);
    }
  }
}

// Moves every sprite corner by `by` in x and y: the bonds join the balls' centres.
void shift_atom_screen(int16_t by) {
  for (ScreenPoint& s : atom_screen) {
    s.x = static_cast<int16_t>(s.x + by);
    s.y = static_cast<int16_t>(s.y + by);
  }
}

// Each bond is a band five lines across: stacked vertically for a flat bond,
// side by side for a steep one (equal spans count as steep).
void draw_bonds() {
  const int bonds = seventh_bonded ? ALL_BONDS : OCTAHEDRON_BONDS;
  for (int16_t w = -2; w <= 2; ++w) {
    for (int b = 0; b < bonds; ++b) {
      const Bond& bond = bond_table[b];
      const ScreenPoint& a = atom_screen[bond.from];
      const ScreenPoint& e = atom_screen[bond.to];
      const auto colour = static_cast<uint8_t>((w + bond.colour_base) & 0xFF);
      const int16_t span_x = abs_value(static_cast<int16_t>(a.x - e.x));
      const int16_t span_y = abs_value(static_cast<int16_t>(a.y - e.y));
      if (span_x > span_y) {
        draw_line(a.x, static_cast<int16_t>(a.y + w), e.x, static_cast<int16_t>(e.y + w), colour,
                  back_buffer);
      } else {
        draw_line(static_cast<int16_t>(a.x + w), a.y, static_cast<int16_t>(e.x + w), e.y, colour,
                  back_buffer);
      }
    }
  }
}

// The balls in depth order, the centre atom only once it is visible.
void draw_atoms() {
  for (const uint8_t a : draw_order) {
    if (a != CENTRE_ATOM) {
      draw_atom_sprite(atom_screen[a].x, atom_screen[a].y, ATOM_SIZE, ATOM_SIZE, atom_sprite,
                       BLUE_ATOM);
    } else if (seventh_visible) {
      draw_atom_sprite(atom_screen[a].x, atom_screen[a].y, ATOM_SIZE, ATOM_SIZE, atom_sprite,
                       GREEN_ATOM);
    }
  }
}

// Every module variable back to its load-time value.
void reset_state() {
  for (int i = 0; i < ATOMS; ++i) {
    molecule_base[i] = {0, 0, 0};
    molecule_rotated[i] = {0, 0, 0};
    atom_screen[i] = {0, 0};
    draw_order[i] = 0;
  }
  for (uint8_t& b : inset_image) {
    b = 0;
  }
  seventh_visible = false;
  seventh_bonded = false;
  flight_wait = 0;
  in_flight = 1;
  wobble_phase = 0;
}

// Copies `rows` rows of `length` bytes between two separate buffers of the
// given strides, each row as one block copy.
void copy_rows(uint8_t* destination, const uint8_t* source, uint16_t rows, uint16_t length,
               uint16_t destination_stride, uint16_t source_stride) {
  for (uint16_t r = 0; r < rows; ++r) {
    const uint8_t* from = source + static_cast<uint32_t>(r) * source_stride;
    uint8_t* to = destination + static_cast<uint32_t>(r) * destination_stride;
    std::memcpy(to, from, length);
  }
}

// Copies the centre area of back_buffer, half-size, to four places near the
// corners.
void draw_insets() {
  // Subsampling and whole-row copies, no per-pixel scaling. The samples
  // only read back_buffer, so they are taken a row at a time, the order in
  // which both buffers lie in memory.
  for (int16_t j = 0; j < INSET_SIZE; ++j) {
    for (int16_t i = 0; i < INSET_SIZE; ++i) {
      inset_image[j * INSET_SIZE + i] =
          get_pixel(static_cast<int16_t>(SAMPLE_LEFT + 2 * i),
                    static_cast<int16_t>(SAMPLE_TOP + 2 * j), back_buffer);
    }
  }
  for (const ScreenPoint& c : inset_corners) {
    copy_rows(back_buffer + row_offset[c.y] + c.x, inset_image, INSET_SIZE, INSET_SIZE,
              SCREEN_WIDTH, INSET_SIZE);
  }
}

// One frame of a sweep: the rotation by mode, the render, the copy to the
// screen and 20 ms.
void molecule_frame(int16_t mode, int16_t angle) {
  switch (mode) {
    case 0:
      rotate_molecule(0, angle, angle);
      break;
    case 1:
      rotate_molecule(angle, 0, angle);
      break;
    default:
      rotate_molecule(angle, angle, 0);
      break;
  }
  render_molecule();
  copy_frame(back_buffer, vga_screen);
  delay(20);
}

// The interlude: a flat cross of five atoms and four growing cyan bars.
void closing_cross() {
  clear_frame(back_buffer);
  for (const ScreenPoint& p : cross_blue_atoms) {
    draw_atom_sprite(p.x, p.y, ATOM_SIZE, ATOM_SIZE, atom_sprite, BLUE_ATOM);
  }
  draw_atom_sprite(cross_centre_atom.x, cross_centre_atom.y, ATOM_SIZE, ATOM_SIZE, atom_sprite,
                   GREEN_ATOM);
  copy_frame(back_buffer, vga_screen);
  // Four cyan bars grow from the centre atom to the others, one pixel a step.
  for (int16_t i = 1; i <= CROSS_BAR_STEPS; ++i) {
    for (int16_t w = -2; w <= 2; ++w) {
      const auto colour = static_cast<uint8_t>((w + CYAN_TUBE) & 0xFF);
      put_pixel(static_cast<int16_t>(160 - i), static_cast<int16_t>(104 + w), colour, back_buffer);
      put_pixel(static_cast<int16_t>(170 + i), static_cast<int16_t>(104 + w), colour, back_buffer);
      put_pixel(static_cast<int16_t>(165 + w), static_cast<int16_t>(99 - i), colour, back_buffer);
      put_pixel(static_cast<int16_t>(165 + w), static_cast<int16_t>(108 + i), colour, back_buffer);
    }
    draw_insets();
    wait_retrace();
    copy_frame(back_buffer, vga_screen);
    delay(40);
  }
  delay(400);
}

}  // namespace

void rotate_molecule(int16_t angle_x, int16_t angle_z, int16_t angle_y) {
  // Every frame turns the model afresh from its base pose; each step keeps
  // whole coordinates, and the next step starts from the truncated values.
  for (int i = 0; i < OCTAHEDRON_ATOMS; ++i) {
    const Point3& b = molecule_base[i];
    Point3& r = molecule_rotated[i];
    const TrigEntry& ax = trig_table[angle_x];
    r.x = b.x;
    r.y = trunc16(b.y * ax.cos - b.z * ax.sin);
    r.z = trunc16(b.y * ax.sin + b.z * ax.cos);
    if (angle_z > 0) {
      const TrigEntry& az = trig_table[angle_z];
      const Point3 s = r;
      r.x = trunc16(s.x * az.cos - s.y * az.sin);
      r.y = trunc16(s.x * az.sin + s.y * az.cos);
    }
    if (angle_y > 0) {
      const TrigEntry& ay = trig_table[angle_y];
      const Point3 s = r;
      r.x = trunc16(s.x * ay.cos + s.z * ay.sin);
      r.z = trunc16(s.z * ay.cos - s.x * ay.sin);
    }
  }
}

void render_molecule() {
  sort_by_depth();
  project_atoms();
  shift_atom_screen(ATOM_CENTRE);
  draw_bonds();
  shift_atom_screen(-ATOM_CENTRE);
  // Bonds are not sorted: they always lie under the atoms.
  draw_atoms();
  draw_insets();
}

void draw_atom_sprite(int16_t x, int16_t y, int16_t width, int16_t height, const uint8_t* bitmap,
                      uint8_t colour_offset) {
  for (int16_t i = 0; i < width; ++i) {
    for (int16_t j = 0; j < height; ++j) {
      const uint8_t v = bitmap[j * width + i];
      if (v != 0) {
        put_pixel(static_cast<int16_t>(x + i), static_cast<int16_t>(y + j),
                  static_cast<uint8_t>((v + colour_offset) & 0xFF), back_buffer);
      }
    }
  }
}

void fly_atom_step() {
  if (in_flight == 0) {
    return;
  }
  if (flight_wait < FLIGHT_WAIT_FRAMES) {
    ++flight_wait;
    return;
  }
  seventh_visible = true;
  ScreenPoint& atom = atom_screen[CENTRE_ATOM];
  atom.x = static_cast<int16_t>(atom.x + 1);
  atom.y = static_cast<int16_t>(FLIGHT_Y + wobble_offset[wobble_phase]);
  wobble_phase = static_cast<int16_t>(wobble_phase + 1);
  if (wobble_phase == WOBBLE_PHASES) {
    wobble_phase = 0;
  }
  if (atom.x == FLIGHT_END_X) {
    atom.y = FLIGHT_Y;
    closing_cross();
    seventh_bonded = true;
    in_flight = 0;
  }
}

void wipe_to_middle() {
  for (int16_t i = 0; i < WIPE_ROWS; ++i) {
    for (int16_t x = 0; x < SCREEN_WIDTH; ++x) {
      put_pixel(x, i, 0, vga_screen);
      put_pixel(x, static_cast<int16_t>(SCREEN_HEIGHT - 1 - i), 0, vga_screen);
    }
    delay(3);
  }
}

void chemistry_start() {
  seed_random();
  clear_frame(back_buffer);
  clear_frame(vga_screen);
  program_scene_palette();
  seventh_bonded = false;
  seventh_visible = false;
  for (int i = 0; i < ATOMS; ++i) {
    molecule_base[i] = MOLECULE_LAYOUT[i];
  }
  atom_screen[CENTRE_ATOM] = {FLIGHT_START_X, FLIGHT_Y};
  for (int i = 0; i < ATOMS; ++i) {
    molecule_rotated[i] = molecule_base[i];
  }
}

void chemistry_scene() {
  chemistry_start();
  // Main sweeps, until the seventh atom has arrived; the sweep of its
  // arrival plays to its end.
  while (in_flight != 0) {
    const int16_t mode = random_below(3);
    for (int16_t angle = SWEEP_FIRST_ANGLE; angle <= SWEEP_LAST_ANGLE;
         angle = static_cast<int16_t>(angle + SWEEP_ANGLE_STEP)) {
      clear_frame(back_buffer);
      fly_atom_step();
      molecule_frame(mode, angle);
    }
  }
  // Closing sweeps clear after each frame, so the first is drawn over the
  // last frame of the main sweeps.
  for (int sweep = 0; sweep < CLOSING_SWEEPS; ++sweep) {
    const int16_t mode = random_below(3);
    for (int16_t angle = SWEEP_FIRST_ANGLE; angle <= SWEEP_LAST_ANGLE;
         angle = static_cast<int16_t>(angle + SWEEP_ANGLE_STEP)) {
      molecule_frame(mode, angle);
      clear_frame(back_buffer);
    }
  }
  wipe_to_middle();
  clear_frame(vga_screen);
  // Back to the palette the Intro's last fade saved.
  restore_palette();
}

void chemistry_load_state() {
  reset_state();
}

Point3* chemistry_molecule_rotated() {
  return molecule_rotated;
}

ScreenPoint* chemistry_atom_screen() {
  return atom_screen;
}

const uint8_t* chemistry_draw_order() {
  return draw_order;
}

bool& chemistry_seventh_visible() {
  return seventh_visible;
}

bool& chemistry_seventh_bonded() {
  return seventh_bonded;
}

const int16_t& chemistry_flight_wait() {
  return flight_wait;
}

const int16_t& chemistry_in_flight() {
  return in_flight;
}

const int16_t& chemistry_wobble_phase() {
  return wobble_phase;
}
