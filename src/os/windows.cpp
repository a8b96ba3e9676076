// SPDX-License-Identifier: MIT
// The Windows side of the OS unit. Descriptors are the C runtime's over the
// system's handles, so stdio works on them. Children start by CreateProcessW
// with an explicit list of the handles they inherit, in a job object that
// ends them when this program ends however it ends; they find the handles
// they are given as C runtime descriptors 0, 1, 2, 3... as a POSIX child
// does (the runtime's own way of passing descriptors, lpReserved2).
// Temporaries have hidden names and are opened without sharing their
// deletion, so nobody removes one a live run holds; a lock beyond their end
// (LockFileEx) tells a later run one that a dead run left. A commit moves
// the file over its destination, replacing it (MoveFileExW).
#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "os/names.h"
#include "os/os.h"

namespace os {

namespace {

std::atomic<bool> caught{false};

// The byte a run locks to say it is alive: far beyond any output's end, so
// the lock never stands in the way of the file's own reads and writes.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

// How often a wait looks at the child, a pipe and the interrupt.
constexpr DWORD WAIT_STEP_MS = 5;

// The C runtime's flags for a descriptor it is given (lpReserved2).
constexpr unsigned char CRT_OPEN = 0x01;
constexpr unsigned char CRT_PIPE = 0x08;
constexpr unsigned char CRT_DEVICE = 0x40;
// A child finds its first handed file as this descriptor, as on POSIX.
constexpr int FIRST_HANDED_FD = 3;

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

// Sets errno from the last system error; returns `result` for chaining.
template <typename T>
T failed(T result) {
  errno = errno_of(::GetLastError());
  return result;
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

// The folders held by open_folder, by descriptor: Windows makes files in a
// folder by its name, which the hold keeps from being moved or removed.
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
  if (fd >= 0) {
    const std::lock_guard<std::mutex> guard(held_folders_lock());
    held_folders()[fd] = full;
  }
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

// The folder of this program, with a closing backslash.
std::wstring program_folder() {
  wchar_t self[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring path(self, n < MAX_PATH * 4 ? n : 0);
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool is_file(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The file a program name stands for: as given when it names a folder,
// else beside this program, else in the PATH's folders; ".exe" added when
// it has no extension. Empty when there is none.
std::wstring find_program(const std::string& name, bool search) {
  std::wstring file = wide(name);
  const size_t slash = file.find_last_of(L"\\/:");
  const size_t dot = file.rfind(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) file += L".exe";
  if (!search || slash != std::wstring::npos) return is_file(file) ? file : std::wstring();
  std::vector<std::wstring> folders = {program_folder()};
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(size, L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    if (end > start) folders.push_back(path.substr(start, end - start) + L"\\");
    start = end + 1;
  }
  for (const std::wstring& folder : folders)
    if (!folder.empty() && is_file(folder + file)) return folder + file;
  return std::wstring();
}

// One argument quoted for a command line as the C runtime splits it:
// backslashes are literal but before a quote, where they are doubled.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The job every child is put in: closed when this program ends, which ends them.
HANDLE children_job() {
  static HANDLE job = [] {
    HANDLE j = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (j != nullptr)
      ::SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return j;
  }();
  return job;
}

// An inheritable copy of `h` for a child, or the null device when `h` is none.
HANDLE inheritable(HANDLE h, bool for_reading) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (h != INVALID_HANDLE_VALUE && h != nullptr &&
      ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
    return copy;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(L"NUL", for_reading ? GENERIC_READ : GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

unsigned char crt_flags(HANDLE h) {
  const DWORD type = ::GetFileType(h);
  return static_cast<unsigned char>(CRT_OPEN | (type == FILE_TYPE_PIPE   ? CRT_PIPE
                                                : type == FILE_TYPE_CHAR ? CRT_DEVICE
                                                                         : 0));
}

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

namespace names {

bool random_bytes(uint8_t* bytes, size_t n) {
  return BCRYPT_SUCCESS(
      ::BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace names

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
  if (dup >= 0 && !folder.empty()) {
    const std::lock_guard<std::mutex> guard(held_folders_lock());
    held_folders()[dup] = folder;
  }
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

bool make_pipe(int& read_end, int& write_end, bool feed) {
  read_end = write_end = -1;
  // A pipe of ours is written with overlapped writes, so a write can wait a
  // while and give up: an anonymous pipe cannot, so it is a named one.
  static std::atomic<unsigned> serial{0};
  HANDLE reader = INVALID_HANDLE_VALUE;
  HANDLE writer = INVALID_HANDLE_VALUE;
  if (feed) {
    const std::wstring name = L"\\\\.\\pipe\\lumapraxis-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial++);
    constexpr DWORD ROOM = 4 << 20;  // a few frames
    writer = ::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, ROOM, ROOM, 0, nullptr);
    if (writer == INVALID_HANDLE_VALUE) return failed(false);
    reader = ::CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (reader == INVALID_HANDLE_VALUE) {
      const int why = errno_of(::GetLastError());
      ::CloseHandle(writer);
      errno = why;
      return false;
    }
  } else if (!::CreatePipe(&reader, &writer, nullptr, 1 << 16)) {
    return failed(false);
  }
  read_end = descriptor_of(reader, _O_RDONLY);
  write_end = descriptor_of(writer, _O_WRONLY);
  if (read_end < 0 || write_end < 0) {
    close(read_end);
    close(write_end);
    return false;
  }
  return true;
}

long write_pipe(int fd, const void* bytes, size_t n, int wait_ms) {
  HANDLE h = handle_of(fd);
  OVERLAPPED io{};
  io.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (io.hEvent == nullptr) return failed(-1L);
  DWORD done = 0;
  long result = 0;
  if (::WriteFile(h, bytes, static_cast<DWORD>(std::min<size_t>(n, 1u << 30)), &done, &io)) {
    result = static_cast<long>(done);
  } else if (::GetLastError() != ERROR_IO_PENDING) {
    result = failed(-1L);
  } else {
    // Waited in short steps, so an interrupt is seen while the reader takes nothing.
    const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(std::max(wait_ms, 0));
    while (::WaitForSingleObject(io.hEvent, WAIT_STEP_MS) == WAIT_TIMEOUT) {
      if (caught || ::GetTickCount64() >= until) {
        ::CancelIoEx(h, &io);
        break;
      }
    }
    if (::GetOverlappedResult(h, &io, &done, TRUE)) {
      result = static_cast<long>(done);
    } else if (::GetLastError() == ERROR_OPERATION_ABORTED) {
      result = static_cast<long>(done);
    } else {
      result = failed(-1L);
    }
  }
  ::CloseHandle(io.hEvent);
  return result;
}

bool wait_readable(const std::vector<int>& fds, int wait_ms, std::vector<bool>& ready) {
  ready.assign(fds.size(), false);
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(std::max(wait_ms, 0));
  for (;;) {
    bool any = false;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i] < 0) continue;
      HANDLE h = handle_of(fds[i]);
      DWORD waiting = 0;
      // A pipe is ready with bytes in it or once its writer has gone; a
      // file always is.
      if (::GetFileType(h) != FILE_TYPE_PIPE ||
          !::PeekNamedPipe(h, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) {
        ready[i] = any = true;
      }
    }
    if (any || caught || ::GetTickCount64() >= until) return true;
    ::Sleep(WAIT_STEP_MS);
  }
}

// --- Programs run by this one ---

std::string child_path(const std::vector<Handed>& files, size_t i) {
  if (!files[i].path.empty()) return files[i].path.string();
  // A child opens a file by its name here: the one the open file has now.
  wchar_t path[MAX_PATH * 4];
  const DWORD n = ::GetFinalPathNameByHandleW(handle_of(files[i].fd), path, MAX_PATH * 4,
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= MAX_PATH * 4) return std::string();
  std::wstring name(path, n);
  // "\\?\C:\..." as "C:\...", which every program takes.
  if (name.rfind(L"\\\\?\\", 0) == 0 && name.size() > 6 && name[5] == L':' && n < MAX_PATH)
    name = name.substr(4);
  return narrow(name);
}

long child_descriptor(size_t i) {
  return FIRST_HANDED_FD + static_cast<long>(i);
}

int inherited_descriptor(long number) {
  if (number < 0 || number > INT32_MAX) return -1;
  const int fd = static_cast<int>(number);
  HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  // A folder handed down is held as open_folder holds one: by its name too.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetFinalPathNameByHandleW(h, path, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= MAX_PATH * 4) return -1;
    const std::lock_guard<std::mutex> guard(held_folders_lock());
    held_folders()[fd] = std::wstring(path, n);
  }
  return fd;
}

int spawn(const std::vector<std::string>& args, bool search, const ChildIo& io, Child& child) {
  child = Child{};
  if (args.empty()) return EINVAL;
  const std::wstring program = find_program(args[0], search);
  if (program.empty()) return ENOENT;
  std::wstring line;
  for (const std::string& a : args) line += (line.empty() ? L"" : L" ") + quoted(wide(a));

  // What the child inherits, and nothing else: its standard handles and
  // the files handed to it, as its descriptors 0, 1, 2, 3...
  std::vector<HANDLE> given = {
      inheritable(handle_of(io.in), true), inheritable(handle_of(io.out), false),
      inheritable(io.err >= 0 ? handle_of(io.err) : ::GetStdHandle(STD_ERROR_HANDLE), false)};
  for (const Handed& f : io.files) given.push_back(inheritable(handle_of(f.fd), true));
  std::vector<HANDLE> listed;
  for (HANDLE h : given)
    if (h != INVALID_HANDLE_VALUE) listed.push_back(h);
  // The C runtime's table: a count, a flag byte each, then the handles.
  const int count = static_cast<int>(given.size());
  std::vector<unsigned char> table(sizeof(int) + given.size() * (1 + sizeof(HANDLE)));
  std::memcpy(table.data(), &count, sizeof count);
  for (size_t i = 0; i < given.size(); ++i) {
    table[sizeof(int) + i] = given[i] != INVALID_HANDLE_VALUE ? crt_flags(given[i]) : 0;
    std::memcpy(table.data() + sizeof(int) + given.size() + i * sizeof(HANDLE), &given[i],
                sizeof(HANDLE));
  }

  SIZE_T attr_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_bytes(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_bytes.data());
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = given[0];
  start.StartupInfo.hStdOutput = given[1];
  start.StartupInfo.hStdError = given[2];
  start.StartupInfo.cbReserved2 = static_cast<WORD>(table.size());
  start.StartupInfo.lpReserved2 = table.data();
  bool ok = ::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size) != 0;
  if (ok) {
    ok = ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, listed.data(),
                                     listed.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
    start.lpAttributeList = attrs;
  }
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so nothing it starts escapes it; a
  // process group of its own, so the console's Ctrl+C reaches us, who end it.
  ok = ok && ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                              CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP |
                                  EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                              nullptr, nullptr, &start.StartupInfo, &info) != 0;
  const int why = ok ? 0 : errno_of(::GetLastError());
  if (start.lpAttributeList != nullptr) ::DeleteProcThreadAttributeList(attrs);
  for (HANDLE h : listed) ::CloseHandle(h);
  if (!ok) return why;
  if (children_job() != nullptr) ::AssignProcessToJobObject(children_job(), info.hProcess);
  ::ResumeThread(info.hThread);
  ::CloseHandle(info.hThread);
  child.pid = info.dwProcessId;
  child.handle = reinterpret_cast<intptr_t>(info.hProcess);
  return 0;
}

bool program_on_path(const std::string& name) {
  return !find_program(name, true).empty();
}

Waited wait(Child& child, Exit& exit, std::chrono::milliseconds grace,
            std::chrono::steady_clock::time_point deadline) {
  HANDLE h = reinterpret_cast<HANDLE>(child.handle);
  while (::WaitForSingleObject(h, WAIT_STEP_MS) == WAIT_TIMEOUT) {
    const bool late = std::chrono::steady_clock::now() >= deadline;
    if (caught || late) {
      end_programs({&child}, grace);
      return late && !caught ? Waited::late : Waited::interrupted;
    }
  }
  DWORD code = 0;
  ::GetExitCodeProcess(h, &code);
  exit = Exit{static_cast<int>(code), 0};
  ::CloseHandle(h);
  child = Child{};
  return Waited::ended;
}

void end_programs(const std::vector<Child*>& children, std::chrono::milliseconds grace) {
  // Asked as Ctrl+Break, which ends a console program by its own handler
  // (ffmpeg's, ours); ended after `grace` when it has not ended by then.
  std::vector<Child*> left;
  for (Child* c : children) {
    if (c->pid <= 0) continue;
    ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(c->pid));
    left.push_back(c);
  }
  const auto give_up = std::chrono::steady_clock::now() + grace;
  for (Child* c : left) {
    HANDLE h = reinterpret_cast<HANDLE>(c->handle);
    const auto now = std::chrono::steady_clock::now();
    const auto ms =
        now < give_up ? std::chrono::duration_cast<std::chrono::milliseconds>(give_up - now).count()
                      : 0;
    if (::WaitForSingleObject(h, static_cast<DWORD>(ms)) == WAIT_TIMEOUT) {
      ::TerminateProcess(h, 1);
      ::WaitForSingleObject(h, INFINITE);
    }
    ::CloseHandle(h);
    *c = Child{};
  }
}

std::string signal_name(int signal) {
  return "signal " + std::to_string(signal);
}

int64_t parent_process() {
  const DWORD me = ::GetCurrentProcessId();
  HANDLE all = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (all == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int64_t parent = 0;
  for (bool more = ::Process32FirstW(all, &entry); more; more = ::Process32NextW(all, &entry)) {
    if (entry.th32ProcessID == me) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  ::CloseHandle(all);
  return parent;
}

bool end_with_parent(int64_t parent) {
  // The job ends this process with its parent already; this makes it an
  // interrupt first, so the part cleans up as it does on POSIX.
  HANDLE h = parent > 0 ? ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(parent)) : nullptr;
  if (h == nullptr) return false;
  if (::WaitForSingleObject(h, 0) != WAIT_TIMEOUT) {
    ::CloseHandle(h);
    return false;
  }
  std::thread([h] {
    ::WaitForSingleObject(h, INFINITE);
    ::CloseHandle(h);
    caught = true;
  }).detach();
  return true;
}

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
  if (temp.folder < 0 || temp.fd < 0) {
    const int why = errno;
    discard_temp(temp);
    errno = why;
    return false;
  }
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
  remove_work_folder(work);
  work.parent = duplicate(parent);
  if (work.parent < 0) return false;
  work.name = names::make_hidden(target, names::PARTS, [&work](const std::string& folder) {
    return ::CreateDirectoryW(in_folder(work.parent, folder).c_str(), nullptr) != 0 ||
           failed(false);
  });
  if (work.name.empty()) {
    const int why = errno;
    close(work.parent);
    errno = why;
    return false;
  }
  // Locked as soon as it is made; until then it is not shared for
  // deletion, so no sweep takes the folder.
  HANDLE lock =
      create_private(in_folder(work.parent, work.name) + L"\\lock", FILE_ATTRIBUTE_NORMAL);
  work.lock = locked_descriptor(lock);
  if (work.lock < 0 || (work.folder = open_folder_in(work.parent, work.name)) < 0) {
    const int why = errno;
    remove_work_folder(work);
    errno = why;
    return false;
  }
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
