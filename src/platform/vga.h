// SPDX-License-Identifier: MIT
// VGA adapter as the show sees it: I/O ports, display memory and the
// retrace wait. Only the graphics kernel touches these.
#pragma once
#include <cstdint>

// Port numbers the kernel uses.
constexpr uint16_t VGA_DAC_MASK = 0x3C6;         // pixel mask
constexpr uint16_t VGA_DAC_READ_INDEX = 0x3C7;   // read index (write); DAC state (read)
constexpr uint16_t VGA_DAC_WRITE_INDEX = 0x3C8;  // write index
constexpr uint16_t VGA_DAC_DATA = 0x3C9;         // red, green, blue in turn
constexpr uint16_t VGA_INPUT_STATUS = 0x3DA;     // bit 3: vertical retrace
constexpr uint8_t VGA_STATUS_RETRACE = 0x08;

// Writes one byte to an I/O port; costs about 1 us of bus time.
void port_out(uint16_t port, uint8_t value);
// Reads one byte from an I/O port; costs about 1 us of bus time.
uint8_t port_in(uint16_t port);

// The 64000 bytes of display memory at A000h:0000h.
uint8_t* vga_display_memory();
// Charges the bus time of `bytes` writes to display memory; every kernel
// operation that writes the screen calls it.
void vga_charge_writes(uint32_t bytes);
// Polls the input status port until bit 3 is set, in one call: returns after
// one read when the retrace is already on, else at the next retrace start.
void vga_poll_retrace();
