// SPDX-License-Identifier: MIT
// MS-DOS services the show uses: interrupt vectors, the heap, file reading,
// standard output, the key wait and the program end.
#pragma once
#include <cstddef>
#include <cstdint>

// An INT 1Ch service routine. It runs between two platform calls, never
// inside one of the show's own operations.
using InterruptHandler = void (*)();
// INT 1Ch, the BIOS timer-tick hook. Hooked by the Intro and City, given back by Math and Finale.
constexpr uint8_t INT_TIMER_TICK = 0x1C;

// INT 21h function 35h: the handler now in force for `vector`.
InterruptHandler dos_get_vector(uint8_t vector);
// INT 21h function 25h: installs `handler` for `vector`.
void dos_set_vector(uint8_t vector, InterruptHandler handler);

// Allocates a block of `bytes` (at most 64000), or returns null.
void* far_alloc(uint32_t bytes);
// Releases a block from far_alloc; null does nothing.
void far_free(void* block);

// An open file of the current directory, read without text translation.
struct DosFile;
// Opens `name` in the current directory for reading ("rb"); null when it cannot be opened.
DosFile* dos_fopen(const char* name, const char* mode);
// Reads up to size*count bytes; returns the number of whole items read.
size_t dos_fread(void* buffer, size_t size, size_t count, DosFile* file);
// Reads one byte: 0..255, or -1 at end of file.
int dos_fgetc(DosFile* file);
// Moves the file position (SEEK_SET or SEEK_END); 0 on success, -1 when the
// position would fall outside the file.
int dos_fseek(DosFile* file, int32_t offset, int whence);
// Closes the file.
void dos_fclose(DosFile* file);

// Formatted output to standard output ("%s" is all the show uses). In mode
// 13h the text also shows on the screen as BIOS teletype text. Used for every message.
void dos_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Blocks until a key is pressed, without echo.
void dos_wait_key();
// Ends the program with `status`: closes files, releases memory and gives
// INT 1Ch back to the handler found at power-on.
[[noreturn]] void dos_exit(int status);
