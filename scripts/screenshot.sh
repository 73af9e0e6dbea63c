#!/usr/bin/env bash
# Shows the window with a file loaded on a virtual X display and saves a picture of it
# (default docs/window.png, the picture in the README), and one with the preview open beside
# it (docs/window-preview.png). Needs xvfb and xauth.
set -euo pipefail
root="$(realpath "$(dirname "$0")/..")"
output="$(realpath -m "${1:-$root/docs/window.png}")"
cd "$root"
cmake -S . -B build/screenshot -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVAN_BUILD_TESTS=OFF \
      -DTRELVAN_BUILD_BENCH=OFF >/dev/null
cmake --build build/screenshot --target trelvan-screenshot -j "$(nproc)"
for picture in "$output" "${output%.png}-preview.png"; do
  option=()
  [ "$picture" = "$output" ] || option=(--preview)
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    build/screenshot/app/trelvan-screenshot "${option[@]}" "$picture"
done
