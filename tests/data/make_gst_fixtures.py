#!/usr/bin/env python3
"""Regenerates tests/data/gst/symbols.txt: the symbols the GStreamer element's
tests need beyond tests/data/ecc200/symbols.txt, made by zint, in that file's
format (see make_ecc200_fixtures.py).

    python3 tests/data/make_gst_fixtures.py

- zint-utf8-zero: UTF-8 data with a zero byte in it, which GStreamer's
  strings cannot hold.
- zint-frame-1 .. zint-frame-4: one text per frame of a test sequence,
  printable without escapes in gst-launch-1.0's message lines.
"""
import os

from make_ecc200_fixtures import write_symbols, zint_auto

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "gst", "symbols.txt")

MESSAGES = [("zint-utf8-zero", "Größe\0LOT-42".encode())] + [
    ("zint-frame-%d" % n, ("KELVRANE-FRAME-%d" % n).encode()) for n in range(1, 5)]


def main():
    entries = []
    for name, message in MESSAGES:
        generator, rows = zint_auto(message)
        entries.append((name, message, "", generator, rows))
    n = write_symbols(OUT, entries, "tests/data/make_gst_fixtures.py")
    print("wrote %d symbols to %s" % (n, OUT))


if __name__ == "__main__":
    main()
