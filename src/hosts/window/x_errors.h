// SPDX-License-Identifier: MIT
// The X errors the window lives with. SDL wakes its event wait from another
// thread (each SDL_PushEvent of the machine's thread) with an X event sent
// to the window over a second connection of its own; the X server may take
// that request only after the window is gone, when the show closes, and
// Xlib's default handler then ends the program with status 1 at SDL_Quit
// ("BadWindow (X_SendEvent)"). Such a wake-up has nothing left to wake.
#pragma once

namespace window {

// Makes a BadWindow error of an X_SendEvent request harmless, leaving every
// other X error to the handler before; once, before SDL opens its displays
// (SDL keeps the handler it finds and puts it back). Does nothing in a
// build without Xlib.
void tolerate_late_wakeups();

}  // namespace window
