#!/usr/bin/env bash
# Starts the program from the build tree, passing on any arguments (a file name
# is taken relative to the folder the script was started in). Without a display
# it runs under a virtual one (xvfb-run -a) and says so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$root/build/orvantello"
if [ ! -x "$program" ]; then
  echo "run: build/orvantello is not built yet: run scripts/build.sh first." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display, so build/orvantello runs under xvfb-run -a."
  exec xvfb-run -a "$program" "$@"
fi
exec "$program" "$@"
