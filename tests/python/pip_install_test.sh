#!/usr/bin/env bash
# pip install . as a Python user does it, offline: the checkout's files (as a
# fresh clone has them, uncommitted changes included, no build trees) into a
# folder of their own, a fresh virtual environment that sees the system's
# packages, pip install without build isolation; then, with the source copy
# gone, the module is imported and reads a sample from a path and from bytes,
# and the module's tests and the examples' tests run against it.
#   pip_install_test.sh SOURCE_DIR PYTHON KELVRANE_READ
set -euo pipefail
source=$1 python=$2 kelvrane_read=$3
work=$(mktemp -d /tmp/kelvrane-pip-test-XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
if git -C "$source" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - 2> /dev/null) | tar -xf - -C "$work/src"
else
  (cd "$source" && tar --exclude='./build*' --exclude='./out' -cf - .) | tar -xf - -C "$work/src"
fi

"$python" -m venv --system-site-packages "$work/v"
# The compiler cache, where there is one, serves the next run of this test.
if command -v ccache > /dev/null; then
  export CMAKE_ARGS="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  export CCACHE_BASEDIR=$work CCACHE_NOHASHDIR=1
fi
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
(cd "$work/src" && "$work/v/bin/pip" install --no-build-isolation --no-index .) > "$work/pip.log" 2>&1 || {
  cat "$work/pip.log"
  exit 1
}
rm -rf "$work/src"

cd "$work"
sample=$source/samples/01-ascii-upright.png
found=$("$work/v/bin/python" -c '
import sys, kelvrane
path = sys.argv[1]
symbols = kelvrane.read(path)
print(kelvrane.__file__)
print(repr(symbols))
print(symbols[0].text if symbols else "")
with open(path, "rb") as f:
    print([s.text for s in kelvrane.read(f.read())] == [s.text for s in symbols])
' "$sample")
echo "$found"
package=$(sed -n 1p <<< "$found")
[[ "$package" == "$work/v/lib/python3"*"/site-packages/kelvrane/__init__.py" ]] ||
  { echo "kelvrane imported from $package, not from the virtual environment"; exit 1; }
[[ "$(sed -n 3p <<< "$found")" == "Kelvrane sample 1: ASCII, upright" ]] || { echo "wrong text"; exit 1; }
[[ "$(sed -n 4p <<< "$found")" == "True" ]] || { echo "bytes read differently from the path"; exit 1; }
for f in py.typed _kelvrane.pyi; do
  [[ -e "$(dirname "$package")/$f" ]] || { echo "not installed: kelvrane/$f"; exit 1; }
done

KELVRANE_SAMPLES_DIR=$source/samples KELVRANE_READ=$kelvrane_read \
  "$work/v/bin/python" -m pytest -q -p no:cacheprovider "$source/tests/python" "$source/tests/examples"
