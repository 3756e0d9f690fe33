#!/usr/bin/env python3
"""Regenerates tests/data/gs1/symbols.txt: GS1 DataMatrix symbols made by
zint --gs1, as module matrices in the format of tests/data/ecc200/symbols.txt
(see make_ecc200_fixtures.py), for the GS1 test that reads them end to end
(tests/reader/interpretation/gs1_symbols_test.cpp, which holds what each
must read as).

Run from anywhere: python3 tests/data/make_gs1_fixtures.py
Needs: zint (scripts/install-deps.sh installs it).

Valid data of each kind of AI, and invalid data zint still encodes: it
encodes a wrong check digit, a bad date or an unknown country with a
warning, and never looks at required or excluded AIs. AIs newer than this
zint (8014) need --gs1nocheck.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_ecc200_fixtures import write_symbols, zint_with  # noqa: E402

OUT = os.path.join(HERE, "gs1", "symbols.txt")
GS = b"\x1d"
# AIs whose data has a length of its own and so no separator after it, by
# their first two digits.
PREDEFINED = {"00", "01", "02", "03", "04", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20",
              "31", "32", "33", "34", "35", "36", "41"}

# (name, extra zint options, element strings in zint's bracket notation)
SYMBOLS = [
    ("gs1-fixed-date-variable", [], "[01]09506000134352[17]201225[10]ABC123"),
    ("gs1-newest-ai-8014", ["--gs1nocheck"], "[01]09506000134352[8014]0614141ABC4V[21]X1"),
    ("gs1-check-character-pair-8013", [], "[8013]1987654Ad4X4bL5ttr2310c2K"),
    ("gs1-date-time-day-zero", [], "[01]09506000134352[7003]2512312359[11]250200"),
    ("gs1-codes-and-iban", [], "[415]9501101530003[8020]REF42[3911]9781234[8007]GB82WEST12345698765432"),
    ("gs1-fixed-length-with-separator", [], "[8006]095060001343520102[10]LOT"),
    ("gs1-optional-component", [], "[01]09506000134352[7007]201225201231[3103]000500"),
    ("gs1-wrong-check-digit", [], "[01]09506000134353[10]ABC"),
    ("gs1-wrong-check-character-pair", ["--gs1nocheck"], "[01]09506000134352[8014]0614141ABC4W"),
    ("gs1-bad-date", [], "[01]09506000134352[17]210229"),
    ("gs1-unknown-country", [], "[01]09506000134352[422]999"),
    ("gs1-missing-required-ai", [], "[10]ABC123[17]201225"),
    ("gs1-excluded-pair", [], "[01]09506000134352[3100]000500[3101]000050"),
]


def element_strings(bracketed):
    """The bytes a reader decodes: each AI and its data, and a separator after
    data whose length is not predefined unless it ends the message."""
    elements = re.findall(r"\[(\d+)\]([^\[]*)", bracketed)
    out = b""
    for i, (ai, data) in enumerate(elements):
        out += (ai + data).encode("ascii")
        if ai[:2] not in PREDEFINED and i < len(elements) - 1:
            out += GS
    return out


def main():
    entries = []
    for name, options, bracketed in SYMBOLS:
        generator, rows = zint_with(["--gs1"] + options + ["-d", bracketed], None)
        entries.append((name, element_strings(bracketed), "functions ]d2 gs1\n", generator, rows))
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    n = write_symbols(OUT, entries, "tests/data/make_gs1_fixtures.py")
    print("wrote %d symbols to %s" % (n, OUT))


if __name__ == "__main__":
    main()
