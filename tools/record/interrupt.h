// SPDX-License-Identifier: MIT
// The recorder's interrupt (Ctrl+C, SIGTERM, SIGHUP) and the programs it
// runs (ffmpeg, ffprobe, the recorders of a video's parts): every wait for
// one of them looks at the interrupt, so a signal ends any step at once,
// and a program that does not end when told is killed.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace record {

class FfmpegLog;

// From now on SIGINT, SIGTERM and SIGHUP set the interrupt instead of
// ending the program; blocking calls return early (EINTR) when one comes.
void catch_interrupts();
// True once one of those signals came.
bool interrupted();

// Starts `args` (args[0] searched on the PATH when `search`) with standard
// input and output on /dev/null unless `fds` gives them: each pair (ours,
// theirs) makes our descriptor `ours` the child's `theirs`; standard error
// into `log` when given (ffmpeg_log.h). 0 or an errno.
int spawn_program(const std::vector<std::string>& args, bool search,
                  const std::vector<std::pair<int, int>>& fds, pid_t& pid,
                  FfmpegLog* log = nullptr);

// How long a program told to end has before it is killed: ffmpeg closes
// its file in well under this, a stuck one never does; a recorder of a part
// first ends its own ffmpeg.
constexpr std::chrono::milliseconds PROGRAM_GRACE{300};
constexpr std::chrono::milliseconds RECORDER_GRACE{2 * PROGRAM_GRACE + PROGRAM_GRACE / 2};

// Waits for `pid` to end and sets its wait status; on an interrupt ends it
// instead (end_programs) and returns false.
bool wait_program(pid_t pid, int& status);

// Ends each of `pids` (those above 0): SIGTERM (and SIGCONT, should one be
// stopped), then SIGKILL to those that have not ended after `grace`; reaps them.
void end_programs(const std::vector<pid_t>& pids, std::chrono::milliseconds grace = PROGRAM_GRACE);

}  // namespace record
