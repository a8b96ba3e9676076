// SPDX-License-Identifier: MIT
// PNG encoding on libpng: one IHDR, the rows, no ancillary chunks.
#include "app/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstring>

#include "os/os.h"

namespace app {

namespace {

// Encodes into `f` with `png` and `info` made; false when libpng reports an
// error. Nothing here is changed between setjmp and a longjmp back to it.
bool encode_rows(std::FILE* f, png_structp png, png_infop info, int width, int height,
                 const uint8_t* rgb, bool (*stop)()) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    if (stop != nullptr && stop()) png_error(png, "stopped");
    png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * stride));
  }
  png_write_end(png, nullptr);
  return true;
}

// libpng's errors end the encoding with its message kept for ours, not printed.
void on_png_error(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

bool encode_png(std::FILE* f, int width, int height, const uint8_t* rgb, std::string& error,
                bool (*stop)()) {
  std::string why = "out of memory";
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, on_png_error, on_png_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool ok =
      png != nullptr && info != nullptr && encode_rows(f, png, info, width, height, rgb, stop);
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  if (!ok) error = "PNG encoding failed: " + why;
  return ok;
}

bool write_png_file(const std::string& path, int width, int height, const uint8_t* rgb,
                    std::string& error) {
  // A temporary beside `path`, renamed over it once the picture is whole: a
  // failure never leaves half a PNG under the real name.
  std::string why;
  if (os::write_whole(os::u8path(path),
                      [&](std::FILE* f) { return encode_png(f, width, height, rgb, why); }))
    return true;
  const int system_error = errno;
  error = !why.empty() ? why : "cannot write " + path;
  if (system_error != 0) error += std::string(": ") + std::strerror(system_error);
  return false;
}

}  // namespace app
