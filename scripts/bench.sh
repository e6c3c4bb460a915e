#!/usr/bin/env bash
# Builds the benchmarks without sanitizers in Release mode into build-bench/ and
# runs each one, printing JSON (every goal shows as the "ratio" or "growth" counter).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTELLO_BUILD_TESTS=OFF -DORVANTELLO_BUILD_BENCH=ON
cmake --build build-bench -j "${ORVANTELLO_JOBS:-$(nproc)}"
shopt -s nullglob
for b in build-bench/bench/bench-*; do
  echo "== $b"
  # Benchmarks with windows get a virtual display of their own.
  env -u DISPLAY NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$b" --benchmark_format=json "$@"
done
