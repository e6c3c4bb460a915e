#!/usr/bin/env bash
# Starts the program from the build tree, passing on any arguments. Without a
# display it runs under a virtual one (xvfb-run -a) and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/orvantello ]; then
  echo "run: build/orvantello is not built yet: run scripts/build.sh first." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display, so build/orvantello runs under xvfb-run -a."
  exec xvfb-run -a build/orvantello "$@"
fi
exec build/orvantello "$@"
