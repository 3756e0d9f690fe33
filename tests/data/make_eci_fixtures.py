#!/usr/bin/env python3
"""Regenerates tests/data/eci/symbols.txt: real symbols made by zint with ECI
designators, as module matrices, for the tests of the text people are shown.

Run from anywhere: python3 tests/data/make_eci_fixtures.py
Needs: zint (scripts/install-deps.sh installs it).

The file has the format of tests/data/ecc200/symbols.txt (see
make_ecc200_fixtures.py); every symbol has a functions line with its
designators. There is one symbol for every designator zint writes (3 to 13,
15 to 18, 20 to 35, 170, 899), each holding characters of its own set; symbols
of several segments; numbers that name no character set; and bytes their set
does not have, written with --binary so that zint passes them on unchanged.
The bytes each symbol must decode to come from Python's codecs, apart from
zint and from the C library the reader converts with.
"""
import os

from make_ecc200_fixtures import write_symbols, zint_with

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "eci", "symbols.txt")

# (ECI, Python's codec, a text in that set beyond ASCII).
ONE_SET = [
    (3, "iso8859_1", "café ¶ ±"),
    (4, "iso8859_2", "Łódź Ťž"),
    (5, "iso8859_3", "Ħaġar ĉ"),
    (6, "iso8859_4", "Ķīļ Ŗŧ"),
    (7, "iso8859_5", "Жук №"),
    (8, "iso8859_6", "سلام ؟"),
    (9, "iso8859_7", "Ωμέγα"),
    (10, "iso8859_8", "שלום"),
    (11, "iso8859_9", "İğneş"),
    (12, "iso8859_10", "Ŋĸ Ŧū"),
    (13, "iso8859_11", "ภาษาไทย"),
    (15, "iso8859_13", "Ąžuolas ų"),
    (16, "iso8859_14", "Ŵŷ ḃċ"),
    (17, "iso8859_15", "€ œŸ"),
    (18, "iso8859_16", "Țară ș"),
    (20, "shift_jis", "日本語テキスト"),
    (21, "cp1250", "Příliš ť"),
    (22, "cp1251", "Привет ђ"),
    (23, "cp1252", "€ “quote” ‰"),
    (24, "cp1256", "مرحبا پ"),
    (25, "utf_16_be", "Ж😀"),
    (26, "utf_8", "Grüße 😀"),
    (27, "ascii", "plain ASCII"),
    (28, "big5", "中文字"),
    (29, "gb2312", "汉字"),
    (30, "euc_kr", "한국어"),
    (31, "gbk", "喆镕"),
    (32, "gb18030", "汉𠀀"),
    (33, "utf_16_le", "Ж😀"),
    (34, "utf_32_be", "Ж😀"),
    (35, "utf_32_le", "Ж😀"),
    (170, "ascii", "ABC 123"),
]

# (name, zint options, input bytes or None when the options carry the data,
# as zint takes segments only that way, decoded bytes, designators as
# NUMBER@BYTE).
OTHERS = [
    # Several segments: the picture's ISO-8859-1 then ISO-8859-5, three sets,
    # bytes before the first designator, and text then binary data.
    ("eci-segments-3-7", ["--eci=3", "-d", "¶", "--seg1=7,Ж"], None, b"\xb6\xb6", "3@0 7@1"),
    ("eci-segments-7-20-26", ["--eci=7", "-d", "Жук", "--seg1=20,日本", "--seg2=26,😀"], None,
     "Жук".encode("iso8859_5") + "日本".encode("shift_jis") + "😀".encode(), "7@0 20@3 26@7"),
    ("eci-segments-leading", ["-d", "é", "--seg1=7,Ж"], None, b"\xe9\xb6", "7@1"),
    ("eci-segments-binary", ["--eci=3", "-d", "AB", "--seg1=899,CD"], None, b"ABCD", "3@0 899@2"),
    ("eci-899", ["--eci=899", "--binary"], b"\x80\xff A", b"\x80\xff A", "899@0"),
    # Numbers that name no character set.
    ("eci-36-unknown", ["--eci=36", "--binary"], b"\xb6A", b"\xb6A", "36@0"),
    ("eci-999999-unknown", ["--eci=999999", "--binary"], b"\xb6A", b"\xb6A", "999999@0"),
    # Bytes their set does not have: unmapped, cut off, past Unicode, or a
    # character of Big5's ETEN extension, which the C library maps only to
    # private use.
    ("eci-5-unmapped", ["--eci=5", "--binary"], b"a\xa5", b"a\xa5", "5@0"),
    ("eci-27-high-byte", ["--eci=27", "--binary"], b"A\x80", b"A\x80", "27@0"),
    ("eci-26-not-utf8", ["--eci=26", "--binary"], b"ok\xff", b"ok\xff", "26@0"),
    ("eci-26-past-unicode", ["--eci=26", "--binary"], b"\xf4\x90\x80\x80", b"\xf4\x90\x80\x80", "26@0"),
    ("eci-20-cut-off", ["--eci=20", "--binary"], b"a\x82", b"a\x82", "20@0"),
    ("eci-25-odd-length", ["--eci=25", "--binary"], b"\x04\x16\x00", b"\x04\x16\x00", "25@0"),
    ("eci-25-lone-surrogate", ["--eci=25", "--binary"], b"\xdc\x00\x00A", b"\xdc\x00\x00A", "25@0"),
    ("eci-28-eten-kana", ["--eci=28"], "ぁ".encode(), "ぁ".encode("big5"), "28@0"),
]


def identifier(designators):
    return "]d4 " + " ".join("eci " + d for d in designators.split())


def main():
    entries = []
    for number, codec, text in ONE_SET:
        generator, rows = zint_with(["--eci=%d" % number], text.encode())
        entries.append(("eci-%d" % number, text.encode(codec), "functions %s\n" % identifier("%d@0" % number),
                        generator, rows))
    for name, options, message, decoded, designators in OTHERS:
        generator, rows = zint_with(options, message)
        entries.append((name, decoded, "functions %s\n" % identifier(designators), generator, rows))
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    n = write_symbols(OUT, entries, "tests/data/make_eci_fixtures.py")
    print("wrote %d symbols to %s" % (n, OUT))


if __name__ == "__main__":
    main()
