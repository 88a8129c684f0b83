#!/usr/bin/env bash
# The page's tests against the real back end: the test host
# (velmora_anfitrion_pruebas, desktop/tools/anfitrion_pruebas.cpp) serves the
# built-in page and carries its calls to the real command frame over a store in
# a fresh folder for each test file, set up as a shop with every capability and
# a manual rate. The
# page tests that need the simulated back end skip themselves
# (VELMORA_UI_PUENTE=externo). Test files run side by side, each over its own
# host and store: as many at once as the machine has cores, at least two (a
# file spends much of its time waiting on its browser and its host) and at
# most four (a browser and a sanitizer build's host each hold a few hundred
# MB). A file's output is printed whole when it ends.
#
#   scripts/test_ui_real.sh <velmora_anfitrion_pruebas>
set -euo pipefail
cd "$(dirname "$0")/.."
anfitrion=$(realpath "$1")
datos=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait; rm -rf "$datos"' EXIT

# How long the host may take to start or to answer one call: a sanitizer
# build on a slow, loaded machine takes seconds; this long is a fault.
espera=300

# Starts the host over a fresh store in $datos/$1 and sets `pid` and `puerto`.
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
    kill -0 "$pid" 2>/dev/null || { echo "the test host ended before it listened"; cat "$registro"; return 1; }
    sleep 0.1
  done
  echo "the test host did not listen within $espera s"; cat "$registro"; return 1
}

invocar() { # comando argumentos
  local r
  r=$(curl -sS --max-time "$espera" -X POST --data "$2" "http://127.0.0.1:$puerto/__invocar/$1")
  case "$r" in '{"ok":true'*) ;; *) echo "$1: $r"; return 1 ;; esac
}

# One test file over a host and store of its own, so that no page test
# depends on what another left behind. Run in a subshell of its own: its
# host is stopped however it ends.
probar() { # archivo
  local nombre
  nombre=$(basename "$1" .test.js)
  pid="" nodo=""
  trap 'kill $nodo $pid 2>/dev/null; wait $nodo $pid 2>/dev/null || true' EXIT
  trap 'exit 1' TERM INT
  arrancar "$nombre" || return 1
  invocar inicializar_negocio '{"nombre":"Bodega La Esquina","rubros":15}' || return 1
  invocar fijar_tasa_manual '{"tasa":"36.50"}' || return 1
  # In the background, so that a stop of this subshell is taken at once.
  VELMORA_UI_BASE="http://velmora.localhost:$puerto" VELMORA_UI_PUENTE=externo \
    node --test "${limite[@]}" "$1" &
  nodo=$!
  local rc=0
  wait "$nodo" || rc=$?
  nodo=""
  return "$rc"
}

cd ui
# The runner's limit on a test file, as in test_ui.sh (Node 18 has none).
limite=()
if node --test-timeout=1000 -e 0 >/dev/null 2>&1; then limite=(--test-timeout=1800000); fi
a_la_vez=$(nproc)
[ "$a_la_vez" -ge 2 ] || a_la_vez=2
[ "$a_la_vez" -le 4 ] || a_la_vez=4
declare -A salida_de=()
fallos=0
termina_uno() {
  local fin rc=0
  wait -n -p fin || rc=$?
  cat "${salida_de[$fin]}"
  [ "$rc" -eq 0 ] || { echo "FAILED against the real back end: ${salida_de[$fin]##*/}"; fallos=$((fallos + 1)); }
  unset "salida_de[$fin]"
}
for prueba in test/pagina/*.test.js; do
  [ "${#salida_de[@]}" -lt "$a_la_vez" ] || termina_uno
  salida="$datos/$(basename "$prueba" .test.js).salida"
  (probar "$prueba") >"$salida" 2>&1 &
  salida_de[$!]=$salida
done
while [ "${#salida_de[@]}" -gt 0 ]; do termina_uno; done
[ "$fallos" -eq 0 ] || { echo "$fallos test files failed against the real back end"; exit 1; }
