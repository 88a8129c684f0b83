#!/usr/bin/env bash
# The page's tests: builds ui/dist, lints the page and its tests (ESLint,
# ui/eslint.config.js), runs the unit tests under Node and the page
# tests in Debian's Chromium (playwright-core), over the sample shop and the
# simulated bridge; then, given the test host's program, the same page tests again
# against the real back end (scripts/test_ui_real.sh). Screenshots of each run
# go to build/capturas_pagina/.
#
#   scripts/test_ui.sh [velmora_anfitrion_pruebas]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/construir_ui.sh
cd ui
npm run --silent lint
node --test test/unidad/*.test.js
# Node 18 has no --test-concurrency and runs the files side by side anyway.
concurrencia=()
if node --test-concurrency=2 -e 0 >/dev/null 2>&1; then concurrencia=(--test-concurrency=3); fi
# Each of the page tests' waits gives up by itself after two minutes
# (test/pagina/arnes.js); a test file still running after half an hour is
# stuck where nothing waits with a limit, and is failed (the runner's limit
# covers a whole file; Node 18 has none).
limite=()
if node --test-timeout=1000 -e 0 >/dev/null 2>&1; then limite=(--test-timeout=1800000); fi
node --test "${concurrencia[@]}" "${limite[@]}" test/pagina/*.test.js
cd ..
if [ $# -ge 1 ]; then scripts/test_ui_real.sh "$1"; fi
