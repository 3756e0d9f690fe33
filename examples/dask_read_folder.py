#!/usr/bin/env python3
"""Reads every image file below a folder with Dask and writes one JSON line
per decoded symbol, with the fields and in the order kelvrane-read --json -r
gives them: file, text, escaped, hex, corners, pass, symbologyIdentifier,
gs1, and the function-codeword fields of the symbols that have them.

On this machine (a local cluster of worker processes):

    python3 examples/dask_read_folder.py scans/ codes.jsonl --workers 4

On a Dask cluster: the folder on a file system every worker sees under the
same path, the kelvrane module installed on every worker, and

    python3 examples/dask_read_folder.py /shared/scans codes.jsonl --scheduler tcp://HOST:8786
"""
import argparse
import json
import os
import sys

import dask.bag as db
from dask.distributed import Client, LocalCluster

# The extensions kelvrane-read -r picks up that Pillow reads too.
IMAGE_EXTENSIONS = {".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".bmp", ".dib", ".pbm", ".pgm", ".ppm",
                    ".pnm", ".tif", ".tiff", ".webp"}


def list_images(folder):
    """Image files below folder, sorted by name at every level as kelvrane-read -r lists them."""
    found = []
    for entry in sorted(os.scandir(folder), key=lambda e: e.name.encode()):
        if entry.is_dir(follow_symlinks=False):
            found.extend(list_images(entry.path))
        elif os.path.splitext(entry.name)[1].lower() in IMAGE_EXTENSIONS:
            found.append(entry.path)
    return found


def read_file(path):
    """The symbols of one file as kelvrane-read --json records (runs on a worker)."""
    import numpy as np
    from PIL import Image, ImageOps

    import kelvrane

    with Image.open(path) as picture:
        picture = ImageOps.exif_transpose(picture)
        if picture.mode in ("1", "L"):
            image = np.asarray(picture.convert("L"))
        else:
            # Colour as BGR, so that the gray conversion is the reader's own.
            image = np.asarray(picture.convert("RGB"))[:, :, ::-1]
    return [as_json(path, s) for s in kelvrane.read(image)]


def as_json(path, s):
    """One symbol as kelvrane-read --json writes it."""
    import kelvrane

    record = {"file": path, "text": s.text, "escaped": s.escaped, "characterSets": list(s.character_sets)}
    if s.escaped:
        record["characterSetError"] = s.character_set_error
    record.update({"hex": s.bytes.hex(), "corners": [list(p) for p in s.corners], "pass": s.pass_,
                   "symbologyIdentifier": s.symbology_identifier, "gs1": s.gs1})
    if s.gs1 and s.gs1_error is None:
        record.update(gs1HumanReadable=s.gs1_human_readable, gs1Split=True)
    elif s.gs1:
        record.update(gs1HumanReadable=kelvrane.escape_text(s.bytes), gs1Split=False, gs1Error=s.gs1_error)
    if s.eci:
        record["eci"] = [{"number": number, "position": position} for number, position in s.eci]
    if s.structured_append:
        position, count, file_id = s.structured_append
        record["structuredAppend"] = {"position": position, "count": count, "fileId": list(file_id)}
    if s.reader_programming:
        record["readerProgramming"] = True
    if s.macro:
        record["macro"] = f"0{s.macro}"
    return record


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("output", help="JSON lines file to write")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster")
    args = parser.parse_args()

    files = list_images(args.folder)
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    with client:
        partitions = max(1, min(len(files), 8 * len(client.scheduler_info()["workers"])))
        records = db.from_sequence(files, npartitions=partitions).map(read_file).flatten().compute()
    with open(args.output, "w", encoding="utf-8") as out:
        for record in records:
            out.write(json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n")
    print(f"{len(files)} files, {len(records)} symbols -> {args.output}", file=sys.stderr)


if __name__ == "__main__":
    main()
