// SPDX-License-Identifier: MIT
// A message that ends the window program, where the user sees it.
#pragma once
#include <string>

namespace window {

// Prints "lumapraxis: LINE" on standard error and, where standard error
// goes nowhere (a Windows program started from the desktop or the Start
// menu), shows LINE in a message box too.
void say_fatal(const std::string& line);

}  // namespace window
