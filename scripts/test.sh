#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs the whole
# suite (the Debian package's tests among it, over a package made from that
# build's program: ctest -L paquete), runs the page's tests
# (scripts/test_ui.sh), then builds with ThreadSanitizer and runs the
# concurrent tests again (CTest label `concurrent`, see cmake/Velmora.cmake),
# then builds the fuzz targets with clang and runs each for a bounded time from
# a generated seed corpus (scripts/fuzz.sh).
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

scripts/test_ui.sh build/asan/desktop/velmora_anfitrion_pruebas

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
build build/tsan thread
(cd build/tsan && ctest -j "$jobs" --output-on-failure --timeout 900 -L concurrent --no-tests=error)

# Every fuzz target for a few seconds (scripts/fuzz.sh), the backup reader
# for a minute as before.
scripts/fuzz.sh 60 respaldo_lector_fuzz
scripts/fuzz.sh 8 registros_fuzz decimal_fuzz json_registros_fuzz portal_extraccion_fuzz
