#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes a small corpus of 256-colour PCX files made by independent encoders
(Pillow, and ImageMagick's convert when present) into the folder given as the
first argument, with Pillow's decoding of each file as reference:

  <name>.pcx   the picture
  <name>.pix   its pixels as Pillow decodes them, width*height bytes, row-major
  <name>.pal   its palette as Pillow reads it, 768 bytes of 8-bit components
  manifest.txt one line "<name> <width> <height>" per picture

Exits with status 3 when Pillow is missing, so the caller can skip."""

import os
import random
import shutil
import subprocess
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(3)


def picture(width, height, seed):
    """A P-mode picture with long flat runs (beyond 63 and 256 pixels), values
    that need the run escape (192 and above), a gradient and noise."""
    rng = random.Random(seed)
    pixels = bytearray(width * height)
    for y in range(height):
        for x in range(width):
            band = y * 4 // height
            if band == 0:
                v = 200 if x < width * 3 // 4 else 7  # long runs of an escaped value
            elif band == 1:
                v = (x + y) & 0xFF  # gradient over all values, runs of 1
            elif band == 2:
                v = rng.choice((0, 0, 0, 192, 193, 255, 63, 64))  # short runs and escapes
            else:
                v = rng.randrange(256)
            pixels[y * width + x] = v
    image = Image.frombytes("P", (width, height), bytes(pixels))
    # A palette that is not a grey ramp (Pillow would read that back as "L"),
    # with 255 and 3 among its components.
    palette = []
    for i in range(256):
        palette += [(i * 37 + 3) & 0xFF, (255 - i) & 0xFF, rng.randrange(256)]
    palette[0:3] = [255, 3, 0]
    image.putpalette(palette)
    return image


def reference(path):
    """Pillow's decoding of a PCX file: (width, height, pixels, palette)."""
    with Image.open(path) as image:
        image.load()
        width, height = image.size
        if image.mode == "L":
            palette = bytes(v for i in range(256) for v in (i, i, i))
        else:
            palette = bytes(image.getpalette()[:768])
        pixels = image.tobytes()
    return width, height, pixels, palette + bytes(768 - len(palette))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    made = []

    for name, size, seed in (("pil_frame", (320, 200), 1), ("pil_small", (40, 24), 2)):
        path = os.path.join(out, name + ".pcx")
        picture(size[0], size[1], seed).save(path, format="PCX")
        made.append((name, path))

    convert = shutil.which("convert")
    if convert:
        source = os.path.join(out, "im_source.png")
        picture(320, 200, 3).save(source, format="PNG")
        path = os.path.join(out, "im_frame.pcx")
        result = subprocess.run([convert, source, "-type", "Palette", path],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if result.returncode == 0 and os.path.exists(path):
            made.append(("im_frame", path))

    with open(os.path.join(out, "manifest.txt"), "w") as manifest:
        for name, path in made:
            width, height, pixels, palette = reference(path)
            with open(os.path.join(out, name + ".pix"), "wb") as f:
                f.write(pixels)
            with open(os.path.join(out, name + ".pal"), "wb") as f:
                f.write(palette)
            manifest.write(f"{name} {width} {height}\n")


if __name__ == "__main__":
    main()
