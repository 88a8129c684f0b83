#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs the whole
# suite (the Debian package's tests among it, over a package made from that
# build's program: ctest -L paquete), runs the page's tests
# (scripts/test_ui.sh), then builds with ThreadSanitizer only the test programs
# and runs the concurrent tests again (CTest label `concurrent`, see
# cmake/Velmora.cmake), then builds the fuzz targets with clang and runs each
# for a bounded time from a generated seed corpus (scripts/fuzz.sh).
#
# Each stage prints its wall-clock and processor time when it ends. Where
# ccache is installed every build goes through it, keyed on paths relative to
# the checkout, so that a second clone on the same machine compiles only what
# changed.
set -euo pipefail
cd "$(dirname "$0")/.."

# etapa NAME COMMAND...: runs COMMAND and says how long it took.
etapa() {
  local nombre=$1
  shift
  local TIMEFORMAT="== $nombre: %0R s wall, %0U s user + %0S s system"
  time "$@"
}

etapa dependencias scripts/deps.sh

jobs=$(nproc)
lanzador=()
if command -v ccache >/dev/null 2>&1; then
  lanzador=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi
build() { # dir sanitizer [target...]
  local dir=$1 sanitizer=$2
  shift 2
  local objetivos=()
  [ $# -eq 0 ] || objetivos=(--target "$@")
  cmake -S . -B "$dir" -G Ninja "${lanzador[@]}" \
    -DVELMORA_SANITIZE="$sanitizer" -DVELMORA_WERROR=ON -DVELMORA_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$jobs" "${objetivos[@]}"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
etapa "build asan" build build/asan address
etapa "tests asan" bash -c 'cd build/asan && ctest -j "$1" --output-on-failure --timeout 900' _ "$jobs"

etapa "page tests" scripts/test_ui.sh build/asan/desktop/velmora_anfitrion_pruebas

# The thread-sanitizer stage runs only the concurrent test cases: it builds
# the test programs (made of the files that name such a case) and what they
# link, not the program, its page or its package.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
etapa "build tsan" build build/tsan thread velmora_pruebas
etapa "tests tsan" bash -c 'cd build/tsan && ctest -j "$1" --output-on-failure --timeout 900 -L concurrent --no-tests=error' _ "$jobs"

# Every fuzz target for a few seconds (scripts/fuzz.sh), the backup reader
# for a minute as before.
etapa "fuzz" bash -c 'scripts/fuzz.sh 60 respaldo_lector_fuzz &&
  scripts/fuzz.sh 8 registros_fuzz decimal_fuzz json_registros_fuzz portal_extraccion_fuzz'
echo "== total: ${SECONDS} s"
