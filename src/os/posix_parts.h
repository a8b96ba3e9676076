// SPDX-License-Identifier: MIT
// Inside the OS unit: what its POSIX side (posix.cpp) takes from the Linux
// implementation (linux.cpp) or the portable one (portable.cpp), the calls
// where Linux offers more than POSIX does.
#pragma once
#include <string>

namespace os::posix {

// The flags a held folder is opened with (O_PATH where there is one).
int folder_open_flags();
// A new file without a name in the held `folder` (O_TMPFILE), or -1 where
// the file system or the system cannot make one.
int unnamed_temp(int folder);
// Gives the unnamed file `fd` the name `name` in `folder`; false with
// errno set (EEXIST when the name is taken).
bool link_unnamed(int fd, int folder, const std::string& name);
// A pipe whose ends children do not inherit; false on failure.
bool plain_pipe(int fds[2]);
// Gives the pipe's write end `fd` room for a few frames where the system allows.
void widen_pipe(int fd);
// The running program's file as the system tells it; empty where it does not.
std::string system_program_path();
// The name by which a child opens descriptor `child_fd` that is the folder
// or file reached by `path`.
std::string descriptor_name(int child_fd, bool folder, const std::string& path);

}  // namespace os::posix
