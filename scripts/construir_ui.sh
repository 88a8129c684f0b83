#!/usr/bin/env bash
# Builds the page into ui/dist: installs its npm packages from the committed
# lock file when node_modules is missing or older than the lock, then runs
# the Vite build. Used by the desktop build and by the page tests.
set -euo pipefail
cd "$(dirname "$0")/../ui"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run --silent build -- --logLevel warn
