// SPDX-License-Identifier: MIT
// Inside the OS unit: what the parts of its Windows side share (the
// descriptors over the system's handles, the folders held by name, errno
// from the system's errors, the strings' two encodings, the interrupt).
#pragma once
#include <windows.h>

#include <cerrno>
#include <string>

namespace os::win {

// errno for the system error `error`.
int errno_of(DWORD error);

// Sets errno from the last system error; returns `result` for chaining.
template <typename T>
T failed(T result) {
  errno = errno_of(::GetLastError());
  return result;
}

// UTF-8 (the programs' strings) as the system's UTF-16.
std::wstring wide(const std::string& text);
// UTF-16 as UTF-8.
std::string narrow(const std::wstring& text);

// The system's handle under descriptor `fd`; INVALID_HANDLE_VALUE for none.
HANDLE handle_of(int fd);
// A descriptor over `h` (which it takes over), in binary mode; -1 and `h`
// closed on failure.
int descriptor_of(HANDLE h, int flags);

// Records `path` as the name of the folder held as `fd`: Windows makes
// files in a folder by its name, which the hold keeps from being moved or
// removed.
void remember_folder(int fd, const std::wstring& path);
// The name of the folder held as `fd`; empty when `fd` holds none.
std::wstring folder_path(int fd);
// `name` in the held `folder`; empty when `folder` holds none.
std::wstring in_folder(int folder, const std::string& name);

// Sets interrupted(), as Ctrl+C does.
void mark_interrupted();

}  // namespace os::win
