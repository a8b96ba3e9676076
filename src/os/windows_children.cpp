// SPDX-License-Identifier: MIT
// The Windows side of the OS unit: pipes, and the programs run by this one.
// Children start by CreateProcessW with an explicit list of the handles
// they inherit, in a job object that ends them when this program ends
// however it ends; they find the handles they are given as C runtime
// descriptors 0, 1, 2, 3... as a POSIX child does (the runtime's own way
// of passing descriptors, lpReserved2). Waits look at the interrupt in
// short steps.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "os/os.h"
#include "os/windows_common.h"

namespace os {

using win::descriptor_of;
using win::errno_of;
using win::failed;
using win::handle_of;
using win::narrow;
using win::wide;

namespace {

// How often a wait looks at the child, a pipe and the interrupt.
constexpr DWORD WAIT_STEP_MS = 5;

// The C runtime's flags for a descriptor it is given (lpReserved2).
constexpr unsigned char CRT_OPEN = 0x01;
constexpr unsigned char CRT_PIPE = 0x08;
constexpr unsigned char CRT_DEVICE = 0x40;
// A child finds its first handed file as this descriptor, as on POSIX.
constexpr int FIRST_HANDED_FD = 3;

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

}  // namespace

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
      if (interrupted() || ::GetTickCount64() >= until) {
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
    if (any || interrupted() || ::GetTickCount64() >= until) return true;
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
    win::remember_folder(fd, std::wstring(path, n));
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
    if (interrupted() || late) {
      end_programs({&child}, grace);
      return late && !interrupted() ? Waited::late : Waited::interrupted;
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
    win::mark_interrupted();
  }).detach();
  return true;
}

}  // namespace os
