#!/usr/bin/env bash
# Builds everything (installing what is missing) and starts the newest
# runnable piece of the system.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
# Until the desktop program exists this runs the engine's benchmarks.
for b in build/release/bench/bench_*; do
  [ -x "$b" ] && "$b"
done
