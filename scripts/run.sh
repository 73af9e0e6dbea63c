#!/usr/bin/env bash
# Builds the programs and starts the window (arguments go to it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVAN_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
if [ -x build/release/app/trelvan ]; then
  exec build/release/app/trelvan "$@"
fi
echo "The window is not built yet; the command-line program is build/release/cli/trelvan-cli."
exec build/release/cli/trelvan-cli --help
