// SPDX-License-Identifier: MIT
// The VGA adapter: display memory, the DAC with its index and data ports,
// the input status port with the vertical retrace flag and the bus cost of
// every access.
#include "platform/vga.h"

#include <cstring>

#include "platform/emulator.h"

namespace emu {

Vga vga;

void vga_power_on() {
  std::memset(&vga, 0, sizeof vga);
  load_default_palette(vga.dac);
  vga.mask = 0xFF;
  vga.mode = 0x03;
}

}  // namespace emu

using emu::vga;

void port_out(uint16_t port, uint8_t value) {
  switch (port) {
    case VGA_DAC_MASK:
      vga.mask = value;
      break;
    case VGA_DAC_READ_INDEX:
      vga.read_index = value;
      vga.read_component = 0;
      vga.dac_state = 3;
      break;
    case VGA_DAC_WRITE_INDEX:
      vga.write_index = value;
      vga.write_component = 0;
      vga.dac_state = 0;
      break;
    case VGA_DAC_DATA:
      // The DAC converts 6 bits a component; the top two bits of a write are lost.
      vga.dac[vga.write_index * 3 + vga.write_component] = static_cast<uint8_t>(value & 0x3F);
      if (++vga.write_component == 3) {
        vga.write_component = 0;
        vga.write_index = static_cast<uint8_t>(vga.write_index + 1);
      }
      break;
    default:
      break;
  }
  emu::advance(emu::PORT_ACCESS_SUB);
}

uint8_t port_in(uint16_t port) {
  uint8_t value = 0xFF;
  switch (port) {
    case VGA_DAC_MASK:
      value = vga.mask;
      break;
    case VGA_DAC_READ_INDEX:
      value = vga.dac_state;
      break;
    case VGA_DAC_WRITE_INDEX:
      value = vga.write_index;
      break;
    case VGA_DAC_DATA:
      value = vga.dac[vga.read_index * 3 + vga.read_component];
      if (++vga.read_component == 3) {
        vga.read_component = 0;
        vga.read_index = static_cast<uint8_t>(vga.read_index + 1);
      }
      break;
    case VGA_INPUT_STATUS:
      // The flag is read at the start of the access, with every event up to now handled.
      if (emu::timeline.now >= emu::timeline.next_event) emu::run_due_events();
      value = emu::timeline.now < emu::timeline.retrace_end ? VGA_STATUS_RETRACE : 0;
      break;
    default:
      break;
  }
  emu::advance(emu::PORT_ACCESS_SUB);
  return value;
}

uint8_t* vga_display_memory() {
  return vga.memory;
}

void vga_charge_writes(uint32_t bytes) {
  emu::advance(bytes * emu::DISPLAY_WRITE_SUB);
}

void vga_poll_retrace() {
  // The same as reading 3DAh once a microsecond until bit 3 shows: each
  // read samples the flag at its start and costs one port access.
  emu::Timeline& t = emu::timeline;
  for (;;) {
    if (t.now >= t.next_event) emu::run_due_events();
    if (t.now < t.retrace_end) {
      // This read sees the flag; the loop ends when it does.
      emu::advance(emu::PORT_ACCESS_SUB);
      return;
    }
    // Reads at now + i us for i < misses see the flag clear; read number
    // `misses` is the first to start inside the next retrace. A tick handler
    // running meanwhile may spend bus time of its own, so the flag is looked
    // at again rather than taken for granted.
    const uint64_t misses =
        (t.next_retrace_at - t.now + emu::PORT_ACCESS_SUB - 1) / emu::PORT_ACCESS_SUB;
    emu::advance(misses * emu::PORT_ACCESS_SUB);
  }
}
