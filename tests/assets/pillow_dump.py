# SPDX-License-Identifier: MIT
"""Decodes the show's PCX files with Pillow, an encoder-independent reader.

usage: pillow_dump.py DATA_DIR OUT_DIR NAME...
For each NAME writes OUT_DIR/NAME.pix (the pixels, row after row),
OUT_DIR/NAME.pal (768 palette bytes, 8-bit components) and a line
"NAME WIDTH HEIGHT" in OUT_DIR/manifest.txt.
"""
import os
import sys

from PIL import Image


def main():
    data_dir, out_dir, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(os.path.join(out_dir, "manifest.txt"), "w") as manifest:
        for name in names:
            with Image.open(os.path.join(data_dir, name)) as im:
                if im.format != "PCX" or im.mode != "P":
                    sys.exit("%s: not a palette PCX picture (%s, %s)" % (name, im.format, im.mode))
                pixels = im.tobytes()
                palette = bytes(im.getpalette()[:768])
                palette += bytes(768 - len(palette))
                width, height = im.size
            with open(os.path.join(out_dir, name + ".pix"), "wb") as f:
                f.write(pixels)
            with open(os.path.join(out_dir, name + ".pal"), "wb") as f:
                f.write(palette)
            manifest.write("%s %d %d\n" % (name, width, height))


if __name__ == "__main__":
    main()
