#!/usr/bin/env bash
# The comparison benchmark: installs the peer readers (zxing-cpp, libdmtx)
# with everything else that is missing, builds peer-bench, makes its frames
# and prints the table: per frame set and reader, symbols decoded correctly,
# wrong texts, median and 90th-percentile milliseconds per frame, and the
# time relative to ours. Further arguments go to peer-bench, for example
# folders of pictures with known texts, or a folder of such folders (one set
# per folder inside it):
#   scripts/bench.sh [--images DIR]... [--sets name,...] [--runs N] [--warmup N]
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" == "-h" || "${1:-}" == "--help" ]]; then
  cat <<'EOF'
usage: scripts/bench.sh [--images DIR]... [--sets name,...] [--runs N] [--warmup N]
Installs the peer readers zxing-cpp and libdmtx with whatever else is
missing, builds peer-bench, makes its frames and prints the comparison: per
frame set and reader, symbols decoded correctly, wrong texts, median and
90th-percentile milliseconds per frame and the time relative to ours, then
the time of each stage of our two ways. The arguments go to peer-bench:
  --images DIR   a folder of pictures with known texts (NAME.png with
                 NAME.txt or NAME.bin), or a folder of such folders, one set
                 per folder (../shared/images, for one)
  --sets LIST    only these sets: live, empty, ten, samples, camera, hard,
                 bigmodules, inverted, clean, and the picture folders' names
  --runs N       timed reads per frame at most (default 31)
  --warmup N     untimed reads per frame first (default 3)
EOF
  exit 0
fi

scripts/install-deps.sh --bench
mkdir -p build
# Configured anew so that peers installed just now are found.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRANE_BENCHMARKS=ON -Wno-dev \
  > build.configure.log 2>&1 || {
  cat build.configure.log
  exit 1
}
cmake --build build -j "${KELVRANE_JOBS:-$(nproc)}" --target peer-bench > build/bench-build.log 2>&1 || {
  cat build/bench-build.log
  exit 1
}
python3 tools/peer-bench/make_bench_frames.py build/bench-frames > /dev/null
# The clean sets' 288 symbols take a minute to make; they are made
# again only when their script changed.
clean=build/bench-frames/clean-symbols.txt
if [[ ! "$clean" -nt tools/peer-bench/make_clean_symbols.py ]]; then
  python3 tools/peer-bench/make_clean_symbols.py "$clean" > /dev/null
fi
build/tools/peer-bench/peer-bench build/bench-frames/frames.txt --clean-symbols "$clean" "$@"
