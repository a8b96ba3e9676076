// SPDX-License-Identifier: MIT
// Readers for the picture sources: palette tables, text art and shape lists.
#include "sources.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace assets {

// Turns palette, text-art and shape-list files into a colour table, rows of text and painted
// pixels. Each reader loads its file whole, cuts it into lines and then words, and works from top
// to bottom, so a later palette line replaces an earlier entry and a later shape paints over an
// earlier one. The palette has to be read before shapes are painted, because colour_of resolves
// names through the table it fills. Input that a check rejects goes to fail, which exits with
// status 1, so the code after a check relies on the value without an error path.
void fail(const std::string& message) {
  std::fprintf(stderr, "make_assets: %s\n", message.c_str());
  std::exit(1);
}

namespace {

// The whole file as text; ends the tool with a message when it cannot be read.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of `text`, without their line ends (LF or CR LF).
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  // A line end at the very end of the text gives no extra empty line, while blank lines in between
  // are kept as empty strings.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Splits a command line into words, dropping a ";" comment.
std::vector<std::string> words_of(const std::string& line) {
  // Without a ";" find gives npos, and substr then takes the whole line.
  const std::string body = line.substr(0, line.find(';'));
  std::vector<std::string> out;
  std::istringstream in(body);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// `w` as a whole number; ends the tool naming `where` when it is not one.
int number(const std::string& w, const std::string& where) {
  char* end = nullptr;
  const long v = std::strtol(w.c_str(), &end, 10);
  // The first test catches a word with no digits at all, the second one with something left over,
  // such as "12x".
  if (end == w.c_str() || *end != '\0') fail("not a number: '" + w + "' in " + where);
  return static_cast<int>(v);
}

// `w` as a real number; ends the tool naming `where` when it is not one.
double real(const std::string& w, const std::string& where) {
  char* end = nullptr;
  const double v = std::strtod(w.c_str(), &end);
  if (end == w.c_str() || *end != '\0') fail("not a number: '" + w + "' in " + where);
  return v;
}

// `w` as a 6-bit colour component, 0..63.
uint8_t component(const std::string& w, const std::string& where) {
  const int v = number(w, where);
  // Checked before the narrowing cast, which would otherwise turn 256 into a valid-looking 0.
  if (v < 0 || v > 63) fail("colour component out of 0..63: " + w + " in " + where);
  return static_cast<uint8_t>(v);
}

}  // namespace

PaletteTable read_palette(const std::string& path) {
  PaletteTable t;
  for (const std::string& line : lines_of(read_whole(path))) {
    const std::vector<std::string> w = words_of(line);
    if (w.empty()) continue;
    // A "set" or "ramp" with too few words matches neither branch and ends in the unknown-line
    // failure below.
    if (w[0] == "set" && w.size() >= 5) {
      const int i = number(w[1], path);
      if (i < 0 || i > 255) fail("entry out of range in " + path);
      t.colours[static_cast<size_t>(i)] = {component(w[2], path), component(w[3], path),
                                           component(w[4], path)};
      if (w.size() >= 6) t.names[w[5]] = i;
    } else if (w[0] == "ramp" && w.size() >= 9) {
      const int i = number(w[1], path);
      const int j = number(w[2], path);
      if (i < 0 || j > 255 || j < i) fail("bad ramp in " + path);
      const int c0[3] = {component(w[3], path), component(w[4], path), component(w[5], path)};
      const int c1[3] = {component(w[6], path), component(w[7], path), component(w[8], path)};
      for (int k = i; k <= j; ++k) {
        const int span = j - i;
        const int num = k - i;
        uint8_t c[3];
        // Adding span / 2 before the division rounds to nearest. From 0 to 63 over entries 10..14
        // the span is 4, so entry 11 gets (0 * 3 + 63 * 1 + 2) / 4 = 16. A ramp of a single entry
        // has span 0 and takes the first colour, which avoids dividing by zero.
        for (int m = 0; m < 3; ++m) {
          // Rounded blend: the ends land exactly on the given colours.
          c[m] = static_cast<uint8_t>(
              span == 0 ? c0[m] : (c0[m] * (span - num) + c1[m] * num + span / 2) / span);
        }
        t.colours[static_cast<size_t>(k)] = {c[0], c[1], c[2]};
      }
      if (w.size() >= 10) t.names[w[9]] = i;
    } else {
      fail("unknown palette line '" + line + "' in " + path);
    }
  }
  return t;
}

std::vector<std::string> read_text_art(const std::string& path) {
  std::vector<std::string> rows;
  for (const std::string& line : lines_of(read_whole(path))) {
    // Only a ";" in the first column makes a comment; further along it is a pixel character. Empty
    // lines take up no row, so a clear row has to be written with dots.
    if (line.empty() || line[0] == ';') continue;
    rows.push_back(line);
  }
  return rows;
}

int colour_of(const std::string& word, const PaletteTable& pal) {
  // A leading digit decides for a number, so a palette name that starts with a digit cannot be
  // looked up here.
  if (!word.empty() && (word[0] >= '0' && word[0] <= '9')) {
    const int v = number(word, "colour");
    if (v > 255) fail("colour out of range: " + word);
    return v;
  }
  const size_t plus = word.find('+');
  const std::string name = word.substr(0, plus);
  const auto it = pal.names.find(name);
  if (it == pal.names.end()) fail("unknown colour name: " + word);
  int v = it->second;
  // With "sky" at entry 16, "sky+3" gives 19.
  if (plus != std::string::npos) v += number(word.substr(plus + 1), "colour " + word);
  if (v > 255) fail("colour out of range: " + word);
  return v;
}

namespace {

// Paints a text-art file at (x, y): lines "key CHAR COLOUR" give each
// character its colour, the other lines are rows of pixels, "." clear.
// Used by paint_shapes' "art" command.
void paint_art(Image& img, const std::string& path, int x, int y, const PaletteTable& pal) {
  // Filled while the rows are painted, so a key line must stand above the first row that uses its
  // character.
  std::map<char, int> key;
  int row = 0;
  for (const std::string& line : read_text_art(path)) {
    if (line.rfind("key ", 0) == 0) {
      const std::vector<std::string> w = words_of(line);
      // ";" cannot be a key character: words_of cuts the line there, which leaves too few words.
      if (w.size() < 3 || w[1].size() != 1) fail("bad key line '" + line + "' in " + path);
      key[w[1][0]] = colour_of(w[2], pal);
      // Key lines do not advance the row, so they may stand between rows without leaving a gap.
      continue;
    }
    for (size_t k = 0; k < line.size(); ++k) {
      if (line[k] == '.') continue;
      const auto it = key.find(line[k]);
      if (it == key.end()) fail(std::string("no key for '") + line[k] + "' in " + path);
      img.put(x + static_cast<int>(k), y + row, static_cast<uint8_t>(it->second));
    }
    ++row;
  }
}

}  // namespace

void paint_shapes(Image& img, const std::string& path, const PaletteTable& pal, int dx, int dy) {
  // Join continuation lines first.
  std::vector<std::string> commands;
  for (const std::string& line : lines_of(read_whole(path))) {
    // Dropping blank and comment lines here guarantees that every joined command has a first word,
    // which w[0] below relies on.
    if (words_of(line).empty()) continue;
    // An indented line with no command before it starts a command of its own.
    if ((line[0] == ' ' || line[0] == '\t') && !commands.empty()) {
      commands.back() += " " + line;
    } else {
      commands.push_back(line);
    }
  }
  int only = -1;  // when set, shapes paint only over pixels of this colour
  for (const std::string& cmd : commands) {
    const std::vector<std::string> w = words_of(cmd);
    const std::string& op = w[0];
    if (op == "only") {
      if (w.size() < 2) fail("'only' needs a colour or 'any' in " + path);
      // -1 lies outside the 0..255 of pixel values, so it can stand for no restriction.
      only = w[1] == "any" ? -1 : colour_of(w[1], pal);
      continue;
    }
    // The picture as it was before this command, copied only when a restriction is in force, since
    // the copy is needed just for the restore at the end of the loop.
    const Image before = only >= 0 ? img : Image();
    // Counts the command word too: need(6) means the command and five values.
    auto need = [&](size_t n) {
      if (w.size() < n) fail("too few values in '" + cmd + "' in " + path);
    };
    auto points_from = [&](size_t first) {
      std::vector<Point> pts;
      for (size_t i = first; i < w.size(); ++i) {
        const size_t comma = w[i].find(',');
        if (comma == std::string::npos) fail("expected x,y: '" + w[i] + "' in " + path);
        pts.push_back(
            {real(w[i].substr(0, comma), path) + dx, real(w[i].substr(comma + 1), path) + dy});
      }
      return pts;
    };
    need(2);
    // For "art" the second word is a file name, which colour_of would reject as an unknown colour.
    const auto c = op == "art" ? uint8_t{0} : static_cast<uint8_t>(colour_of(w[1], pal));
    if (op == "fill") {
      // Covers the whole picture whatever dx and dy are; the corners are inclusive, hence the - 1.
      fill_rect(img, 0, 0, img.width - 1, img.height - 1, c);
    } else if (op == "rect") {
      need(6);
      fill_rect(img, number(w[2], path) + dx, number(w[3], path) + dy, number(w[4], path) + dx,
                number(w[5], path) + dy, c);
    } else if (op == "ramp") {
      need(7);
      vertical_ramp(img, number(w[3], path) + dx, number(w[4], path) + dy, number(w[5], path) + dx,
                    number(w[6], path) + dy, c, colour_of(w[2], pal));
    } else if (op == "ellipse") {
      need(6);
      // Only the centre is shifted by dx and dy; the radii are lengths and stay as given.
      fill_ellipse(img, real(w[2], path) + dx, real(w[3], path) + dy, real(w[4], path),
                   real(w[5], path), c);
    } else if (op == "poly") {
      fill_polygon(img, points_from(2), c);
    } else if (op == "line") {
      draw_polyline(img, points_from(2), c);
    } else if (op == "rough" || op == "river") {
      need(5);
      const double amount = real(w[2], path);
      const int levels = number(w[3], path);
      const auto seed = static_cast<uint32_t>(number(w[4], path));
      const bool closed = op == "rough";
      const std::vector<Point> pts = roughen(points_from(5), amount, levels, seed, closed);
      if (closed) {
        fill_polygon(img, pts, c);
      } else {
        draw_polyline(img, pts, c);
      }
    } else if (op == "art") {
      need(4);
      // The art file is looked for beside the shape list: "a/b/list.txt" gives "a/b/". Without a
      // slash npos + 1 wraps to 0 and the folder is empty.
      const std::string folder = path.substr(0, path.find_last_of('/') + 1);
      paint_art(img, folder + w[1], number(w[2], path) + dx, number(w[3], path) + dy, pal);
    } else {
      fail("unknown shape '" + op + "' in " + path);
    }
    if (only >= 0) {
      // Shapes paint freely and are masked afterwards: with "only 7" a pixel that was 3 gets its 3
      // back, and one that was 7 keeps what the command painted.
      for (size_t i = 0; i < img.pixels.size(); ++i)
        if (before.pixels[i] != only) img.pixels[i] = before.pixels[i];
    }
  }
}

}  // namespace assets
