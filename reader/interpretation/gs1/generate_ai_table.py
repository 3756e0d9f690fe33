#!/usr/bin/env python3
"""Writes reader/interpretation/gs1/gs1_ai_table.cpp, the table of GS1
Application Identifiers the reader checks GS1 data against, from GS1's
Barcode Syntax Dictionary (gs1-syntax-dictionary.txt beside this script), and
the country and currency codes its checks look up, from Debian's iso-codes.

    python3 reader/interpretation/gs1/generate_ai_table.py          # rewrite the table
    python3 reader/interpretation/gs1/generate_ai_table.py --check  # exit 1 when it is stale

A new revision of the dictionary: replace gs1-syntax-dictionary.txt (and
LICENSE, if it changed), run the script, review the difference of the
table, and build. The script stops with a message when the new revision uses
something the reader does not know yet (a check routine, a flag, an
attribute) rather than leave it out silently: give the check its code in
reader/interpretation/gs1_checks.cpp and its name below first.

Needs only Python's standard library and iso-codes (scripts/install-deps.sh).
"""
import hashlib
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DICTIONARY = os.path.join(HERE, "gs1-syntax-dictionary.txt")
OUTPUT = os.path.join(HERE, "gs1_ai_table.cpp")
ISO_CODES = "/usr/share/iso-codes/json"

# Each check routine the dictionary names, and the Gs1Check value that runs
# it (reader/interpretation/gs1_syntax.h).
CHECKS = {
    "csum": "CheckDigit",
    "csumalpha": "CheckCharacterPair",
    "gcppos1": "CompanyPrefixAtStart",
    "gcppos2": "CompanyPrefixAfterFirst",
    "yymmdd": "DateYymmdd",
    "yymmd0": "DateYymmddDayZero",
    "yyyymmdd": "DateYyyymmdd",
    "hhmi": "TimeHhmi",
    "hh": "Hour",
    "mi": "Minute",
    "ss": "Second",
    "iso3166": "CountryNumeric",
    "iso3166999": "CountryNumericOr999",
    "iso3166alpha2": "CountryAlpha2",
    "iso4217": "CurrencyNumeric",
    "iso5218": "SexCode",
    "iban": "Iban",
    "pcenc": "PercentEncoded",
    "latitude": "Latitude",
    "longitude": "Longitude",
    "hyphen": "Hyphens",
    "importeridx": "ImporterIndex",
    "packagetype": "PackageType",
    "mediatype": "MediaType",
    "posinseqslash": "PositionSlashCount",
    "nonzero": "NotAllZeros",
    "zero": "Zero",
    "winding": "WindingDirection",
    "yesno": "YesNo",
    "pieceoftotal": "PieceOfTotal",
    "nozeroprefix": "NoLeadingZero",
    "hasnondigit": "HasNonDigit",
    "couponcode": "CouponCode",
    "couponposoffer": "CouponPositiveOffer",
}
FLAGS = {"*": "a predefined length, no separator after the data", "?": "a Digital Link attribute"}
ATTRIBUTES_KEPT = ("req", "ex")
ATTRIBUTES_IGNORED = ("dlpkey",)  # Digital Link URIs only
MAX_COMPONENTS = 5
MAX_CHECKS = 3

# ISO 4217 numeric codes assigned after Debian 12's iso-codes (4.15) was
# made; drop each once iso-codes lists it.
CURRENCIES_NEWER_THAN_ISO_CODES = {924: "ZWG, Zimbabwe Gold, 2024"}

COMPONENT = re.compile(r"^(\[?)([NXYZ])(\.\.)?(\d+)(\]?)((?:,[a-z0-9]+)*)$")
PATTERN = re.compile(r"^[0-9n]{2,4}$")


class DictionaryError(Exception):
    pass


def parse_component(token, where):
    m = COMPONENT.match(token)
    if not m:
        raise DictionaryError("%s: component %r not understood" % (where, token))
    opening, charset, variable, length, closing, checks = m.groups()
    if bool(opening) != bool(closing):
        raise DictionaryError("%s: unbalanced brackets in %r" % (where, token))
    names = [c for c in checks.split(",") if c]
    for name in names:
        if name not in CHECKS:
            raise DictionaryError("%s: check routine %r has no code here; write it in "
                                  "reader/interpretation/gs1_checks.cpp and add it to CHECKS" % (where, name))
    if len(names) > MAX_CHECKS:
        raise DictionaryError("%s: more than %d checks on %r" % (where, MAX_CHECKS, token))
    length = int(length)
    if not 1 <= length <= 255:
        raise DictionaryError("%s: length %d out of range" % (where, length))
    return {"set": charset, "min": 1 if variable else length, "max": length,
            "optional": bool(opening), "checks": [CHECKS[n] for n in names]}


def parse_patterns(value, where, joined):
    groups = [group.split("+") if joined else [group] for group in value.split(",")]
    for group in groups:
        for p in group:
            if not PATTERN.match(p):
                raise DictionaryError("%s: AI pattern %r not understood" % (where, p))
    return value


def parse_line(line, number):
    where = "line %d" % number
    body, _, title = line.partition("#")
    tokens = body.split()
    ais = tokens.pop(0)
    m = re.match(r"^(\d{2,4})(?:-(\d{2,4}))?$", ais)
    if not m:
        raise DictionaryError("%s: AI %r not understood" % (where, ais))
    first, last = m.group(1), m.group(2) or m.group(1)
    if len(first) != len(last) or int(first) > int(last):
        raise DictionaryError("%s: AI range %r not understood" % (where, ais))
    flags = ""
    if tokens and not COMPONENT.match(tokens[0]) and "=" not in tokens[0] and not tokens[0][0].isalpha():
        flags = tokens.pop(0)
        for f in flags:
            if f not in FLAGS:
                raise DictionaryError("%s: flag %r has no meaning here yet" % (where, f))
    components = []
    while tokens and COMPONENT.match(tokens[0]):
        components.append(parse_component(tokens.pop(0), where))
    if not components:
        raise DictionaryError("%s: no format" % where)
    required, excluded = [], []
    for token in tokens:
        key, _, value = token.partition("=")
        if key == "req":
            required.append(parse_patterns(value, where, joined=True))
        elif key == "ex":
            excluded.append(parse_patterns(value, where, joined=False))
        elif key not in ATTRIBUTES_IGNORED:
            raise DictionaryError("%s: attribute %r has no meaning here yet" % (where, key))
    seen_optional = False
    for i, c in enumerate(components):
        if c["min"] != c["max"] and i != len(components) - 1:
            raise DictionaryError("%s: only the last component may vary in length" % where)
        if seen_optional and not c["optional"]:
            raise DictionaryError("%s: a mandatory component after an optional one" % where)
        seen_optional = seen_optional or c["optional"]
    predefined = "*" in flags
    if predefined and (seen_optional or any(c["min"] != c["max"] for c in components)):
        raise DictionaryError("%s: a predefined length that varies" % where)
    return {"first": first, "last": last, "predefined": predefined, "components": components,
            "required": " ".join(required), "excluded": ",".join(excluded),
            "title": title.strip(), "source": body.strip()}


def read_dictionary(text):
    entries = []
    release = None
    notice = []
    in_notice = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("#"):
            comment = line[1:].strip()
            if comment.startswith("Release:"):
                release = comment[len("Release:"):].strip()
            if comment.startswith("Copyright"):
                in_notice = True
            if in_notice:
                notice.append(line[2:].rstrip())  # its own indentation kept
                if comment.startswith("limitations under the License"):
                    in_notice = False
            continue
        if not line.strip():
            continue
        entries.append(parse_line(line, number))
    if release is None or not notice:
        raise DictionaryError("the dictionary's header lacks its release line or its licence notice")
    # Every AI must be told apart from the next by its digits alone.
    ais = [(e["first"], e["last"]) for e in entries]
    for i, (a_first, a_last) in enumerate(ais):
        for b_first, b_last in ais[i + 1:]:
            if overlaps(a_first, a_last, b_first, b_last):
                raise DictionaryError("AIs %s-%s and %s-%s cannot be told apart" % (a_first, a_last, b_first, b_last))
    return release, notice, entries


def overlaps(a_first, a_last, b_first, b_last):
    """True when some AI of one range starts with, or is, some AI of the other."""
    short, long_ = sorted([(a_first, a_last), (b_first, b_last)], key=lambda r: len(r[0]))
    n = len(short[0])
    lo, hi = int(long_[0][:n]), int(long_[1][:n])
    return not (hi < int(short[0]) or lo > int(short[1]))


def iso_codes():
    def load(name, key):
        with open(os.path.join(ISO_CODES, name), encoding="utf-8") as f:
            return json.load(f)[key]
    countries = load("iso_3166-1.json", "3166-1")
    currencies = load("iso_4217.json", "4217")
    numeric = sorted({int(c["numeric"]) for c in countries})
    alpha2 = sorted({c["alpha_2"] for c in countries})
    money = {int(c["numeric"]) for c in currencies if "numeric" in c}
    money |= set(CURRENCIES_NEWER_THAN_ISO_CODES)
    return numeric, alpha2, sorted(money)


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def wrap(items, indent="    ", width=100):
    lines, line = [], indent
    for item in items:
        if len(line) + len(item) + 1 > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += item + " "
    if line.strip():
        lines.append(line.rstrip())
    return "\n".join(lines)


def component_source(c):
    checks = ", ".join("Gs1Check::" + name for name in c["checks"])
    return "{'%s', %d, %d, %s, {%s}}" % (c["set"], c["min"], c["max"],
                                        "true" if c["optional"] else "false", checks)


def render(text):
    release, notice, entries = read_dictionary(text)
    digest = hashlib.sha256(text.encode("utf-8")).hexdigest()
    numeric, alpha2, money = iso_codes()
    out = []
    out.append("// Generated by reader/interpretation/gs1/generate_ai_table.py; do not edit.")
    out.append("//")
    out.append("// From GS1's Barcode Syntax Dictionary, reader/interpretation/gs1/")
    out.append("// gs1-syntax-dictionary.txt: release \"%s\" (as its header says), SHA-256" % release)
    out.append("// %s." % digest)
    out.append("// The dictionary's notice, kept with what is made from it:")
    out.append("//")
    for line in notice:
        out.append(("//   " + line).rstrip())
    out.append("//")
    out.append("// The country and currency codes are Debian's iso-codes (%s)," % ISO_CODES)
    out.append("// with the currencies ISO assigned since: %s." %
               "; ".join("%03d %s" % kv for kv in sorted(CURRENCIES_NEWER_THAN_ISO_CODES.items())))
    out.append('#include "reader/interpretation/gs1_syntax.h"')
    out.append("")
    out.append("// {first AI, last AI, predefined length, components, required, excluded}")
    out.append("const Gs1AiEntry kGs1AiTable[] = {")
    for e in entries:
        out.append("    // %s" % (e["title"] or "(no title)"))
        out.append("    // %s" % re.sub(r"\s+", " ", e["source"]))
        comps = ", ".join(component_source(c) for c in e["components"])
        out.append("    {%s, %s, %s, %d, {%s}, %s, %s}," % (
            c_string(e["first"]), c_string(e["last"]), "true" if e["predefined"] else "false",
            len(e["components"]), comps, c_string(e["required"]), c_string(e["excluded"])))
    out.append("};")
    out.append("const int kGs1AiTableSize = static_cast<int>(sizeof kGs1AiTable / sizeof kGs1AiTable[0]);")
    out.append("")
    out.append("// ISO 3166-1 numeric country codes, ascending.")
    out.append("const uint16_t kIsoCountryNumbers[] = {")
    out.append(wrap(["%d," % n for n in numeric]))
    out.append("};")
    out.append("const int kIsoCountryNumberCount = %d;" % len(numeric))
    out.append("")
    out.append("// ISO 3166-1 alpha-2 country codes, ascending, two letters each.")
    out.append("const char kIsoCountryLetters[] =")
    for i in range(0, len(alpha2), 40):
        out.append("    %s" % c_string("".join(alpha2[i:i + 40])) + (";" if i + 40 >= len(alpha2) else ""))
    out.append("const int kIsoCountryLetterCount = %d;" % len(alpha2))
    out.append("")
    out.append("// ISO 4217 numeric currency codes, ascending.")
    out.append("const uint16_t kIsoCurrencyNumbers[] = {")
    out.append(wrap(["%d," % n for n in money]))
    out.append("};")
    out.append("const int kIsoCurrencyNumberCount = %d;" % len(money))
    return "\n".join(out) + "\n"


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        print(__doc__, file=sys.stderr)
        return 2
    with open(DICTIONARY, encoding="utf-8") as f:
        text = f.read()
    try:
        generated = render(text)
    except DictionaryError as e:
        print("gs1-syntax-dictionary.txt: %s" % e, file=sys.stderr)
        return 1
    if check:
        try:
            with open(OUTPUT, encoding="utf-8") as f:
                current = f.read()
        except OSError:
            current = None
        if current != generated:
            print("%s is not what the dictionary and iso-codes give; run "
                  "python3 reader/interpretation/gs1/generate_ai_table.py" % OUTPUT, file=sys.stderr)
            return 1
        return 0
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write(generated)
    print("wrote %s" % OUTPUT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
