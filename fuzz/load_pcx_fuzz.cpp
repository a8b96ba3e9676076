// SPDX-License-Identifier: MIT
// libFuzzer target for the PCX loader. Input: two bytes of buffer length
// (little-endian, taken modulo 64001, so 0..64000), one flag byte (bit 0:
// program the palette), then the file itself. The buffer is exactly that
// long, so the address sanitizer sees any store past it. A load that fails
// prints its message and must leave the buffer and the DAC as they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "graphics/pcx.h"
#include "hosts/headless/headless_host.h"

namespace {

constexpr uint8_t FILL = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t len = static_cast<int32_t>((data[0] | data[1] << 8) % 64001);
  const uint16_t set_palette = data[2] & 1;
  fuzz::write_scratch_file("PICTURE.PCX", data + 3, size - 3);

  std::vector<uint8_t> buffer(static_cast<size_t>(len), FILL);
  fuzz::Listener listener;
  headless::Options options;
  options.config.data_dir = fuzz::scratch_dir();
  headless::run(options, listener, [&] {
    uint8_t dac_before[768];
    std::memcpy(dac_before, machine::dac(), sizeof dac_before);
    load_pcx("PICTURE.PCX", buffer.data(), len, set_palette);
    if (listener.text_bytes != 0) {
      // A refused file changes nothing.
      for (const uint8_t b : buffer) {
        if (b != FILL) std::abort();
      }
      if (std::memcmp(dac_before, machine::dac(), sizeof dac_before) != 0) std::abort();
    } else if (set_palette == 0 &&
               std::memcmp(dac_before, machine::dac(), sizeof dac_before) != 0) {
      // With the palette off the DAC is left alone even for a good file.
      std::abort();
    }
    return 0;
  });
  return 0;
}
