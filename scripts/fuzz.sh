#!/usr/bin/env bash
# Builds every fuzz target with clang-14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs each one for SECONDS
# (default 20) over its corpus, one after the other:
#     bash scripts/fuzz.sh [SECONDS] [TARGET...]
# New inputs that reach new code go to build-fuzz/corpus/<target>/ (the seeds in
# fuzz/corpus/ are only read). A crash, leak, time-out or memory excess leaves its
# input in build-fuzz/crashes/<target>/ and makes the script fail; the log of each
# run is build-fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
jobs=${ORVANTELLO_JOBS:-$(nproc)}

bash scripts/install-deps.sh --fuzz

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DORVANTELLO_FUZZ=ON -DORVANTELLO_BUILD_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz-targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi

# The tests' sanitizer and GLib settings (tests/run-test.sh: their leak
# suppressions, G_SLICE=always-malloc), with readable stacks and fast unwinding on
# every allocation, which runs the light targets ten times as often (the
# suppressions still match). libFuzzer's memory limits stay, raised to 4 GB: a
# loader may still be handed up to 2^31 bytes of pixels, and an input that makes a
# library take more is a finding.
export ASAN_SYMBOLIZER_PATH
ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer-14)
fast_unwind='ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=1" LSAN_OPTIONS="$LSAN_OPTIONS:fast_unwind_on_malloc=1" exec "$@"'
failed=()
for target in "${targets[@]}"; do
  binary=build-fuzz/fuzz/fuzz-$target
  if [ ! -x "$binary" ] || [ ! -d "fuzz/corpus/$target" ]; then
    echo "fuzz: no target $target (fuzz/$target.cpp with fuzz/corpus/$target/)" >&2
    exit 1
  fi
  mkdir -p "build-fuzz/corpus/$target" "build-fuzz/crashes/$target" build-fuzz/logs
  log=build-fuzz/logs/$target.log
  echo "== $target: ${seconds} s"
  if tests/run-test.sh sh -c "$fast_unwind" sh "$binary" -max_total_time="$seconds" -rss_limit_mb=4096 \
    -artifact_prefix="build-fuzz/crashes/$target/" -print_final_stats=1 \
    "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    awk '/^stat::number_of_executed_units/ {runs = $2} /^stat::peak_rss_mb/ {rss = $2}
         END {print "   " runs " runs, peak " rss " MB"}' "$log"
  else
    echo "fuzz: $target failed; the end of $log:"
    tail -n 40 "$log"
    ls "build-fuzz/crashes/$target"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs in build-fuzz/crashes/)"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds} s each without a finding"
