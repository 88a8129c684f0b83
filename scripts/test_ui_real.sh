#!/usr/bin/env bash
# The page's tests against the real back end: the test host
# (velmora_anfitrion_pruebas, desktop/tools/anfitrion_pruebas.cpp) serves the
# built-in page and carries its calls to the real command frame over a store in
# a fresh folder for each test file, set up as a shop with every capability and
# a manual rate. The
# page tests that need the simulated back end skip themselves
# (VELMORA_UI_PUENTE=externo).
#
#   scripts/test_ui_real.sh <velmora_anfitrion_pruebas>
set -euo pipefail
cd "$(dirname "$0")/.."
anfitrion=$(realpath "$1")
datos=$(mktemp -d)
pid=""
trap 'parar; rm -rf "$datos"' EXIT

parar() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pid=""
}

# How long the host may take to start or to answer one call: a sanitizer
# build on a slow, loaded machine takes seconds; this long is a fault.
espera=300

# Starts the host over a fresh store in $datos/$1 and sets `puerto`.
arrancar() {
  local registro="$datos/$1.log"
  # Port 0: the host takes a free port and prints it.
  "$anfitrion" 0 "$datos/$1" >"$registro" 2>&1 &
  pid=$!
  puerto=""
  local fin=$((SECONDS + espera))
  while [ "$SECONDS" -lt "$fin" ]; do
    puerto=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$registro")
    [ -n "$puerto" ] && return 0
    kill -0 "$pid" 2>/dev/null || { echo "the test host ended before it listened"; cat "$registro"; exit 1; }
    sleep 0.1
  done
  echo "the test host did not listen within $espera s"; cat "$registro"; exit 1
}

invocar() { # comando argumentos
  local r
  r=$(curl -sS --max-time "$espera" -X POST --data "$2" "http://127.0.0.1:$puerto/__invocar/$1")
  case "$r" in '{"ok":true'*) ;; *) echo "$1: $r"; exit 1 ;; esac
}

# Each test file gets a store of its own, so no page test depends on what another
# left behind.
cd ui
# The runner's limit on a test file, as in test_ui.sh (Node 18 has none).
limite=()
if node --test-timeout=1000 -e 0 >/dev/null 2>&1; then limite=(--test-timeout=1800000); fi
fallos=0
for prueba in test/pagina/*.test.js; do
  nombre=$(basename "$prueba" .test.js)
  arrancar "$nombre"
  invocar inicializar_negocio '{"nombre":"Bodega La Esquina","rubros":15}'
  invocar fijar_tasa_manual '{"tasa":"36.50"}'
  VELMORA_UI_BASE="http://velmora.localhost:$puerto" VELMORA_UI_PUENTE=externo \
    node --test "${limite[@]}" "$prueba" || fallos=$((fallos + 1))
  parar
done
[ "$fallos" -eq 0 ] || { echo "$fallos test files failed against the real back end"; exit 1; }
