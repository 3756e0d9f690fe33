#!/usr/bin/env python3
"""Makes peer-bench's clean sets: every one of the 30 ECC 200 sizes and of the
18 rectangular extension (DMRE) sizes in each of the six encodations (ASCII,
C40, Text, X12, EDIFACT, Base 256), each message as long as three quarters
of what fits, written as module matrices in the format of
tests/data/ecc200/symbols.txt. peer-bench renders them upright at 5 to 10
pixels per module, the extension sizes as a set of their own.

dmtxwrite makes every symbol with the encodation forced, except 144 x 144:
dmtxwrite lays out that size's error-correction blocks one after the other
instead of interleaved (see the README), so those come from zint with a
message in the encodation's own characters, from which zint picks it. The
extension sizes, which dmtxwrite does not make, come from zint the same way.

Run: python3 tools/peer-bench/make_clean_symbols.py OUTPUT_FILE
Needs: dmtxwrite, zint (scripts/install-deps.sh installs both).
"""
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "data"))
import make_ecc200_fixtures as fixtures  # noqa: E402

FILL = 0.75  # share of the longest message that fits
LARGEST_SQUARE = (144, 144)

# dmtxwrite's encodation letter and the characters each encodation holds best.
ENCODATIONS = [
    ("ascii", "a", b"Kelvrane 2026 reads 0123456789 labels, lots and parts."),
    ("c40", "c", b"ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789"),
    ("text", "t", b"abcdefghijklmnopqrstuvwxyz 0123456789"),
    ("x12", "x", b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 *>\r"),
    ("edifact", "e", b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^"),
    ("base256", "8", bytes(range(1, 256))),
]


def message(rng, alphabet, length):
    return bytes(rng.choice(alphabet) for _ in range(length))


def fits(make, text):
    try:
        make(text)
        return True
    except subprocess.CalledProcessError:
        return False


def longest(make, rng, alphabet):
    """Longest message of the alphabet that make() encodes, by halving the gap."""
    low, high = 0, 1
    while fits(make, message(random.Random(0), alphabet, high)):
        low, high = high, high * 2
    while high - low > 1:
        middle = (low + high) // 2
        if fits(make, message(random.Random(0), alphabet, middle)):
            low = middle
        else:
            high = middle
    return low


def symbols():
    rng = random.Random(20261211)
    out = []
    for index, (rows, cols, _) in enumerate(fixtures.SIZES):
        size = "%dx%d" % (rows, cols)
        for name, letter, alphabet in ENCODATIONS:
            if (rows, cols) == LARGEST_SQUARE:
                def make(text, version=index + 1):
                    return fixtures.zint(text, version)
                generator = "zint"
            else:
                def make(text, letter=letter, size=size):
                    return fixtures.dmtxwrite(text, letter, size)
                generator = "dmtx"
            out += filled(make, rng, alphabet, "%s-%s-%s" % (generator, name, size))
    for index, (rows, cols, _) in enumerate(fixtures.DMRE_SIZES):
        for name, _, alphabet in ENCODATIONS:
            def make(text, version=fixtures.FIRST_DMRE_VERSION + index):
                return fixtures.zint(text, version)
            out += filled(make, rng, alphabet, "zint-%s-%dx%d" % (name, rows, cols))
    return out


def filled(make, rng, alphabet, name):
    """The symbol of a message FILL as long as the longest that make()
    encodes, as a one-entry list; empty when nothing fits."""
    n = longest(make, rng, alphabet)
    if n == 0:
        print("no message fits %s; left out" % name, file=sys.stderr)
        return []
    text = message(rng, alphabet, max(1, int(n * FILL)))
    while not fits(make, text):  # another draw of the same length can need more room
        text = text[:-1]
    command, matrix = make(text)
    return [(name, text, "", command, matrix)]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_clean_symbols.py OUTPUT_FILE")
    n = fixtures.write_symbols(sys.argv[1], symbols(), "tools/peer-bench/make_clean_symbols.py")
    print("wrote %d symbols to %s" % (n, sys.argv[1]))


if __name__ == "__main__":
    main()
