#!/usr/bin/env bash
# Starts the program from the build tree, passing on any arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/orvantello ]; then
  echo "run: build/orvantello is not built yet: this checkout builds the core library, the tests and the helpers only."
  exit 0
fi
exec build/orvantello "$@"
