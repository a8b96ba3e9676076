// SPDX-License-Identifier: MIT
// The Windows side of the OS unit: outputs written whole or not at all,
// and the checks before one is written. Temporaries have hidden names and
// are opened without sharing their deletion, so nobody removes one a live
// run holds; a lock beyond their end (LockFileEx) tells a later run one
// that a dead run left. A commit moves the file over its destination,
// replacing it (MoveFileExW).
#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <fcntl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "os/names.h"
#include "os/os.h"
#include "os/windows_common.h"

namespace os {

using win::descriptor_of;
using win::errno_of;
using win::failed;
using win::folder_path;
using win::handle_of;
using win::in_folder;
using win::narrow;
using win::wide;

namespace {

// The byte a run locks to say it is alive: far beyond any output's end, so
// the lock never stands in the way of the file's own reads and writes.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

// Holds the folder `path`: it cannot be renamed or removed meanwhile.
int hold_folder(const std::wstring& path) {
  wchar_t full[MAX_PATH * 4];
  const DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
  if (n == 0 || n >= MAX_PATH * 4) return failed(-1);
  HANDLE h = ::CreateFileW(full, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed(-1);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(h);
    errno = ENOTDIR;
    return -1;
  }
  const int fd = descriptor_of(h, _O_RDONLY);
  if (fd >= 0) win::remember_folder(fd, full);
  return fd;
}

// Opens a file for a temporary or a lock: read and write, shared for
// reading and writing (a child such as ffmpeg opens it by its name, as the
// C runtime does, without sharing deletion) but not for deletion, so nobody
// removes it while it is open.
HANDLE create_private(const std::wstring& path, DWORD attributes) {
  return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, attributes,
                       nullptr);
}

bool lock_alive(HANDLE h) {
  OVERLAPPED at{};
  at.OffsetHigh = LOCK_OFFSET_HIGH;
  return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// A descriptor over the new file `h`, locked as a live run's (which it
// takes over); -1 with errno set when `h` is none or cannot be locked.
int locked_descriptor(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return failed(-1);
  if (!lock_alive(h)) {
    const int why = errno_of(::GetLastError());
    ::CloseHandle(h);
    errno = why;
    return -1;
  }
  return descriptor_of(h, 0);
}

// True when the file `path` is locked by nobody: the run that made it is gone.
bool unheld(const std::wstring& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool free = lock_alive(h);
  ::CloseHandle(h);
  return free;
}

// Removes the folder `path` with the files it holds.
void remove_folder(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  HANDLE list = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (list != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") ::DeleteFileW((path + L"\\" + name).c_str());
    } while (::FindNextFileW(list, &found));
    ::FindClose(list);
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

namespace names {

bool random_bytes(uint8_t* bytes, size_t n) {
  return BCRYPT_SUCCESS(
      ::BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace names
// --- Outputs written whole or not at all ---

int open_folder(const std::filesystem::path& folder) {
  return hold_folder(folder.native());
}

int open_folder_in(int parent, const std::string& name) {
  const std::wstring path = in_folder(parent, name);
  if (path.empty()) {
    errno = EBADF;
    return -1;
  }
  return hold_folder(path);
}

bool create_temp(int folder, const std::string& target, TempFile& temp) {
  discard_temp(temp);
  temp.folder = duplicate(folder);
  temp.target = target;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (temp.folder >= 0) {
    temp.name = names::make_hidden(target, names::TEMP, [&](const std::string& name) {
      h = create_private(in_folder(temp.folder, name), FILE_ATTRIBUTE_NORMAL);
      if (h == INVALID_HANDLE_VALUE) return failed(false);
      return true;
    });
  }
  temp.fd = locked_descriptor(h);
  if (temp.folder < 0 || temp.fd < 0) return names::failing([&temp] { discard_temp(temp); });
  return true;
}

bool commit_temp(TempFile& temp) {
  if (temp.fd < 0) {
    errno = EBADF;
    return false;
  }
  HANDLE h = handle_of(temp.fd);
  // FlushFileBuffers reports what the disk refused after the writes went through.
  bool ok = ::FlushFileBuffers(h) != 0;
  int why = ok ? 0 : errno_of(::GetLastError());
  if (ok) {
    // Closed, then moved over the destination, replacing it. (A rename of
    // the open file would need it opened for deletion, which the C runtime
    // of a child opening it by name does not share.)
    const std::wstring from = in_folder(temp.folder, temp.name);
    const std::wstring to = in_folder(temp.folder, temp.target);
    close(temp.fd);
    ok = ::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    why = ok ? 0 : errno_of(::GetLastError());
  }
  if (ok) temp.name.clear();
  discard_temp(temp);
  errno = why;
  return ok;
}

void discard_temp(TempFile& temp) {
  // Closed first: the file is not shared for deletion while open.
  close(temp.fd);
  if (!temp.name.empty() && temp.folder >= 0)
    ::DeleteFileW(in_folder(temp.folder, temp.name).c_str());
  temp.name.clear();
  close(temp.folder);
}

void sweep_leftovers(int folder, const std::string& target) {
  const std::wstring dir = folder_path(folder);
  if (dir.empty()) return;
  WIN32_FIND_DATAW found{};
  HANDLE list = ::FindFirstFileW((dir + L"\\.*").c_str(), &found);
  if (list == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> seen;
  do {
    seen.push_back(narrow(found.cFileName));
  } while (::FindNextFileW(list, &found));
  ::FindClose(list);
  for (const std::string& name : seen) {
    const std::wstring path = dir + L"\\" + wide(name);
    if (names::is_hidden_name(name, target, names::TEMP)) {
      // A live run's temporary is locked, and not shared for deletion.
      if (unheld(path)) ::DeleteFileW(path.c_str());
    } else if (names::is_hidden_name(name, target, names::PARTS)) {
      if (unheld(path + L"\\lock")) remove_folder(path);
    }
  }
}

bool create_work_folder(int parent, const std::string& target, WorkFolder& work) {
  const bool named =
      names::name_work_folder(parent, target, work, [](int in, const std::string& name) {
        return ::CreateDirectoryW(in_folder(in, name).c_str(), nullptr) != 0 || failed(false);
      });
  if (!named) return false;
  // Locked as soon as it is made; until then it is not shared for
  // deletion, so no sweep takes the folder.
  HANDLE lock =
      create_private(in_folder(work.parent, work.name) + L"\\lock", FILE_ATTRIBUTE_NORMAL);
  work.lock = locked_descriptor(lock);
  if (work.lock < 0 || (work.folder = open_folder_in(work.parent, work.name)) < 0)
    return names::failing([&work] { remove_work_folder(work); });
  return true;
}

void remove_work_folder(WorkFolder& work) {
  close(work.lock);
  close(work.folder);
  if (!work.name.empty() && work.parent >= 0) remove_folder(in_folder(work.parent, work.name));
  work.name.clear();
  close(work.parent);
}

int open_in(int folder, const std::string& name) {
  HANDLE h = ::CreateFileW(in_folder(folder, name).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed(-1);
  return descriptor_of(h, _O_RDONLY);
}

// --- Checks before an output is written ---

int write_access(const std::filesystem::path& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return errno_of(::GetLastError());
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // What a folder allows is in its access list: a file made and dropped tells.
    const std::wstring probe =
        path.native() + L"\\.lumapraxis-write-check-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return errno_of(::GetLastError());
    ::CloseHandle(h);
    return 0;
  }
  if ((a & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return errno_of(::GetLastError());
  ::CloseHandle(h);
  return 0;
}

// Windows has no sticky folders: who may replace a file is in its access list.
bool others_file_in_sticky_folder(const std::filesystem::path&, const std::filesystem::path&) {
  return false;
}

}  // namespace os
