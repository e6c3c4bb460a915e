#!/usr/bin/env bash
# Builds the program, its plug-in modules and the video thumbnailer into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTELLO_BUILD_TESTS=OFF
cmake --build build -j "${ORVANTELLO_JOBS:-$(nproc)}"
