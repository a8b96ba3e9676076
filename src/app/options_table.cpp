// SPDX-License-Identifier: MIT
// The option table read with getopt_long; every message is ours (opterr off).
#include "app/options_table.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace app {

namespace {

constexpr size_t HELP_COLUMN = 23;  // where the help text starts

// The name of the option argv[at] spells ("--dump" of "--dump=x").
std::string written_name(const char* arg) {
  const char* eq = std::strchr(arg, '=');
  return eq != nullptr ? std::string(arg, static_cast<size_t>(eq - arg)) : std::string(arg);
}

std::string shown_name(const OptionWords& words) {
  return std::string("--") + words.name;
}

// The names of a `needs` rule ("video shot"), in order.
std::vector<std::string> needed_names(const char* needs) {
  std::vector<std::string> names;
  const std::string text = needs;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(' ', start), text.size());
    names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The options of a `needs` rule as a user reads them: "--video or --shot".
std::string needed_words(const char* needs) {
  std::string words;
  for (const std::string& name : needed_names(needs))
    words += (words.empty() ? "--" : " or --") + name;
  return words;
}

// False with `error` when an option was given without any option it needs.
bool needs_met(std::span<const OptionWords> options, const std::vector<bool>& seen,
               std::string& error) {
  for (size_t i = 0; i < options.size(); ++i) {
    if (!seen[i] || options[i].needs == nullptr) continue;
    bool met = false;
    for (const std::string& name : needed_names(options[i].needs))
      for (size_t k = 0; k < options.size(); ++k) met = met || (seen[k] && options[k].name == name);
    if (met) continue;
    const std::string wanted = needed_words(options[i].needs);
    error = shown_name(options[i]) + " needs " + wanted + ": it has no effect without " +
            (wanted.find(" or ") == std::string::npos ? "it" : "them");
    return false;
  }
  return true;
}

// `words` as a list: "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i)
    out += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
  return out;
}

// `text` broken into lines of at most `width` columns at its spaces.
std::string wrapped(const std::string& text, size_t width) {
  std::string out, line;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(' ', start), text.size());
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + '\n';
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return out + line + '\n';
}

}  // namespace

bool parse_whole(const char* text, uint64_t max, uint64_t& value) {
  // Digits only: strtoull alone would take a sign, blanks and hex.
  if (text == nullptr || *text == '\0' || std::strspn(text, "0123456789") != std::strlen(text))
    return false;
  errno = 0;
  const unsigned long long v = std::strtoull(text, nullptr, 10);
  if (errno != 0 || v > max) return false;
  value = v;
  return true;
}

bool parse_fraction(const std::string& text, uint64_t part_max, uint64_t& num_out,
                    uint64_t& den_out) {
  uint64_t num = 0, den = 1;
  size_t i = 0;
  auto digits = [&](uint64_t& value, uint64_t* scale) {
    const size_t start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + static_cast<uint64_t>(text[i] - '0');
      if (scale != nullptr) *scale *= 10;
      if (value > part_max || (scale != nullptr && *scale > part_max)) return false;
    }
    return i > start;
  };
  if (!digits(num, nullptr)) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits(num, &den)) return false;
  } else if (i < text.size() && text[i] == '/') {
    ++i;
    den = 0;
    if (!digits(den, nullptr)) return false;
  }
  if (i != text.size() || num == 0 || den == 0) return false;
  const uint64_t g = std::gcd(num, den);
  num_out = num / g;
  den_out = den / g;
  return true;
}

bool parse_command_line(int argc, char** argv, std::span<const OptionWords> options,
                        const std::function<bool(size_t i, const char* value)>& take,
                        std::string& error) {
  // Short options are told apart from long ones by values past 255.
  constexpr int LONG_BASE = 256;
  std::vector<option> longs;
  std::string shorts = "+:";  // stop at the first operand; ':' for a missing value
  for (size_t i = 0; i < options.size(); ++i) {
    const bool has_value = options[i].value != nullptr;
    longs.push_back(option{options[i].name, has_value ? required_argument : no_argument, nullptr,
                           LONG_BASE + static_cast<int>(i)});
    if (options[i].letter != 0) {
      shorts += options[i].letter;
      if (has_value) shorts += ':';
    }
  }
  longs.push_back(option{nullptr, 0, nullptr, 0});

  std::vector<bool> seen(options.size(), false);
  opterr = 0;
  optind = 0;  // glibc: start afresh, as for a new argv
  for (;;) {
    int long_index = -1;
    // The argument the next option is read from (glibc reads the first at 0).
    const int at = optind > 0 ? optind : 1;
    const int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), &long_index);
    if (c == -1) break;
    const char* arg = argv[optind - 1];
    if (c == '?' || c == ':') {
      // Which option it was: optopt holds a short letter or a long option's value.
      size_t i = options.size();
      if (optopt >= LONG_BASE) i = static_cast<size_t>(optopt - LONG_BASE);
      for (size_t k = 0; k < options.size() && optopt > 0 && optopt < LONG_BASE; ++k)
        if (options[k].letter == optopt) i = k;
      if (c == ':' && i < options.size()) {
        error = shown_name(options[i]) + " " + options[i].mistake;
      } else if (i < options.size() && options[i].value == nullptr) {
        error = shown_name(options[i]) + " takes no value";
      } else if (optopt > 0 && optopt < LONG_BASE) {
        error = std::string("unknown option: -") + static_cast<char>(optopt);
      } else {
        const std::string name = written_name(arg);
        bool several = false;  // an abbreviation of more than one long name
        for (const OptionWords& s : options)
          several = several ||
                    (name.size() > 2 && shown_name(s).rfind(name, 0) == 0 && shown_name(s) != name);
        error = (several ? "ambiguous option: " : "unknown option: ") + name;
      }
      return false;
    }
    size_t i = 0;
    if (c >= LONG_BASE) {
      i = static_cast<size_t>(c - LONG_BASE);
    } else {
      while (i < options.size() && options[i].letter != c) ++i;
    }
    if (i >= options.size()) {
      error = std::string("unknown option: ") + arg;
      return false;
    }
    // The program's own options are not for users to abbreviate by chance.
    if (options[i].help == nullptr && c >= LONG_BASE &&
        written_name(argv[at]) != shown_name(options[i])) {
      error = "unknown option: " + written_name(argv[at]);
      return false;
    }
    if (options[i].once && seen[i]) {
      error = shown_name(options[i]) + " is given twice; a run writes one";
      return false;
    }
    seen[i] = true;
    if (!take(i, optarg)) {
      error = shown_name(options[i]) + " " + options[i].mistake;
      if (optarg != nullptr && *optarg != '\0') error += std::string(" (not '") + optarg + "')";
      return false;
    }
  }
  if (optind < argc) {
    error = std::string("unexpected argument: ") + argv[optind];
    return false;
  }
  return needs_met(options, seen, error);
}

std::string help_line(std::string left, const char* text) {
  left += left.size() < HELP_COLUMN ? std::string(HELP_COLUMN - left.size(), ' ') : "  ";
  for (const char* h = text; *h != '\0'; ++h) {
    left += *h;
    if (*h == '\n') left += std::string(HELP_COLUMN, ' ');
  }
  return left + '\n';
}

std::string option_help(std::span<const OptionWords> options) {
  std::string out;
  for (const OptionWords& s : options) {
    if (s.help == nullptr) continue;  // for the program itself, not its users
    std::string left = "  ";
    if (s.letter != 0) left += std::string("-") + s.letter + ", ";
    left += shown_name(s);
    if (s.value != nullptr) left += std::string(" ") + s.value;
    out += help_line(left, s.help);
  }
  return out;
}

std::string needs_help(std::span<const OptionWords> options) {
  // The options of each rule, the rules in the order the table first gives them.
  std::vector<std::pair<const char*, std::vector<std::string>>> rules;
  for (const OptionWords& s : options) {
    if (s.help == nullptr || s.needs == nullptr) continue;
    auto rule = std::find_if(rules.begin(), rules.end(),
                             [&](const auto& r) { return std::strcmp(r.first, s.needs) == 0; });
    if (rule == rules.end()) rule = rules.insert(rules.end(), {s.needs, {}});
    rule->second.push_back(shown_name(s));
  }
  if (rules.empty()) return "";
  std::vector<std::string> clauses;
  for (const auto& [needs, names] : rules)
    clauses.push_back(listed(names) + (names.size() == 1 ? " needs " : " need ") +
                      needed_words(needs));
  std::string text = "An option that only shapes an output needs that output: ";
  for (size_t i = 0; i < clauses.size(); ++i) text += (i == 0 ? "" : ", ") + clauses[i];
  return wrapped(text + "; given alone it is a mistake (status 64), not ignored.", 75);
}

std::string printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

void print_usage_error(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s (see %s --help)\n", program, printable(message).c_str(), program);
}

}  // namespace app
