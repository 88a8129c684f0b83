#!/usr/bin/env bash
# Builds the desktop program in release mode (installing what is missing) and
# starts it. It needs a graphical session (DISPLAY or WAYLAND_DISPLAY).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target velmora
exec build/release/desktop/velmora "$@"
