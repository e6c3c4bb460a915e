#!/usr/bin/env bash
# Builds and runs the tests, each test once, under a virtual X display:
#  1. every test with AddressSanitizer and UndefinedBehaviorSanitizer (build-tests/);
#  2. the tests of the threaded parts with ThreadSanitizer (build-tsan/, only the
#     test programs those tests are in);
#  3. the release build's own paths (scripts/release-check.sh, build/).
# A sanitizer finding ends its test with status 86. With --asan, --tsan or
# --release only that part runs; arguments after the part's flag (or without
# one, all arguments) go to the first part's ctest, such as -R foundation.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ORVANTELLO_JOBS:-$(nproc)}
part=all
case "${1:-}" in
  --asan | --tsan | --release)
    part=${1#--}
    shift
    ;;
esac

# The tests of the threaded parts: worker pools and background jobs, the thumbnail
# cache, the tiles made ahead for a page, batch import, the metadata writer, the
# folder, library and media monitors, media analysis, content search, the
# substitute files of RAW photos and GStreamer's start on a thread of its own.
tsan_targets=(test-foundation test-thumbnails test-import test-media test-analysis test-contentsearch)
tsan_tests='^(foundation\.(Workers|WorkersCounts|Semaphore)\.|thumbnails\.(ThumbnailCacheTest|ThumbnailsMadeAheadTest)\.'
tsan_tests+='|import\.(BatchImportTest|DirectoryMonitorTest|LibraryReconcileTest|PhotoMonitorTest)\.'
tsan_tests+='|media\.(MetadataWriterTest|MetadataWriterRestartTest|LibraryMonitorTest|LibraryMonitorPoolTest'
tsan_tests+='|MediaMonitorTest|MimicManagerTest|VideoStartTest)\.|analysis\.|contentsearch\.)'

export G_SLICE=always-malloc G_DEBUG=gc-friendly NO_AT_BRIDGE=1
unset DISPLAY
# The tests' virtual display. Without -noreset the server resets whenever its
# last client leaves, and a test that connects during that reset finds no
# display: with tests starting and ending side by side, that happens now and then.
screen="-screen 0 1920x1080x24 -noreset"

if [ "$part" = all ] || [ "$part" = asan ]; then
  cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTELLO_SANITIZE=ON -DORVANTELLO_BUILD_TESTS=ON
  cmake --build build-tests -j "$jobs"
  xvfb-run -a -s "$screen" \
    ctest --test-dir build-tests --output-on-failure -j "$jobs" "$@"
fi

if [ "$part" = all ] || [ "$part" = tsan ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTELLO_TSAN=ON -DORVANTELLO_BUILD_TESTS=ON
  cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
  tsan_args=()
  [ "$part" = tsan ] && tsan_args=("$@")
  ORVANTELLO_NO_ASLR=1 xvfb-run -a -s "$screen" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "$tsan_tests" "${tsan_args[@]}"
fi

if [ "$part" = all ] || [ "$part" = release ]; then
  bash scripts/release-check.sh
fi
