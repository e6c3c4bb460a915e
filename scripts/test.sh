#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-tests/ and runs them all under a virtual X display.
# A sanitizer finding ends its test with status 86.
# Many tests run at once on one display and a loaded machine; a test that fails
# is run once more, and both runs stay in the log (ctest marks the first one).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ORVANTELLO_JOBS:-$(nproc)}
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTELLO_SANITIZE=ON -DORVANTELLO_BUILD_TESTS=ON
cmake --build build-tests -j "$jobs"
export G_SLICE=always-malloc G_DEBUG=gc-friendly NO_AT_BRIDGE=1
unset DISPLAY
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build-tests --output-on-failure --repeat until-pass:2 -j "$jobs" "$@"
