// SPDX-License-Identifier: MIT
// Command lines read from one table of options: the table gives glibc's
// getopt_long its long options and the --help text its option lines, so an
// option is added in one place. Programs take what users type by habit:
// "--to intro+1", "--to=intro+1", a unique abbreviation of a long name,
// the short forms, and "--" to end the options.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace app {

// One option as written and as described.
struct OptionWords {
  const char* name;     // long name without the leading "--"
  char letter;          // short form ('q' for -q), or 0 for none
  const char* value;    // the value's name in the help ("FILE"), or nullptr: takes none
  const char* help;     // what it does ('\n' starts a continuation line); nullptr: not in --help
  const char* mistake;  // the usage error when its value is refused ("needs a file name")
  bool once = false;    // refused when given twice (an output: the first would be lost)
  // The options it shapes, one of which must be given too ("video shot");
  // nullptr: it stands alone.
  const char* needs = nullptr;
};

// An option and how it sets a program's settings: `set` stores the value
// (nullptr for an option without one) and returns false to refuse it.
template <class Settings>
struct Option {
  OptionWords words;
  bool (*set)(Settings& settings, const char* value);
};

// Reads argv[1..] against `options`, calling `take(i, value)` for each option
// in order (`i` its place in `options`). False with one line in `error` for
// an unknown or ambiguous option, a missing or refused value, a value given
// to an option that takes none, an option of `once` given twice, an option
// given without one it `needs`, or any argument that is not an option. An
// option without help (the program's own) is known by its whole name only.
bool parse_command_line(int argc, char** argv, std::span<const OptionWords> options,
                        const std::function<bool(size_t i, const char* value)>& take,
                        std::string& error);

// The option lines of a --help text: the option and its value, then its
// help from the 24th column on (on the same line when the option leaves room).
std::string option_help(std::span<const OptionWords> options);

// The --help paragraph naming the options that only shape another's output
// and the options each needs ("--fps and --jobs need --video, --size needs
// --video or --shot; ..."), from the table's `needs` rules, one line of it
// ending each at most 75 columns; empty when no shown option needs another.
std::string needs_help(std::span<const OptionWords> options);

// One line of a --help list: `left` (as "  -q, --quiet"), then `text` from
// the 24th column on (on the same line when `left` leaves room), each '\n'
// of it starting a continuation line there.
std::string help_line(std::string left, const char* text);

// `text` with its control characters written as \n, \t or \xNN, so a
// message that quotes what a user typed stays one line.
std::string printable(const std::string& text);

// Reads a whole decimal number of digits only (no sign, blank, point or
// hex) of at most `max`; false, leaving `value`, for anything else.
bool parse_whole(const char* text, uint64_t max, uint64_t& value);

// parse_whole into a 32-bit number.
inline bool parse_whole(const char* text, uint64_t max, uint32_t& value) {
  uint64_t v = 0;
  if (max > UINT32_MAX || !parse_whole(text, max, v)) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// Reads a number as a fraction in lowest terms: whole ("60"), decimal
// ("29.97") or a quotient ("30000/1001"), more than 0, each part of at most
// `part_max`; false, leaving `num` and `den`, for anything else.
bool parse_fraction(const std::string& text, uint64_t part_max, uint64_t& num, uint64_t& den);

// Prints a usage error as one line on standard error: "PROGRAM: MESSAGE (see PROGRAM --help)".
void print_usage_error(const char* program, const std::string& message);

// parse_command_line over a table of options setting `settings`.
template <class Settings, size_t N>
bool parse_options(int argc, char** argv, const Option<Settings> (&table)[N], Settings& settings,
                   std::string& error) {
  OptionWords options[N];
  for (size_t i = 0; i < N; ++i) options[i] = table[i].words;
  return parse_command_line(
      argc, argv, options,
      [&](size_t i, const char* value) { return table[i].set(settings, value); }, error);
}

// option_help over a table of options.
template <class Settings, size_t N>
std::string option_help(const Option<Settings> (&table)[N]) {
  OptionWords options[N];
  for (size_t i = 0; i < N; ++i) options[i] = table[i].words;
  return option_help(options);
}

// needs_help over a table of options.
template <class Settings, size_t N>
std::string needs_help(const Option<Settings> (&table)[N]) {
  OptionWords options[N];
  for (size_t i = 0; i < N; ++i) options[i] = table[i].words;
  return needs_help(options);
}

}  // namespace app
