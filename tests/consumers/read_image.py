"""Decodes an image with Pillow or Qt's QImage and prints it as a plain PBM, 1 = black.

Run by tests/formats_test.cpp with Debian's python3: read_image.py pillow|qt FILE.
Pillow gives an XBM's set bits as 1, which its mode "1" shows white: it keeps the bits, not
their meaning, so for XBM a 1 is ink. Exits 3 when the library is missing.
"""
import sys


def main():
    library, path = sys.argv[1], sys.argv[2]
    if library == "pillow":
        try:
            from PIL import Image
        except ImportError:
            return 3
        image = Image.open(path)
        image.load()
        width, height = image.size
        grey = image.convert("L")
        ink = (lambda v: v > 127) if image.format == "XBM" else (lambda v: v <= 127)
        pixels = [[ink(grey.getpixel((x, y))) for x in range(width)] for y in range(height)]
    else:
        try:
            from PyQt5.QtGui import QImage
        except ImportError:
            return 3
        image = QImage(path)
        if image.isNull():
            print("QImage could not read " + path, file=sys.stderr)
            return 1
        width, height = image.width(), image.height()
        pixels = [[image.pixelColor(x, y).lightness() <= 127 for x in range(width)]
                  for y in range(height)]
    lines = ["P1", "%d %d" % (width, height)]
    lines += ["".join("1" if p else "0" for p in row) for row in pixels]
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
