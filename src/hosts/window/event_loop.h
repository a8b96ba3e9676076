// SPDX-License-Identifier: MIT
// The window's thread: it pumps the window's events and presents each new
// picture.
#pragma once
#include "hosts/window/handoff.h"
#include "hosts/window/renderer.h"

namespace window {

// Shows pictures until the program ends or the window is closed; on a close
// it tells the machine's thread through `link`.
void event_loop(Screen& screen, Link& link);

}  // namespace window
