// SPDX-License-Identifier: MIT
// The window's X error handler (x_errors.h).
#include "hosts/window/x_errors.h"

#if LP_WINDOW_X11
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace window {

#if LP_WINDOW_X11
namespace {

XErrorHandler previous = nullptr;
bool installed = false;

int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return previous != nullptr ? previous(display, error) : 0;
}

}  // namespace

void tolerate_late_wakeups() {
  // A second call must stop here: XSetErrorHandler would hand back on_x_error itself as
  // `previous`, and the handler would then call itself without end on the first error it passes
  // on.
  if (installed) return;
  installed = true;
  previous = XSetErrorHandler(on_x_error);
}
#else
void tolerate_late_wakeups() {}
#endif

}  // namespace window
