#!/usr/bin/env bash
# Shows the window with a file loaded on a virtual X display and saves a picture of it
# (default /tmp/trelvan-window.png). Needs xvfb and xauth.
set -euo pipefail
cd "$(dirname "$0")/.."
output="${1:-/tmp/trelvan-window.png}"
cmake -S . -B build/screenshot -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVAN_BUILD_TESTS=OFF \
      -DTRELVAN_BUILD_BENCH=OFF >/dev/null
cmake --build build/screenshot --target trelvan-screenshot -j "$(nproc)"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  build/screenshot/app/trelvan-screenshot "$output"
