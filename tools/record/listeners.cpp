// SPDX-License-Identifier: MIT
// Fan-out of the machine's events to the recorder's outputs.
#include "listeners.h"

namespace record {

// Forwards each event to the listeners in the order they were added, on the caller's thread. The
// list holds plain pointers and owns nothing, so a listener must outlive the run.
void Listeners::scanout(const machine::Scanout& s) {
  for (machine::Observer* l : listeners_) l->scanout(s);
}

void Listeners::scene(uint64_t time_ns, const char* name) {
  for (machine::Observer* l : listeners_) l->scene(time_ns, name);
}

void Listeners::text(uint64_t time_ns, const char* bytes, size_t n) {
  for (machine::Observer* l : listeners_) l->text(time_ns, bytes, n);
}

void Listeners::key_wait() {
  for (machine::Observer* l : listeners_) l->key_wait();
}

void Listeners::pace(uint64_t time_ns) {
  for (machine::Observer* l : listeners_) l->pace(time_ns);
}

bool Listeners::quit_requested() {
  bool quit = false;
  // The call stands before the ||, so each listener is asked even after one has said yes.
  for (machine::Observer* l : listeners_) quit = l->quit_requested() || quit;
  return quit;
}

bool Listeners::fail_allocation(uint32_t index, uint32_t bytes) {
  bool fail = false;
  // Asks each listener too, so one that counts allocations misses none.
  for (machine::Observer* l : listeners_) fail = l->fail_allocation(index, bytes) || fail;
  return fail;
}

void Listeners::end(uint64_t time_ns, int status) {
  for (machine::Observer* l : listeners_) l->end(time_ns, status);
}

}  // namespace record
