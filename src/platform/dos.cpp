// SPDX-License-Identifier: MIT
// The DOS services of the emulated PC: the interrupt vector table, the heap
// of conventional memory, reading files of the current directory, standard
// output, the key wait and the program end.
#include "platform/dos.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/bios.h"
#include "platform/emulator.h"

namespace {

// --- interrupt vectors ---

// The BIOS's own INT 1Ch routine: the timer-tick hook does nothing until a
// program installs a handler.
void bios_tick_routine() {}

// The interrupt vector table, one handler per vector.
InterruptHandler g_vectors[256];

// --- heap ---

// Conventional memory left to the program after DOS and the program image.
constexpr uint32_t HEAP_BYTES = 560000;
// Largest block: one segment, addressable with 16-bit offsets.
constexpr uint32_t MAX_BLOCK_BYTES = 64000;
// DOS hands out memory in paragraphs of 16 bytes.
constexpr uint32_t PARAGRAPH = 16;
// Marks the header of a live block ("KBCM" in memory), so far_free can tell one.
constexpr uint32_t BLOCK_MAGIC = 0x4D43424Bu;

// Every block carries a header like a DOS memory control block; the live
// blocks form a list so that the end of a run can release them all.
struct alignas(16) BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
  uint32_t bytes;  // paragraphs taken from the heap, header included, in bytes
  uint32_t magic;  // BLOCK_MAGIC while the block is live
};

BlockHeader* g_blocks;
uint32_t g_heap_used;
uint32_t g_live_blocks;
uint32_t g_allocations;  // far_alloc calls so far, for failure injection

// Bytes of the heap a request of `bytes` takes: whole paragraphs plus one for its header.
uint32_t heap_cost(uint32_t bytes) {
  return (bytes + PARAGRAPH - 1) / PARAGRAPH * PARAGRAPH + PARAGRAPH;
}

// Unlinks a live block, gives its paragraphs back to the heap and frees it.
void release_block(BlockHeader* h) {
  if (h->prev != nullptr) h->prev->next = h->next;
  if (h->next != nullptr) h->next->prev = h->prev;
  if (g_blocks == h) g_blocks = h->next;
  g_heap_used -= h->bytes;
  --g_live_blocks;
  h->magic = 0;
  std::free(h);
}

// --- files ---

// DOS gives a program 20 handles, five of them taken by the standard devices.
constexpr int MAX_OPEN_FILES = 15;

}  // namespace

struct DosFile {
  std::FILE* stream;  // null when the slot is free
  long size;          // length of the file in bytes
};

namespace {

// The file handles the program may hold open at once.
DosFile g_files[MAX_OPEN_FILES];

// Key waits so far, for machine::key_waits.
uint32_t g_key_waits;

// A plain file name of the current directory: no folder, no way out of it.
bool plain_name(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) return false;
  if (std::strchr(name, ':') != nullptr) return false;
  return std::strstr(name, "..") == nullptr;
}

// True when `a` and `b` differ at most in the case of their letters.
bool same_name_ignoring_case(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// Opens `file` for reading. A name is bytes for std::fopen here; Windows
// spells names in UTF-16, which its C library opens with _wfopen.
std::FILE* open_for_reading(const std::filesystem::path& file) {
#ifdef _WIN32
  return ::_wfopen(file.c_str(), L"rb");
#else
  return std::fopen(file.c_str(), "rb");
#endif
}

// Opens `name` in the data folder. DOS file names ignore case, so when the
// name is not there as spelt, a file whose name differs only in case is taken.
std::FILE* open_in_data_dir(const char* name) {
  // The folder's name is UTF-8, as every name the programs give.
  const std::string& folder = emu::config().data_dir;
  const std::filesystem::path dir(std::u8string(folder.begin(), folder.end()));
  const std::filesystem::path exact = dir / name;
  std::error_code ec;
  if (std::filesystem::is_regular_file(exact, ec)) return open_for_reading(exact);
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (same_name_ignoring_case(entry.path().filename().string(), name) &&
        entry.is_regular_file(ec)) {
      return open_for_reading(entry.path());
    }
  }
  return nullptr;
}

}  // namespace

namespace emu {

void dos_power_on() {
  std::memset(g_vectors, 0, sizeof g_vectors);
  g_vectors[INT_TIMER_TICK] = bios_tick_routine;
  g_blocks = nullptr;
  g_heap_used = 0;
  g_live_blocks = 0;
  g_allocations = 0;
  for (DosFile& f : g_files) f = DosFile{nullptr, 0};
  g_key_waits = 0;
}

void dos_power_off() {
  // What the program left is taken back, as DOS does at the end of a process.
  while (g_blocks != nullptr) release_block(g_blocks);
  for (DosFile& f : g_files) {
    if (f.stream != nullptr) std::fclose(f.stream);
    f = DosFile{nullptr, 0};
  }
  g_vectors[INT_TIMER_TICK] = bios_tick_routine;
}

InterruptHandler tick_vector() {
  return g_vectors[INT_TIMER_TICK];
}

}  // namespace emu

InterruptHandler dos_get_vector(uint8_t vector) {
  return g_vectors[vector];
}

void dos_set_vector(uint8_t vector, InterruptHandler handler) {
  g_vectors[vector] = handler;
}

void* far_alloc(uint32_t bytes) {
  const uint32_t index = g_allocations++;
  machine::Observer* obs = emu::observer();
  if (obs != nullptr && obs->fail_allocation(index, bytes)) return nullptr;
  if (bytes > MAX_BLOCK_BYTES) return nullptr;
  const uint32_t cost = heap_cost(bytes);
  if (cost > HEAP_BYTES - g_heap_used) return nullptr;
  void* raw = std::malloc(sizeof(BlockHeader) + bytes);
  if (raw == nullptr) return nullptr;
  BlockHeader* h = static_cast<BlockHeader*>(raw);
  h->prev = nullptr;
  h->next = g_blocks;
  h->bytes = cost;
  h->magic = BLOCK_MAGIC;
  if (g_blocks != nullptr) g_blocks->prev = h;
  g_blocks = h;
  g_heap_used += cost;
  ++g_live_blocks;
  // Fresh blocks read as zero, so that runs replay exactly.
  std::memset(h + 1, 0, bytes);
  return h + 1;
}

void far_free(void* block) {
  if (block == nullptr) return;
  BlockHeader* h = static_cast<BlockHeader*>(block) - 1;
  // A block that is not live (released twice, or never allocated here) is left alone.
  if (h->magic != BLOCK_MAGIC) return;
  release_block(h);
}

DosFile* dos_fopen(const char* name, const char* mode) {
  if (mode == nullptr || std::strcmp(mode, "rb") != 0 || !plain_name(name)) return nullptr;
  DosFile* slot = nullptr;
  for (DosFile& f : g_files) {
    if (f.stream == nullptr) {
      slot = &f;
      break;
    }
  }
  if (slot == nullptr) return nullptr;
  std::FILE* stream = open_in_data_dir(name);
  if (stream == nullptr) return nullptr;
  long size = -1;
  if (std::fseek(stream, 0, SEEK_END) == 0) size = std::ftell(stream);
  if (size < 0 || std::fseek(stream, 0, SEEK_SET) != 0) {
    std::fclose(stream);
    return nullptr;
  }
  *slot = DosFile{stream, size};
  return slot;
}

size_t dos_fread(void* buffer, size_t size, size_t count, DosFile* file) {
  if (file == nullptr || file->stream == nullptr || size == 0 || count == 0) return 0;
  return std::fread(buffer, size, count, file->stream);
}

int dos_fgetc(DosFile* file) {
  if (file == nullptr || file->stream == nullptr) return -1;
  const int c = std::fgetc(file->stream);
  return c == EOF ? -1 : c;
}

int dos_fseek(DosFile* file, int32_t offset, int whence) {
  if (file == nullptr || file->stream == nullptr) return -1;
  long base = 0;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = std::ftell(file->stream);
      break;
    case SEEK_END:
      base = file->size;
      break;
    default:
      return -1;
  }
  const long target = base + offset;
  if (base < 0 || target < 0 || target > file->size) return -1;
  return std::fseek(file->stream, target, SEEK_SET) == 0 ? 0 : -1;
}

void dos_fclose(DosFile* file) {
  if (file == nullptr || file->stream == nullptr) return;
  std::fclose(file->stream);
  *file = DosFile{nullptr, 0};
}

void dos_printf(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n <= 0) return;
  // Output longer than the buffer is cut, as a fixed DOS buffer would cut it.
  const size_t length =
      static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
  machine::Observer* obs = emu::observer();
  if (obs != nullptr) obs->text(machine::now_ns(), text, length);
  if (emu::config().echo_stdout) {
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
  }
  if (emu::vga.mode == BIOS_MODE_320x200) emu::teletype_write(text, length);
}

void dos_wait_key() {
  ++g_key_waits;
  machine::Observer* obs = emu::observer();
  if (obs == nullptr) return;
  obs->key_wait();
  // A window closed during the wait ends the program here, as at any other
  // platform call, rather than leaving it to whatever the show does next.
  if (obs->quit_requested()) emu::end_program(0);
}

void dos_exit(int status) {
  emu::end_program(status);
}

namespace machine {

uint32_t live_allocations() {
  return g_live_blocks;
}

uint32_t key_waits() {
  return g_key_waits;
}

void (*power_on_tick_handler())() {
  return bios_tick_routine;
}

}  // namespace machine
