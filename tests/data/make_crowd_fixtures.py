#!/usr/bin/env python3
"""Regenerates tests/data/ecc200/crowd.txt: 96 small symbols with texts of
their own, as sheets of labels and racks of sample tubes carry them, for
frames that show many symbols at once (each text once, so that a symbol
reported twice or read as its neighbour shows).

Run from anywhere: python3 tests/data/make_crowd_fixtures.py
Needs: dmtxwrite, zint (scripts/install-deps.sh installs both).
The format is that of tests/data/ecc200/symbols.txt (see
make_ecc200_fixtures.py).
"""
import os

from make_ecc200_fixtures import HERE, dmtxwrite, write_symbols, zint

OUT = os.path.join(HERE, "ecc200", "crowd.txt")

# (size, zint's --vers, text of label number n): each text fills its size
# without needing the next one.
KINDS = [
    ("12x12", 2, lambda n: b"S%06d" % (4711 * n % 1000000)),
    ("14x14", 3, lambda n: b"R%d-%s%02d" % (n % 9 + 1, b"ABCDEFGH"[n % 8:n % 8 + 1], n % 12 + 1)),
    ("16x16", 4, lambda n: b"LOT-2026-%04d" % (97 * n % 10000)),
    ("18x18", 5, lambda n: b"WELL %s%02d PLATE %d" % (b"ABCDEFGH"[n % 8:n % 8 + 1], n % 12 + 1, n)),
]
PER_KIND = 24


def symbols():
    out = []
    for size, version, text_of in KINDS:
        for i in range(PER_KIND):
            text = text_of(len(out) + 1)
            # Both generators, so that neither one's choices of encodation
            # and padding is all the crowd shows.
            if i % 2 == 0:
                generator, rows = zint(text, version)
                name = "crowd-zint-%s-%02d" % (size, i)
            else:
                generator, rows = dmtxwrite(text, "a", size)
                name = "crowd-dmtx-%s-%02d" % (size, i)
            out.append((name, text, "", generator, rows))
    texts = [text for _, text, _, _, _ in out]
    assert len(set(texts)) == len(texts), "every label's text is its own"
    return out


def main():
    n = write_symbols(OUT, symbols(), "tests/data/make_crowd_fixtures.py")
    print("wrote %d symbols to %s" % (n, OUT))


if __name__ == "__main__":
    main()
