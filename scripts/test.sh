#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs the whole
# suite, then builds with ThreadSanitizer and runs the concurrent tests again
# (test suites whose name contains "Concurrent").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
build() { # dir sanitizer
  cmake -S . -B "$1" -G Ninja \
    -DVELMORA_SANITIZE="$2" -DVELMORA_WERROR=ON -DVELMORA_BENCH=OFF >/dev/null
  cmake --build "$1" -j "$jobs"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build build/asan address
(cd build/asan && ctest -j "$jobs" --output-on-failure --timeout 900)

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
build build/tsan thread
(cd build/tsan && ctest -j "$jobs" --output-on-failure --timeout 900 -R 'Concurrent' --no-tests=ignore)
