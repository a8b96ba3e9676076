// SPDX-License-Identifier: MIT
// The Windows side of the OS unit: interrupts (the console's events), the
// console a window program may borrow, and the program's and the
// machine's facts.
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "os/os.h"
#include "os/windows_common.h"

namespace os {

namespace {

std::atomic<bool> caught{false};

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      caught = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: the run gets a moment to
      // remove its temporaries and end its children first.
      caught = true;
      ::Sleep(2000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void win::mark_interrupted() {
  caught = true;
}

// --- Interrupts ---

void catch_interrupts() {
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupted() {
  return caught;
}

// A window program has no terminal to hang up.
void watch_hangup() {}

bool hung_up() {
  return false;
}

void stop_watching_hangup() {}

// --- The program and the machine ---

std::filesystem::path program_path(const char*) {
  wchar_t self[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (n == 0 || n >= MAX_PATH * 4) return {};
  return std::filesystem::path(std::wstring(self, n));
}

int usable_cores() {
  DWORD_PTR mine = 0;
  DWORD_PTR system = 0;
  int cores = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &mine, &system)) {
    for (; mine != 0; mine &= mine - 1) ++cores;
  }
  if (cores == 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(cores, 1);
}

uint64_t available_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

bool stderr_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int stderr_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool stderr_is_attached() {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void use_parent_console() {
  if (stderr_is_attached() || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // The C runtime's streams, made before the console was there, are opened on it.
  if (std::freopen("CONOUT$", "w", stdout) != nullptr) std::setvbuf(stdout, nullptr, _IOLBF, 4096);
  if (std::freopen("CONOUT$", "w", stderr) != nullptr) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

std::filesystem::path pictures_folder() {
  PWSTR path = nullptr;
  std::filesystem::path folder;
  if (::SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &path) == S_OK)
    folder = std::filesystem::path(path);
  ::CoTaskMemFree(path);
  return folder;
}

}  // namespace os
