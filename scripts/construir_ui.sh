#!/usr/bin/env bash
# Builds the page into ui/dist: installs its npm packages from the committed
# lock file when node_modules is missing or older than the lock, then runs
# the Vite build. Used by the desktop build and by the page tests.
#
# The build is skipped when none of its inputs changed since the last one that
# ended well: the desktop build and the page tests both ask for the page, and
# a second build of the same files costs half a minute of a slow machine. The
# mark of that build lives in node_modules, not in dist (whose every file the
# program embeds), and is taken before the build starts, so that a file saved
# while it runs is newer than the mark and builds again next time.
set -euo pipefail
cd "$(dirname "$0")/../ui"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
marca=node_modules/.velmora_pagina_construida
entradas=(src demo public herramientas package.json package-lock.json vite.config.js
  tailwind.config.js postcss.config.js node_modules/.package-lock.json)
if [ -f "$marca" ] && [ -f dist/demo/index.html ] &&
  [ -z "$(find "${entradas[@]}" -newer "$marca" -print -quit)" ]; then
  exit 0
fi
rm -f "$marca"
touch "$marca.nueva"
npm run --silent build -- --logLevel warn
mv "$marca.nueva" "$marca"
