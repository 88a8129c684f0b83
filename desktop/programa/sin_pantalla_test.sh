#!/bin/sh
# Without a display the shell cannot be built: the program writes exactly one
# line beginning with "Error fatal: " to the error stream, nothing to the
# output stream, opens no window and exits with a non-zero code.
set -u
programa="$1"
salida=$(mktemp)
errores=$(mktemp)
trap 'rm -f "$salida" "$errores"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY HOME=/nonexistent XDG_DATA_HOME= "$programa" >"$salida" 2>"$errores"
codigo=$?
[ "$codigo" -ne 0 ] || { echo "exit code 0 after a failed start"; cat "$errores"; exit 1; }
[ ! -s "$salida" ] || { echo "unexpected output:"; cat "$salida"; exit 1; }
[ "$(wc -l <"$errores")" -eq 1 ] || { echo "expected one line:"; cat "$errores"; exit 1; }
grep -q '^Error fatal: ' "$errores" || { echo "no fatal line:"; cat "$errores"; exit 1; }
exit 0
