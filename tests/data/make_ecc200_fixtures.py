#!/usr/bin/env python3
"""Regenerates tests/data/ecc200/symbols.txt: real ECC 200 symbols made by the
Debian generators dmtxwrite (dmtx-utils) and zint, as module matrices; and
tests/data/ecc200/dmre_symbols.txt: the 18 rectangular extension (DMRE) sizes,
which only zint makes, in a file of their own, since the ECC 200 stage reads
them only when asked to.

Run from anywhere: python3 tests/data/make_ecc200_fixtures.py
Needs: dmtxwrite, zint (scripts/install-deps.sh installs both).

File format, one block per symbol:
    symbol NAME
    generator COMMAND LINE
    text HEX BYTES OF THE DECODED MESSAGE
    [functions WHAT THE FUNCTION CODEWORDS SAY]
    size ROWS COLS
    ROWS lines of COLS characters, '1' dark, '0' light
    end

The functions line is there only for symbols that hold function codewords
(FNC1, Structured Append, Reader Programming, macros, ECI): their symbology
identifier, then "gs1", "aim", "programming", "macro05"/"macro06",
"append POSITION/COUNT file ID1,ID2" and "eci NUMBER@BYTE" as they apply, in
that order. Such a symbol's text is what a reader that decodes the function
codewords reports (GS for FNC1 separators, macro header and trailer).
"""
import os
import random
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "ecc200", "symbols.txt")
DMRE_OUT = os.path.join(HERE, "ecc200", "dmre_symbols.txt")

# (rows, cols, data codewords) in the standard's order; zint's --vers numbers
# follow the same order (1..24 square, 25..30 rectangular).
SIZES = [
    (10, 10, 3), (12, 12, 5), (14, 14, 8), (16, 16, 12), (18, 18, 18), (20, 20, 22),
    (22, 22, 30), (24, 24, 36), (26, 26, 44), (32, 32, 62), (36, 36, 86), (40, 40, 114),
    (44, 44, 144), (48, 48, 174), (52, 52, 204), (64, 64, 280), (72, 72, 368),
    (80, 80, 456), (88, 88, 576), (96, 96, 696), (104, 104, 816), (120, 120, 1050),
    (132, 132, 1304), (144, 144, 1558),
    (8, 18, 5), (8, 32, 10), (12, 26, 16), (12, 36, 22), (16, 36, 32), (16, 48, 49),
]

# The rectangular extension sizes, zint's --vers 31..48 in this order.
DMRE_SIZES = [
    (8, 48, 18), (8, 64, 24), (8, 80, 32), (8, 96, 38), (8, 120, 49), (8, 144, 63),
    (12, 64, 43), (12, 88, 64), (16, 64, 62), (20, 36, 44), (20, 44, 56), (20, 64, 84),
    (22, 48, 72), (24, 48, 80), (24, 64, 108), (26, 40, 70), (26, 48, 90), (26, 64, 118),
]
FIRST_DMRE_VERSION = 31


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] != b"\n":
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    assert fields[0] == b"P5", fields
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height]
    return width, height, pixels


def dmtxwrite(message, encoding, size):
    """Symbol from dmtxwrite at one pixel per module with a one-pixel margin."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "symbol.pgm")
        args = ["dmtxwrite", "-e", encoding, "-s", size, "-d", "1", "-m", "1", "-o", path]
        subprocess.run(args, input=message, check=True, capture_output=True)
        width, height, pixels = read_pgm(path)
    rows = []
    for y in range(1, height - 1):
        rows.append("".join("1" if pixels[y * width + x] < 128 else "0"
                            for x in range(1, width - 1)))
    return " ".join(args[:-2]), rows


def zint(message, version):
    """Symbol from zint's module dump (hex nibbles per row)."""
    args = ["zint", "-b", "DATAMATRIX", "--vers=%d" % version, "--binary", "--dump", "-i", "-"]
    nrows, ncols, _ = (SIZES + DMRE_SIZES)[version - 1]
    rows = zint_rows(args, message)
    assert len(rows) == nrows and len(rows[0]) == ncols, (version, len(rows))
    return " ".join(args[:-2]), rows


def zint_rows(args, message):
    """Module rows of zint's dump (hex nibbles per row, padded to whole nibbles)."""
    out = subprocess.run(args, input=message, check=True, capture_output=True).stdout.decode()
    rows_hex = [line.replace(" ", "") for line in out.splitlines() if line.strip()]
    rows = ["".join(format(int(ch, 16), "04b") for ch in line) for line in rows_hex]
    # The dump pads each row to whole nibbles; the width is the table's.
    widths = [c for r, c, _ in SIZES + DMRE_SIZES if r == len(rows) and c <= len(rows[0]) < c + 4]
    assert len(widths) == 1, (len(rows), len(rows[0]))
    return [row[:widths[0]] for row in rows]


def zint_with(options, message):
    """A symbol zint chooses the size of, with extra options (GS1, ECI, ...).
    A message of None: the options carry the data (zint takes segments only
    that way)."""
    args = ["zint", "-b", "DATAMATRIX"] + options + ["--dump"]
    if message is None:
        return " ".join(args), zint_rows(args, b"")
    args += ["-i", "-"]
    return " ".join(args[:-2]), zint_rows(args, message)


GS = "\x1d"
RS = "\x1e"
EOT = "\x04"

# Symbols with function codewords: (name, zint options, input, decoded
# message, what the function codewords say).
FUNCTION_SYMBOLS = [
    ("zint-gs1", ["--gs1"], b"[01]09506000134352[17]201225[10]ABC123",
     b"010950600013435217201225" b"10ABC123", "]d2 gs1"),
    ("zint-gs1-separator", ["--gs1"], b"[01]09506000134352[10]ABC123[17]201225",
     b"0109506000134352" b"10ABC123" + GS.encode() + b"17201225", "]d2 gs1"),
    ("zint-gs1-c40", ["--gs1"], b"[10]ABCDEFGHIJKLMNOP[21]QRSTUVWXYZ12345[240]ABCDEFGHIJ",
     b"10ABCDEFGHIJKLMNOP" + GS.encode() + b"21QRSTUVWXYZ12345" + GS.encode() + b"240ABCDEFGHIJ", "]d2 gs1"),
    ("zint-gs1-gs-byte", ["--gs1", "--gssep"], b"[01]09506000134352[10]ABC123[17]201225",
     b"0109506000134352" b"10ABC123" + GS.encode() + b"17201225", "]d2 gs1"),
    ("zint-eci-26", ["--eci=26"], "Grüße".encode(), "Grüße".encode(), "]d4 eci 26@0"),
    ("zint-eci-3", ["--eci=3"], "café".encode(), "café".encode("latin-1"), "]d4 eci 3@0"),
    ("zint-eci-899", ["--eci=899", "--binary"], b"\x00\xff AB", b"\x00\xff AB", "]d4 eci 899@0"),
    ("zint-eci-999999", ["--eci=999999"], b"AB", b"AB", "]d4 eci 999999@0"),
    ("zint-eci-segments", ["--eci=26", "-d", "xy", "--seg1=3,ABC"], None, b"xyABC", "]d4 eci 26@0 eci 3@2"),
    ("zint-eci-cyrillic", ["--eci=7"], "Жук".encode(), "Жук".encode("iso-8859-5"), "]d4 eci 7@0"),
    ("zint-eci-shift-jis", ["-d", "a", "--seg1=20,日本"], None, b"a" + "日本".encode("shift_jis"), "]d4 eci 20@1"),
    ("zint-structapp-1-of-2", ["--structapp=1,2,001254"], b"ABC", b"ABC", "]d1 append 1/2 file 1,254"),
    ("zint-structapp-16-of-16", ["--structapp=16,16,254254"], b"LAST OF 16", b"LAST OF 16",
     "]d1 append 16/16 file 254,254"),
    ("zint-structapp-gs1", ["--gs1", "--structapp=2,3,100100"], b"[01]09506000134352",
     b"0109506000134352", "]d2 gs1 append 2/3 file 100,100"),
    ("zint-init", ["--init"], b"SET 42", b"SET 42", "]d1 programming"),
    ("zint-macro05", ["--binary"], (RS.join(["[)>", "05" + GS + "DATA 12", EOT])).encode(),
     (RS.join(["[)>", "05" + GS + "DATA 12", EOT])).encode(), "]d1 macro05"),
    ("zint-macro06", ["--binary"], (RS.join(["[)>", "06" + GS + "9ABC", EOT])).encode(),
     (RS.join(["[)>", "06" + GS + "9ABC", EOT])).encode(), "]d1 macro06"),
]

# Binary data with zero bytes at the start, in the middle and at the end.
ZERO_BYTES = b"\x00\x80\x81\x82\x83\x00\x84\x85\x86\x87\x00"


def sample_text(rng, length):
    """Mixed text: words, capitals and digit runs, so that encoders change modes."""
    words = ["kelvrane", "DATA", "matrix", "Reader", "ECC200", "label", "2026", "0042",
             "frame", "LOT", "12345678", "serial", "A-B/C", "x", "quiet zone"]
    out = ""
    while len(out) < length:
        out += rng.choice(words) + rng.choice([" ", "-", ".", ":", "/", ""])
    return out[:length].encode("ascii")


def symbols():
    rng = random.Random(20261211)
    out = []
    # Every size from both generators.
    for index, (rows, cols, data) in enumerate(SIZES):
        size = "%dx%d" % (rows, cols)
        # ASCII: letters take one codeword, digit pairs one per two digits.
        text = sample_text(rng, max(1, data * 3 // 4))
        out.append(("dmtx-ascii-" + size, text) + dmtxwrite(text, "a", size))
        text = sample_text(rng, max(1, data * 3 // 4))
        out.append(("zint-" + size, text) + zint(text, index + 1))

    # Every encodation, forced through dmtxwrite.
    cases = [
        ("dmtx-digits", b"0123456789" * 4, "a", "s"),
        ("dmtx-upper-shift", b"caf\xe9 na\xefve \xff\x80\xa0 end", "a", "s"),
        ("dmtx-c40", b"KELVRANE 2026 DATAMATRIX READER", "c", "s"),
        ("dmtx-c40-shifts", b"PART#4711/B: OK! (A+B)", "c", "s"),
        ("dmtx-text", b"the quick brown fox jumps over the lazy dog 42", "t", "s"),
        ("dmtx-text-capitals", b"Mixed Case In Text Mode", "t", "s"),
        ("dmtx-x12", b"ABC*123>XYZ 789\r0 *>", "x", "s"),
        ("dmtx-edifact", b"EDIFACT TEST @ 2026 ^? [ABC]", "e", "s"),
        ("dmtx-base256-short", bytes(range(0x80, 0xa0)), "8", "s"),
        ("dmtx-base256-long", bytes(rng.randrange(1, 256) for _ in range(300)), "8", "s"),
        ("dmtx-c40-rect", b"RECTANGULAR 12", "c", "r"),
        ("dmtx-edifact-rect", b"EDI@RECT", "e", "r"),
        # Dark modules beside both finder bars along most of their length:
        # the bars look two modules wide, only the timing patterns tell.
        ("dmtx-dark-beside-finder", b"x jz46u2h", "t", "8x32"),
    ]
    for name, text, encoding, size in cases:
        out.append((name, text) + dmtxwrite(text, encoding, size))
    # zint picks its own encodation mix.
    for i, text in enumerate([b"Hello World 12345 HELLO world", b"lower case text here",
                              b"UPPER CASE C40 TEXT 0987", b"\x01\x02 binary \xfe\xfd"]):
        out.append(("zint-auto-%d" % i, text) + zint_auto(text))

    # Zero bytes: zint writes a leading or trailing one as ASCII and the
    # middle one inside Base 256; dmtxwrite keeps all three in Base 256, also
    # in a 144 x 144 symbol, whose error correction it lays out its own way.
    for name, text in [("zint-zero-bytes", ZERO_BYTES), ("zint-zero-middle", ZERO_BYTES[1:-1])]:
        out.append((name, text) + zint_auto(text))
    out.append(("dmtx-base256-zero-bytes", ZERO_BYTES) + dmtxwrite(ZERO_BYTES, "8", "s"))
    text = bytes(rng.randrange(0, 256) for _ in range(1200))
    text = b"\x00" + text[1:600] + b"\x00" + text[601:-1] + b"\x00"
    out.append(("dmtx-base256-zero-bytes-144x144", text) + dmtxwrite(text, "8", "144x144"))
    return out


def dmre_symbols():
    """Every DMRE size: mixed text at three quarters of its data (zint picks
    the encodations), and random bytes as many as fit, so that data rather
    than padding fills the symbol; three sizes also with text of one
    encodation's own characters."""
    rng = random.Random(20261213)
    out = []
    for index, (rows, cols, data) in enumerate(DMRE_SIZES):
        size = "%dx%d" % (rows, cols)
        version = FIRST_DMRE_VERSION + index
        text = sample_text(rng, max(1, data * 3 // 4))
        out.append(("zint-" + size, text) + zint(text, version))
        text = bytes(rng.randrange(0, 256) for _ in range(data))
        while True:
            try:
                out.append(("zint-bytes-" + size, text) + zint(text, version))
                break
            except subprocess.CalledProcessError:  # zint: too long for the size
                text = text[:-1]
    for name, text, version in [("zint-c40-8x144", b"DMRE 8X144 C40 CAPITALS AND 0123456789 DIGITS", 36),
                                ("zint-text-26x40", b"lower case text in a twenty six by forty", 46),
                                ("zint-edifact-26x48", b"EDIFACT@DMRE/26X48:=?>" * 3, 47)]:
        out.append((name, text) + zint(text, version))
    return out


def zint_auto(message):
    return zint_with(["--square", "--binary"], message)


def write_symbols(path, entries, made_by):
    """Writes (name, text, functions line or "", generator, rows) tuples in the
    format above."""
    blocks = []
    for name, text, functions, generator, rows in entries:
        blocks.append("symbol %s\ngenerator %s\ntext %s\n%ssize %d %d\n%s\nend\n" % (
            name, generator, text.hex(), functions, len(rows), len(rows[0]), "\n".join(rows)))
    with open(path, "w") as f:
        f.write("# Generated by %s; do not edit.\n" % made_by)
        f.write("".join(blocks))
    return len(blocks)


def main():
    entries = [(name, text, "", generator, rows) for name, text, generator, rows in symbols()]
    for name, options, message, decoded, functions in FUNCTION_SYMBOLS:
        entries.append((name, decoded, "functions %s\n" % functions) + zint_with(options, message))
    n = write_symbols(OUT, entries, "tests/data/make_ecc200_fixtures.py")
    print("wrote %d symbols to %s" % (n, OUT))
    entries = [(name, text, "", generator, rows) for name, text, generator, rows in dmre_symbols()]
    n = write_symbols(DMRE_OUT, entries, "tests/data/make_ecc200_fixtures.py")
    print("wrote %d symbols to %s" % (n, DMRE_OUT))


if __name__ == "__main__":
    main()
