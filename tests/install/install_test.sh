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
  [[ "$found" == "$prefix/lib/python3/dist-packages/kelvrane/__init__.py 0" ]] ||
    { echo "the installed Python module: $found"; exit 1; }
  for f in py.typed _kelvrane.pyi; do
    [[ -e "$prefix/lib/python3/dist-packages/kelvrane/$f" ]] || { echo "not installed: kelvrane/$f"; exit 1; }
  done
fi
# The GStreamer plugin, in GStreamer's plugin folder below the prefix.
if [[ -n "${KELVRANE_EXPECT_GST:-}" ]]; then
  plugin=$(find "$prefix/lib" -path '*/gstreamer-1.0/libgstkelvrane.so')
  [[ -n "$plugin" ]] || { echo "not installed: the GStreamer plugin"; exit 1; }
  GST_PLUGIN_PATH=$(dirname "$plugin") GST_REGISTRY=$work/registry.bin gst-inspect-1.0 kelvrane > "$work/inspect.txt" ||
    { cat "$work/inspect.txt"; exit 1; }
  grep -q "Filter/Analyzer/Video" "$work/inspect.txt" || { echo "gst-inspect-1.0 kelvrane:"; cat "$work/inspect.txt"; exit 1; }
fi

# The sample as binary PGM, which the program reads without an image library.
sample=$source/samples/01-ascii-upright.png
"$prefix/bin/kelvrane-read" "$sample" > "$work/tool.txt"
text=$(cut -f2- "$work/tool.txt")
[[ "$text" == "Kelvrane sample 1: ASCII, upright" ]] || { echo "installed kelvrane-read printed: $text"; exit 1; }
/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("L").save(sys.argv[2])' \
  "$sample" "$work/sample.pgm"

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
