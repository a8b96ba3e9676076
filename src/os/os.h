// SPDX-License-Identifier: MIT
// What the programs ask of the operating system, in one place: outputs
// written whole or not at all, the programs they run (ffmpeg, ffprobe, the
// recorders of a video's parts), interrupts, the terminal, the cores and
// memory the program may use and the program's own file. Nothing above this
// unit includes a system header; it has three implementations: Linux, the
// portable POSIX one (macOS, the BSDs; -DLP_PORTABLE_POSIX=ON builds it on
// Linux) and Windows (docs/porting.md).
//
// Handles are ints: POSIX file descriptors, on Windows C runtime descriptors
// over the system's handles. Failures leave errno set (Windows's errors
// mapped onto it), so callers say why with std::strerror. Names held in a
// std::string are the system's narrow ones (UTF-8 on Windows).
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace os {

// --- Interrupts ---

// From now on Ctrl+C, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break and
// the console's close) set interrupted() instead of ending the program, a
// blocked call returns early when one comes, and a write to a pipe whose
// reader has gone fails instead of ending the program.
void catch_interrupts();
// True once one of those came after catch_interrupts.
bool interrupted();

// From now on the terminal's hang-up (SIGHUP) sets hung_up() instead of
// ending the program; the window's loop watches it, as SDL turns Ctrl+C and
// SIGTERM into a quit of its own. Clears hung_up().
void watch_hangup();
// True once the terminal hung up while watched.
bool hung_up();
// Puts back what the hang-up did before watch_hangup.
void stop_watching_hangup();

// --- The program and the machine ---

// The running program's own file: as the system tells it, else `argv0`
// made absolute (looked for on the PATH when it names no folder); empty
// when neither tells.
std::filesystem::path program_path(const char* argv0);
// The cores this process may run on (its CPU affinity where the system has
// one, else those online); at least 1.
int usable_cores();
// The memory the system has available for new work in bytes; 0 when unknown.
uint64_t available_memory();
// True when standard error is a terminal.
bool stderr_is_terminal();
// The width in columns of the terminal on standard error; 0 when unknown.
int stderr_columns();
// True when standard error goes somewhere (a terminal, a file, a pipe): a
// Windows window program started from the desktop has none.
bool stderr_is_attached();
// A window program started from a console writes its text there (Windows
// starts such a program without one); nothing elsewhere.
void use_parent_console();
// The user's folder for pictures (on Windows "Pictures"), for screenshots
// when the current folder cannot be written; empty where there is none.
std::filesystem::path pictures_folder();

// The path named by UTF-8 `text`, the programs' strings: the C++ library
// on Windows reads a narrow string in another code page. (A path's
// string() is UTF-8 on every system.)
inline std::filesystem::path u8path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// --- Descriptors ---

// Closes `fd` (nothing for -1) and sets it to -1.
void close(int& fd);
// A copy of `fd`, not inherited by children; -1 on failure.
int duplicate(int fd);
// A stdio stream on `fd` (which it takes over; closed with it), in `mode` as
// for fopen; null (and `fd` closed) on failure.
std::FILE* open_stream(int fd, const char* mode);
// Reads up to `n` bytes: the count read, 0 at the end, -1 on failure (errno
// EINTR or EAGAIN when nothing came yet).
long read(int fd, void* bytes, size_t n);
// Reads up to `n` bytes at `offset` without moving the file's position:
// the count read, -1 on failure.
long read_at(int fd, void* bytes, size_t n, uint64_t offset);
// The size of the open file `fd` in bytes; -1 on failure.
int64_t file_size(int fd);
// Writes all `n` bytes; false on failure.
bool write_all(int fd, const void* bytes, size_t n);
// A new file without a name in the file system, for reading and writing,
// gone when closed: where a child's messages or answer are kept. -1 on failure.
int scratch_file();

// Makes a pipe, neither end inherited by children. With `feed` the write
// end is the one we write (write_pipe), non-blocking and with room for a few
// frames where the system allows. False on failure.
bool make_pipe(int& read_end, int& write_end, bool feed);
// Writes what fits of `n` bytes into the pipe `fd` within `wait_ms`: the
// count written, 0 when nothing fitted in time or a signal came, -1 when
// the reader has gone (or another failure).
long write_pipe(int fd, const void* bytes, size_t n, int wait_ms);
// Waits up to `wait_ms` for any of `fds` (-1 entries are passed over) to
// have something to read or to reach its end; `ready` tells which. False on
// failure other than an interrupting signal.
bool wait_readable(const std::vector<int>& fds, int wait_ms, std::vector<bool>& ready);

// --- Programs run by this one ---

// A program started by spawn: its process id (and on Windows its handle).
struct Child {
  int64_t pid = -1;
  intptr_t handle = -1;
};

// A file or folder handed to a child, which opens it by the name child_path
// gives: the open descriptor itself where the system can name it (Linux),
// else `path`, the name it was reached by.
struct Handed {
  int fd = -1;
  std::filesystem::path path;
};

// What a child gets besides its arguments. Standard input and output are
// the null device unless given; standard error is ours unless given.
struct ChildIo {
  int in = -1;
  int out = -1;
  int err = -1;
  std::vector<Handed> files;  // reached through child_path(files, i)
};

// The name by which a child started with `files` opens files[i] (a folder:
// the name followed by "/" and a name in it).
std::string child_path(const std::vector<Handed>& files, size_t i);
// The number by which that child finds files[i] as a descriptor of its own
// (told it on its command line, as a part's --progress-fd).
long child_descriptor(size_t i);
// In a child: its descriptor for `number` as its parent told it
// (child_descriptor); -1 when that is no open descriptor.
int inherited_descriptor(long number);

// Starts `args` (args[0] looked for on the PATH when `search`; on Windows
// also beside this program) with `io`, its signals as they were before
// catch_interrupts. 0 or an errno value (ENOENT: no such program).
int spawn(const std::vector<std::string>& args, bool search, const ChildIo& io, Child& child);

// True when `name` is a program on the PATH (on Windows also beside this one).
bool program_on_path(const std::string& name);

// How a child ended: its exit status, or the signal that killed it.
struct Exit {
  int code = 0;
  int signal = 0;  // above 0 when a signal ended it; `code` is 0 then
};

// How a wait ended.
enum class Waited : uint8_t { ended, interrupted, late };

// Waits for `child` to end and sets `exit`. On an interrupt or at
// `deadline` ends it instead (end_programs with `grace`) and says which.
// The child is reaped either way and `child` cleared.
Waited wait(
    Child& child, Exit& exit, std::chrono::milliseconds grace,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// Ends each running one of `children`: asks it to end (SIGTERM, and SIGCONT
// should it be stopped), then kills those not ended after `grace`; reaps
// them and clears them.
void end_programs(const std::vector<Child*>& children, std::chrono::milliseconds grace);

// The system's name of a signal (a Child's Exit::signal), as "Killed".
std::string signal_name(int signal);

// The process that started this one (0 where the system does not tell).
int64_t parent_process();
// From now on this process is interrupted (as by SIGTERM) when `parent`
// (parent_process, taken first thing) ends, however it ends; a part of a
// video calls it. False when `parent` has ended already.
bool end_with_parent(int64_t parent);

// --- Outputs written whole or not at all ---
//
// An output is made as a temporary file in its destination's folder, held
// open so the file lands there even when the folder is moved or renamed
// meanwhile, and committed by one rename (replace) over the destination.
// The temporary has no name where the file system allows (it goes with the
// process, however that ends), else a hidden name ".NAME.tmp-XXXXXX". It is
// locked for the run, so a later run for the same output can tell one a
// dead run left and sweep it away.

// Opens `folder` to hold it for the run; -1 on failure.
int open_folder(const std::filesystem::path& folder);
// Opens the folder `name` in the held folder `parent`; -1 on failure.
int open_folder_in(int parent, const std::string& name);

// A temporary file for the destination `target` in `folder`.
struct TempFile {
  int folder = -1;     // the destination's folder, held (its own copy)
  int fd = -1;         // the file, for reading and writing, locked
  std::string name;    // its hidden name in `folder`, empty while it has none
  std::string target;  // the destination's name in `folder`
};

// Creates a temporary for `target` in the held `folder` (duplicated, not
// taken), replacing what `temp` held. False on failure, nothing left.
bool create_temp(int folder, const std::string& target, TempFile& temp);
// Flushes the file to the disk, gives it the permissions of the file it
// replaces (of a new file when there is none) and renames it over its
// destination. False on failure; the temporary is removed and closed either way.
bool commit_temp(TempFile& temp);
// Removes the temporary and closes it.
void discard_temp(TempFile& temp);

// Removes what runs for `target` in `folder` left when they died:
// temporaries and folders of parts whose locks nobody holds.
void sweep_leftovers(int folder, const std::string& target);

// A folder with a hidden name ".NAME.parts-XXXXXX" beside a destination,
// for the pieces of an output made in several steps, locked for the run.
struct WorkFolder {
  int parent = -1;   // the destination's folder, held (its own copy)
  int folder = -1;   // the work folder, held
  int lock = -1;     // holds the lock until closed or the run ends
  std::string name;  // its name in `parent`
};

// Creates and locks a work folder for `target` in the held `parent`
// (duplicated, not taken). False on failure, nothing left.
bool create_work_folder(int parent, const std::string& target, WorkFolder& work);
// Removes the work folder with all it holds, and closes it.
void remove_work_folder(WorkFolder& work);
// Opens the file `name` in the held `folder` for reading; -1 on failure.
int open_in(int folder, const std::string& name);

// Writes `path` whole or not at all: `write` fills a stream on a temporary
// beside it, committed when it and the close succeed and no interrupt came;
// sweeps leftovers of dead runs first. False on failure (errno set, 0 when
// `write` failed without a system error), nothing left behind.
bool write_whole(const std::filesystem::path& path, const std::function<bool(std::FILE*)>& write);

// --- Checks before an output is written ---

// 0 when this user may write `path` (a file, or a folder to make files in),
// else the errno value that tells why not.
int write_access(const std::filesystem::path& path);
// True when `file` in `folder` is another user's file in a sticky folder
// (as /tmp), which a rename cannot replace.
bool others_file_in_sticky_folder(const std::filesystem::path& file,
                                  const std::filesystem::path& folder);

}  // namespace os
