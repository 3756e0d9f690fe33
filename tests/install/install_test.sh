#!/usr/bin/env bash
# The installed package as someone else's program uses it: installs the
# build tree into a fresh prefix, checks what lands there, builds a small
# program against it with find_package(Kelvrane) and with pkg-config alone,
# and reads a sample with each.
#   install_test.sh BUILD_DIR SOURCE_DIR CMAKE CXX
set -euo pipefail
build=$1 source=$2 cmake=$3 cxx=$4
work=$(mktemp -d /tmp/kelvrane-install-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" || {
  cat "$work/install.log"
  exit 1
}
for f in include/reader/reader.h include/reader/kelvrane.h include/ecc200/ecc200.h \
  lib/libkelvrane_reader.a lib/libkelvrane_ecc200.a \
  lib/cmake/Kelvrane/KelvraneConfig.cmake lib/cmake/Kelvrane/KelvraneConfigVersion.cmake \
  lib/pkgconfig/kelvrane.pc bin/kelvrane-read lib/kelvrane/kelvrane-read-opencv-codecs.so; do
  [[ -e "$prefix/$f" ]] || { echo "not installed: $f"; exit 1; }
done
if [[ -n "${KELVRANE_EXPECT_PYTHON:-}" ]]; then
  found=$(PYTHONPATH=$prefix/lib/python3/dist-packages /usr/bin/python3 -c \
    'import kelvrane, numpy; print(kelvrane.__file__, len(kelvrane.read(numpy.zeros((8, 8), numpy.uint8))))')
  [[ "$found" == "$prefix/lib/python3/dist-packages/kelvrane"*".so 0" ]] ||
    { echo "the installed Python module: $found"; exit 1; }
fi

# The sample as binary PGM, which the program reads without an image library.
sample=$source/samples/01-ascii-upright.png
"$prefix/bin/kelvrane-read" "$sample" > "$work/tool.txt"
text=$(cut -f2- "$work/tool.txt")
[[ "$text" == "Kelvrane sample 1: ASCII, upright" ]] || { echo "installed kelvrane-read printed: $text"; exit 1; }
/usr/bin/python3 - "$sample" "$work/sample.pgm" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
pos, idat = 8, b''
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
        assert depth == 8 and colour == 0, 'the sample is an 8-bit gray PNG'
    elif kind == b'IDAT':
        idat += body
    pos += 12 + length
raw, rows, prev = zlib.decompress(idat), [], bytearray(width)
for y in range(height):
    kind, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
    for x in range(width):
        a = line[x - 1] if x else 0
        b, c = prev[x], (prev[x - 1] if x else 0)
        p = a + b - c
        pred = [0, a, b, (a + b) // 2,
                a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][kind]
        line[x] = (line[x] + pred) & 255
    rows.append(bytes(line))
    prev = line
open(sys.argv[2], 'wb').write(b'P5\n%d %d\n255\n' % (width, height) + b''.join(rows))
PY

expected="C++ Kelvrane sample 1: ASCII, upright
C Kelvrane sample 1: ASCII, upright
decoded"
check() {  # check HOW OUTPUT
  if [[ "$2" != "$expected" ]]; then
    printf 'built with %s, printed:\n%s\nexpected:\n%s\n' "$1" "$2" "$expected"
    exit 1
  fi
}

"$cmake" -S "$source/tests/install/consumer" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" > "$work/configure.log" 2>&1 || {
  cat "$work/configure.log"
  exit 1
}
"$cmake" --build "$work/cmake-build" > "$work/build.log" 2>&1 || {
  cat "$work/build.log"
  exit 1
}
check "find_package(Kelvrane)" "$("$work/cmake-build/consumer" "$work/sample.pgm")"

# shellcheck disable=SC2046  # pkg-config's words are meant to be split
PKG_CONFIG_PATH=$prefix/lib/pkgconfig "$cxx" -std=c++17 -o "$work/pc-consumer" \
  "$source/tests/install/consumer/consumer.cpp" $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs kelvrane)
check "pkg-config" "$("$work/pc-consumer" "$work/sample.pgm")"
echo "installed package: find_package and pkg-config programs read the sample"
