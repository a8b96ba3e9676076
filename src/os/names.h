// SPDX-License-Identifier: MIT
// Inside the OS unit, shared by its implementations: the hidden names of
// temporaries and work folders beside a destination, where their random
// letters come from, and the steps of making them that every side takes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace os {
struct WorkFolder;
}

namespace os::names {

// The endings of hidden names: a temporary file, a folder of parts.
constexpr const char* TEMP = ".tmp-";
constexpr const char* PARTS = ".parts-";

// "." and as much of `target` as leaves room for the longest ending and the
// random letters (cut at a character's start), `ending`, then six random
// letters or digits.
std::string hidden_name(const std::string& target, const char* ending);
// True when `name` is a hidden name made by hidden_name for `target` and `ending`.
bool is_hidden_name(const std::string& name, const std::string& target, const char* ending);
// Makes something under a fresh hidden name (`make` true when it did),
// trying again while the name is taken (errno EEXIST); the name it took,
// or empty with errno telling why.
std::string make_hidden(const std::string& target, const char* ending,
                        const std::function<bool(const std::string& name)>& make);

// The start of create_work_folder: what `work` held removed, `parent` held
// again as work.parent, and a folder made in it by `make_folder` under a
// fresh hidden name for `target`; false with errno set and nothing held
// when it cannot.
bool name_work_folder(int parent, const std::string& target, WorkFolder& work,
                      const std::function<bool(int parent, const std::string& name)>& make_folder);

// Runs `undo`, a failure's cleanup, keeping errno as the failure left it;
// returns false, for the failure's return.
bool failing(const std::function<void()>& undo);

// Fills `bytes` from the system's random source; false when it has none
// (each implementation has its own).
bool random_bytes(uint8_t* bytes, size_t n);

}  // namespace os::names
