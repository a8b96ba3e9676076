// SPDX-License-Identifier: MIT
// Moments of the show as users write them on a command line: plain
// seconds from power-on ("95.5") or seconds after a scene's start
// ("geography+12.5"; "geography" alone is its start).
#pragma once
#include <cstdint>
#include <string>

namespace player {

// A moment as given, not yet placed in a run.
struct TimeArg {
  std::string scene;  // as written (compare case-insensitively); empty: from power-on
  uint64_t offset_ns = 0;
  std::string text;  // as written, for messages
};

// Plain decimal seconds ("12", "12.5", ".5"), at most 1e9, as nanoseconds
// rounded to the nearest one. False for anything else ("+5", "1e2", "0x10", "nan").
bool parse_seconds(const std::string& text, uint64_t& ns);

// Parses "SECONDS", "SCENE" or "SCENE+SECONDS", a scene name being letters,
// digits and '_' starting with a letter. False when the text is none of
// them; `error` then says why in a few words.
bool parse_time_arg(const std::string& text, TimeArg& arg, std::string& error);

// How a time is written, for messages.
constexpr const char* TIME_FORMS = "seconds as 95.5, or a scene and seconds as geography+12.5";

}  // namespace player
