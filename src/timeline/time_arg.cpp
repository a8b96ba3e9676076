// SPDX-License-Identifier: MIT
// Time arguments: exact decimal parsing, no locale and no strtod, so that
// only what a person means as seconds is taken.
#include "timeline/time_arg.h"

namespace player {

namespace {

// Turns a command-line time into a scene name and a nanosecond offset, using integer arithmetic
// alone. parse_time_arg goes by the first character: a digit or a point sends the whole text to
// parse_seconds; otherwise the text is split at its first plus sign and only the tail is parsed as
// seconds.
constexpr uint64_t NS_PER_S = 1000000000;
constexpr uint64_t MAX_SECONDS = 1000000000;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool parse_seconds(const std::string& text, uint64_t& ns) {
  size_t i = 0;
  uint64_t whole = 0;
  bool digits = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checked after each digit, before the next multiplication, so whole cannot wrap however long
    // the text is.
    if (whole > MAX_SECONDS) return false;
    digits = true;
  }
  uint64_t fraction = 0;  // nanoseconds
  if (i < text.size() && text[i] == '.') {
    uint64_t unit = NS_PER_S;
    bool round_up = false;
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      const uint64_t d = static_cast<uint64_t>(text[i] - '0');
      if (unit > 1) {
        unit /= 10;
        fraction += d * unit;
      } else if (unit == 1) {
        round_up = d >= 5;  // the first digit past nanoseconds rounds
        unit = 0;
      }
      digits = true;
    }
    // May reach a full second: "0.9999999995" gives 999999999 + 1, which the sum below carries
    // into the seconds.
    if (round_up) ++fraction;
  }
  // Refuses "" and "." for want of a digit and "1e2" for what follows the number; "12." passes.
  if (!digits || i != text.size()) return false;
  ns = whole * NS_PER_S + fraction;
  return ns <= MAX_SECONDS * NS_PER_S;
}

bool parse_time_arg(const std::string& text, TimeArg& arg, std::string& error) {
  arg = TimeArg{};
  arg.text = text;
  if (!text.empty() && (is_digit(text[0]) || text[0] == '.')) {
    if (parse_seconds(text, arg.offset_ns)) return true;
    error = "'" + text + "' is not a time: " + TIME_FORMS;
    return false;
  }
  const size_t plus = text.find('+');
  arg.scene = text.substr(0, plus);
  bool name_ok = !arg.scene.empty() && is_letter(arg.scene[0]);
  for (char c : arg.scene) name_ok = name_ok && (is_letter(c) || is_digit(c) || c == '_');
  if (!name_ok ||
      (plus != std::string::npos && !parse_seconds(text.substr(plus + 1), arg.offset_ns))) {
    error = "'" + text + "' is not a time: " + TIME_FORMS;
    return false;
  }
  return true;
}

}  // namespace player
