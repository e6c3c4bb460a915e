#!/usr/bin/env bash
# Builds the benchmarks without sanitizers in Release mode into build-bench/ and
# runs each one, printing JSON (every goal shows as the "ratio" or "growth" counter).
# Without a display of its own it runs under a 1920 x 1080 Xvfb, as the tests do.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${ORVANTELLO_BENCH_XVFB:-}" ]; then
  export ORVANTELLO_BENCH_XVFB=1 NO_AT_BRIDGE=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTELLO_BUILD_TESTS=OFF -DORVANTELLO_BUILD_BENCH=ON
cmake --build build-bench -j "${ORVANTELLO_JOBS:-$(nproc)}"
shopt -s nullglob
for b in build-bench/bench/bench-*; do
  echo "== $b"
  "$b" --benchmark_format=json "$@"
done
