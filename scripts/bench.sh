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
  "$b" --benchmark_format=json "$@"
done
