#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs each for a
# bounded time from a generated seed corpus.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS (default 60) is the time of each target; without TARGETs every one
# runs, one after the other. Each target keeps its corpus in
# build/fuzz/corpus/<target> between runs; a crash, a leak, a time-out or a
# broken property stops the script with libFuzzer's report and leaves the
# input in build/fuzz/hallazgos/. VELMORA_FUZZ_RUNS=N bounds each target by
# runs instead of time; VELMORA_FUZZ_JOBS=N runs N fuzzing processes per target
# (libFuzzer -fork), for long campaigns.
set -euo pipefail
cd "$(dirname "$0")/.."

segundos=${1:-60}
shift || true
todos=(respaldo_lector_fuzz registros_fuzz decimal_fuzz json_registros_fuzz portal_extraccion_fuzz)
objetivos=("$@")
[ ${#objetivos[@]} -eq 0 ] && objetivos=("${todos[@]}")

# clang 16 is the first clang whose C++23 mode compiles libstdc++ 12's
# std::expected.
b=build/fuzz
# Through ccache where it is installed, keyed on paths relative to the checkout.
lanzador=()
if command -v ccache >/dev/null 2>&1; then
  lanzador=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=true
fi
cmake -S . -B "$b" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 "${lanzador[@]}" \
  -DVELMORA_FUZZ=ON -DVELMORA_BENCH=OFF >/dev/null
cmake --build "$b" -j "$(nproc)" --target "${objetivos[@]}" respaldo_semillas registros_semillas

semillas=$b/semillas
rm -rf "$semillas" && mkdir -p "$semillas"
"$b/core/respaldo_semillas" "$semillas/respaldo_lector_fuzz"
"$b/core/registros_semillas" "$semillas/registros_fuzz"

# Text seeds: one file per line of the here-document.
semillas_de_texto() { # carpeta
  mkdir -p "$1"
  local i=0
  while IFS= read -r linea; do
    printf '%s' "$linea" >"$1/semilla_$i"
    i=$((i + 1))
  done
}
# The first byte of a Decimal input picks the digits of truncation and rounding.
semillas_de_texto "$semillas/decimal_fuzz" <<'FIN'
236.5|1.25
0-0.00|3
\79228162514264337593543950335|0.0000000000000000000000000001
"1.5e3|25e-3
+-12.345|-0.005
(1|3
FIN
semillas_de_texto "$semillas/json_registros_fuzz" <<'FIN'
{"sku":"A-1","nombre":"Harina","precioUsd":"1.25","impuestoPct":"16","stockInicial":"3.5","pesable":false,"perecedero":false,"categoriaId":null,"presentaciones":[{"nombre":"caja","precioUsd":"12","unidades":12}]}
{"items":[{"sku":"A-1","cantidad":"2","modoVenta":"unidad"}],"pagos":[{"metodo":"Zelle","monto":"1.5","moneda":"USD"}],"resolucionVuelto":null}
{"input":{"sku":"B","nombre":"Pan","precioUsd":1.5e0},"payload":{"ruta":"/tmp/x.backup"}}
{"valor":"36.5","fecha_unix":1700000000,"fuente":"BCV"}
["A-1","Harina","1.25","16","3.5",0,null,null,null,false,null,false,null,null,null,[]]
[[[[{"a":[1,-2.5e-3,true,null,"\u00e9\ud83d\ude00"]}]]]]
FIN
semillas_de_texto "$semillas/portal_extraccion_fuzz" <<'FIN'
<!DOCTYPE html><html><body><div class="col-sm-12 recuadrotsmc"><div><span> USD </span></div><div><strong> 36,50825000 </strong></div></div></body></html>
<div class=recuadrotsmc><span>EUR</span><strong>39,1</strong></div><div class=recuadrotsmc><span>USD</span><strong>Bs. 1.234,56</strong></div>
<div class=recuadrotsmc><template><span>USD</span></template><p><b><strong>-36,5 (1)</strong></b><table><td><span>USD</span>
FIN

largo_maximo() {
  case "$1" in
    respaldo_lector_fuzz | portal_extraccion_fuzz) echo 65536 ;;
    *) echo 4096 ;;
  esac
}

for o in "${objetivos[@]}"; do
  case " ${todos[*]} " in *" $o "*) ;; *) echo "objetivo desconocido: $o" >&2; exit 2 ;; esac
  ruta=$(find "$b" -name "$o" -type f -perm -u+x | head -n1)
  corpus=$b/corpus/$o
  hallazgos=$b/hallazgos/$o
  mkdir -p "$corpus" "$hallazgos"
  limite=(-max_total_time="$segundos")
  [ -n "${VELMORA_FUZZ_RUNS:-}" ] && limite=(-runs="$VELMORA_FUZZ_RUNS")
  paralelo=()
  [ -n "${VELMORA_FUZZ_JOBS:-}" ] && paralelo=(-fork="$VELMORA_FUZZ_JOBS")
  echo "== $o"
  # -timeout finds an input that hangs the target, not a slow one: a slow
  # machine, or one loaded with other builds, is no finding.
  "$ruta" "${limite[@]}" "${paralelo[@]}" -timeout=120 -rss_limit_mb=2048 \
    -max_len="$(largo_maximo "$o")" -print_final_stats=1 \
    -artifact_prefix="$hallazgos/" "$corpus" "$semillas/$o"
done
