// SPDX-License-Identifier: MIT
// Setting the environment of the test process, on POSIX and on Windows
// (whose C library has no setenv).
#pragma once
#include <cstdlib>

namespace lp_test {

// Sets the environment variable `name` to `value`.
inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

// Removes the environment variable `name`.
inline void unset_env(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

}  // namespace lp_test
