// SPDX-License-Identifier: MIT
// The Windows side of the OS unit: descriptors. They are the C runtime's
// over the system's handles, so stdio works on them; a held folder is
// known by its name too, and a scratch file is removed when closed.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "os/os.h"
#include "os/windows_common.h"

namespace os {

namespace {

// The folders held by open_folder, by descriptor, and their names.
std::map<int, std::wstring>& held_folders() {
  static std::map<int, std::wstring> folders;
  return folders;
}
std::mutex& held_folders_lock() {
  static std::mutex lock;
  return lock;
}

// Scratch files by descriptor: removed when closed. (Removed on close by
// the system itself, a file would have to be open for deletion, which a
// child opening it by name through the C runtime does not share.)
std::map<int, std::wstring>& scratch_files() {
  static std::map<int, std::wstring> files;
  return files;
}

}  // namespace

namespace win {

// errno for the last system error.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    default:
      return EIO;
  }
}

// UTF-8 (the programs' strings) as the system's UTF-16.
std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// UTF-16 as UTF-8.
std::string narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

HANDLE handle_of(int fd) {
  return fd >= 0 ? reinterpret_cast<HANDLE>(::_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
}

// A descriptor over `h` (which it takes over), in binary mode; -1 and `h`
// closed on failure.
int descriptor_of(HANDLE h, int flags) {
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return -1;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd < 0) {
    ::CloseHandle(h);
    errno = EMFILE;
    return -1;
  }
  ::_setmode(fd, _O_BINARY);
  return fd;
}

void remember_folder(int fd, const std::wstring& path) {
  const std::lock_guard<std::mutex> guard(held_folders_lock());
  held_folders()[fd] = path;
}

std::wstring folder_path(int fd) {
  const std::lock_guard<std::mutex> guard(held_folders_lock());
  const auto it = held_folders().find(fd);
  return it != held_folders().end() ? it->second : std::wstring();
}

// `name` in the held `folder`.
std::wstring in_folder(int folder, const std::string& name) {
  const std::wstring dir = folder_path(folder);
  return dir.empty() ? std::wstring() : dir + L"\\" + wide(name);
}

}  // namespace win

using win::descriptor_of;
using win::errno_of;
using win::failed;
using win::folder_path;
using win::handle_of;

// --- Descriptors ---

void close(int& fd) {
  if (fd >= 0) {
    std::wstring scratch;
    {
      const std::lock_guard<std::mutex> guard(held_folders_lock());
      held_folders().erase(fd);
      const auto it = scratch_files().find(fd);
      if (it != scratch_files().end()) {
        scratch = it->second;
        scratch_files().erase(it);
      }
    }
    ::_close(fd);
    if (!scratch.empty()) ::DeleteFileW(scratch.c_str());
  }
  fd = -1;
}

int duplicate(int fd) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (fd < 0 || !::DuplicateHandle(::GetCurrentProcess(), handle_of(fd), ::GetCurrentProcess(),
                                   &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return failed(-1);
  }
  const int dup = descriptor_of(copy, 0);
  const std::wstring folder = folder_path(fd);
  if (dup >= 0 && !folder.empty()) win::remember_folder(dup, folder);
  return dup;
}

std::FILE* open_stream(int fd, const char* mode) {
  std::FILE* f = fd >= 0 ? ::_fdopen(fd, mode) : nullptr;
  if (f == nullptr) close(fd);
  return f;
}

long read(int fd, void* bytes, size_t n) {
  DWORD got = 0;
  if (::ReadFile(handle_of(fd), bytes, static_cast<DWORD>(std::min<size_t>(n, 1u << 30)), &got,
                 nullptr)) {
    return static_cast<long>(got);
  }
  // The writer closed its end: the end of what comes.
  if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
  return failed(-1L);
}

long read_at(int fd, void* bytes, size_t n, uint64_t offset) {
  HANDLE h = handle_of(fd);
  // A read at an offset moves a file's position on Windows: it is put back.
  LARGE_INTEGER zero{};
  LARGE_INTEGER was{};
  if (!::SetFilePointerEx(h, zero, &was, FILE_CURRENT)) return failed(-1L);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const bool ok =
      ::ReadFile(h, bytes, static_cast<DWORD>(std::min<size_t>(n, 1u << 30)), &got, &at) != 0;
  const DWORD error = ::GetLastError();
  ::SetFilePointerEx(h, was, nullptr, FILE_BEGIN);
  if (ok || error == ERROR_HANDLE_EOF) return ok ? static_cast<long>(got) : 0;
  errno = errno_of(error);
  return -1;
}

int64_t file_size(int fd) {
  LARGE_INTEGER size{};
  return ::GetFileSizeEx(handle_of(fd), &size) ? size.QuadPart : failed<int64_t>(-1);
}

bool write_all(int fd, const void* bytes, size_t n) {
  HANDLE h = handle_of(fd);
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    DWORD done = 0;
    if (!::WriteFile(h, p, static_cast<DWORD>(std::min<size_t>(n, 1u << 30)), &done, nullptr))
      return failed(false);
    if (done == 0) return failed(false);
    p += done;
    n -= done;
  }
  return true;
}

int scratch_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t file[MAX_PATH + 1];
  if (::GetTempPathW(MAX_PATH + 1, folder) == 0 ||
      ::GetTempFileNameW(folder, L"lpx", 0, file) == 0) {
    return failed(-1);
  }
  // Shared with the children it is handed to (by handle or by name), and
  // removed when closed.
  HANDLE h = ::CreateFileW(file, GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  const int fd = descriptor_of(h, 0);
  if (fd < 0) {
    const int why = h == INVALID_HANDLE_VALUE ? errno_of(::GetLastError()) : errno;
    ::DeleteFileW(file);
    errno = why;
    return -1;
  }
  const std::lock_guard<std::mutex> guard(held_folders_lock());
  scratch_files()[fd] = file;
  return fd;
}

}  // namespace os
