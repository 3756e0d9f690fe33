#!/usr/bin/env python3
"""Reads every image file below a folder with kelvrane and writes one CSV row
per decoded symbol, with a progress bar on standard error.

    python3 examples/read_folder_csv.py scans/ codes.csv

Columns: file, text (in UTF-8, converted from the character sets the
symbol's ECI designators name; escaped as kelvrane-read prints it when the
bytes are no text), escaped, hex (the bytes), size (ROWSxCOLS), corners (four x,y
pairs), symbology_identifier, gs1_human_readable, eci (NUMBER@BYTE ...).
Files are listed as kelvrane-read -r lists them (by extension, sorted by name
at every level). A file that cannot be read is named on standard error with
the reason and the others are still read; the exit status is then 1.
The progress bar is tqdm's (Debian's python3-tqdm) when it is installed, else
a plain line.
"""
import argparse
import csv
import os
import sys

import kelvrane

IMAGE_EXTENSIONS = {".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".bmp", ".dib", ".pbm", ".pgm", ".ppm",
                    ".pnm", ".sr", ".ras", ".tif", ".tiff", ".webp", ".exr", ".hdr", ".pic", ".pxm"}
COLUMNS = ["file", "text", "escaped", "hex", "size", "corners", "symbology_identifier",
           "gs1_human_readable", "eci"]


def list_images(folder):
    """Image files below folder, sorted by name at every level."""
    found = []
    for entry in sorted(os.scandir(folder), key=lambda e: e.name.encode()):
        if entry.is_dir(follow_symlinks=False):
            found.extend(list_images(entry.path))
        elif os.path.splitext(entry.name)[1].lower() in IMAGE_EXTENSIONS:
            found.append(entry.path)
    return found


class PlainProgress:
    """A one-line progress display for when tqdm is not installed."""

    def __init__(self, total):
        self.total, self.done = total, 0

    def update(self, n=1):
        self.done += n
        sys.stderr.write("\r%d/%d files" % (self.done, self.total))
        sys.stderr.flush()

    def close(self):
        sys.stderr.write("\n")


def progress_bar(total):
    try:
        from tqdm import tqdm
    except ImportError:
        return PlainProgress(total)
    return tqdm(total=total, unit="file", file=sys.stderr)


def row(path, s):
    return {
        "file": path, "text": s.text, "escaped": int(s.escaped), "hex": s.bytes.hex(),
        "size": "%dx%d" % s.size, "corners": " ".join("%d,%d" % p for p in s.corners),
        "symbology_identifier": s.symbology_identifier, "gs1_human_readable": s.gs1_human_readable or "",
        "eci": " ".join("%d@%d" % e for e in s.eci),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("output", help="the CSV file to write")
    args = parser.parse_args()

    files = list_images(args.folder)
    failed = 0
    bar = progress_bar(len(files))
    with open(args.output, "w", newline="", encoding="utf-8") as out:
        writer = csv.DictWriter(out, fieldnames=COLUMNS)
        writer.writeheader()
        for path in files:
            try:
                symbols = kelvrane.read(path)
            except (OSError, ValueError) as e:
                failed += 1
                sys.stderr.write("%s: %s\n" % (path, e))
                symbols = []
            for s in symbols:
                writer.writerow(row(path, s))
            bar.update(1)
    bar.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
