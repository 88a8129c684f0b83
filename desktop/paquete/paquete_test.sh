#!/usr/bin/env bash
# The Debian package's tests, one step per CTest test (desktop/paquete/
# paquete.cmake), over the package CPack makes from a build folder:
#
#   paquete_test.sh construir BUILD   the package, from what BUILD already built
#   paquete_test.sh contenido BUILD   its files, fields and dependencies; the
#                                     menu entry and the AppStream file validated
#   paquete_test.sh lintian BUILD     lintian: an error fails, warnings are shown
#   paquete_test.sh instalado BUILD   unpacked into a folder its user cannot
#                                     write, it starts under Xvfb in a temporary
#                                     home and shows the first-run wizard
#                                     (programa/ventana_e2e_test.py --instalado)
#
# The package goes to BUILD/paquete/; the wizard's screenshot to
# BUILD/capturas_e2e/.
set -euo pipefail
paso=$1
build=$(cd "$2" && pwd)
fuente=$(cd "$(dirname "$0")/../.." && pwd)
salida=$build/paquete

paquete() {
  local debs=("$salida"/velmora_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single package in $salida" >&2; exit 1; }
  echo "${debs[0]}"
}

falla() { echo "FAIL: $*" >&2; exit 1; }

case $paso in
construir)
  rm -rf "$salida"
  mkdir -p "$salida"
  (cd "$build" && cpack -G DEB -B "$salida" >"$salida/cpack.txt" 2>&1) || { cat "$salida/cpack.txt"; exit 1; }
  rm -rf "$salida/_CPack_Packages"
  echo "built $(paquete)"
  ;;

contenido)
  deb=$(paquete)
  version=$(sed -n 's/.*kVersion = "\([0-9.]*\)".*/\1/p' "$fuente/desktop/src/app/contexto_generado.hpp")
  [ "$(dpkg-deb -f "$deb" Package)" = velmora ] || falla "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || falla "version $(dpkg-deb -f "$deb" Version), not $version"
  # The dependencies are computed from the libraries the program links.
  depende=$(dpkg-deb -f "$deb" Depends)
  nombres=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depende")
  for biblioteca in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4; do
    grep -Fqx "$biblioteca" <<<"$nombres" || falla "Depends lacks $biblioteca: $depende"
  done

  # Every file the package holds, with its owner and mode; nothing else.
  esperado=$(
    printf '%s\n' "-rwxr-xr-x root/root ./usr/bin/velmora" \
      "-rw-r--r-- root/root ./usr/share/applications/com.velmora.retail.desktop" \
      "-rw-r--r-- root/root ./usr/share/metainfo/com.velmora.retail.metainfo.xml" \
      "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/com.velmora.retail.svg" \
      "-rw-r--r-- root/root ./usr/share/man/man1/velmora.1.gz" \
      "-rw-r--r-- root/root ./usr/share/man/es/man1/velmora.1.gz" \
      "-rw-r--r-- root/root ./usr/share/doc/velmora/copyright" \
      "-rw-r--r-- root/root ./usr/share/doc/velmora/changelog.gz"
    for lado in 16 22 24 32 48 64 128 256 512; do
      echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/${lado}x${lado}/apps/com.velmora.retail.png"
    done
  )
  listado=$(dpkg-deb -c "$deb")
  archivos=$(awk '$1 !~ /^d/ {print $1, $2, $6}' <<<"$listado" | sort)
  diff <(sort <<<"$esperado") <(echo "$archivos") || falla "the package's files differ (- expected, + found)"
  if awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' <<<"$listado" | grep .; then
    falla "a folder that is not root's with mode 755"
  fi

  raiz=$(mktemp -d)
  trap 'rm -rf "$raiz"' EXIT
  dpkg -x "$deb" "$raiz"
  desktop-file-validate "$raiz/usr/share/applications/com.velmora.retail.desktop"
  appstreamcli validate --no-net --pedantic --explain \
    "$raiz/usr/share/metainfo/com.velmora.retail.metainfo.xml"
  grep -qx "Exec=velmora" "$raiz/usr/share/applications/com.velmora.retail.desktop" ||
    falla "the menu entry does not start /usr/bin/velmora"
  grep -q "<release version=\"$version\" date=\"" "$raiz/usr/share/metainfo/com.velmora.retail.metainfo.xml" ||
    falla "the AppStream release is not $version"
  # The package and its manual page speak the program's language; the
  # English page stays beside the Spanish one.
  [ "$(dpkg-deb -f "$deb" Description | head -1)" = "punto de venta y administración para comercios pequeños" ] ||
    falla "the summary is not the Spanish one: $(dpkg-deb -f "$deb" Description | head -1)"
  dpkg-deb -f "$deb" Description | grep -q "El programa está en español." || falla "the description is not in Spanish"
  for pagina_idioma in "es/man1|NOMBRE|DESCRIPCIÓN" "man1|NAME|DESCRIPTION"; do
    IFS='|' read -r carpeta_man nombre_man descripcion_man <<<"$pagina_idioma"
    texto_man=$(MANWIDTH=80 man -l -E UTF-8 "$raiz/usr/share/man/$carpeta_man/velmora.1.gz" 2>/dev/null)
    grep -qx "$nombre_man" <<<"$texto_man" && grep -qx "$descripcion_man" <<<"$texto_man" ||
      falla "the manual page in $carpeta_man is not in its language"
  done
  for lado in 16 22 24 32 48 64 128 256 512; do
    png=$raiz/usr/share/icons/hicolor/${lado}x${lado}/apps/com.velmora.retail.png
    file -b "$png" | grep -q "^PNG image data, $lado x $lado, 8-bit/color RGBA" ||
      falla "$png: $(file -b "$png")"
  done
  ;;

lintian)
  deb=$(paquete)
  # Lintian refuses nothing as root but says so; the tags are what counts.
  informe=$(lintian --fail-on error --display-level ">=pedantic" --tag-display-limit 0 "$deb" 2>&1) ||
    { echo "$informe"; falla "lintian found errors"; }
  if [ -n "$informe" ]; then echo "$informe"; fi
  ;;

instalado)
  deb=$(paquete)
  # A folder every user can read but only its owner (root, or this user
  # until the unpacked files are made read-only) can write.
  raiz=$(mktemp -d)
  trap 'chmod -R u+w "$raiz" 2>/dev/null; rm -rf "$raiz"' EXIT
  chmod 755 "$raiz"
  dpkg -x "$deb" "$raiz/sistema"
  cp "$fuente/desktop/programa/ventana_e2e_test.py" "$raiz/"
  mkdir -m 1777 "$raiz/capturas"
  chmod -R a-w "$raiz/sistema"
  export XDG_DATA_DIRS="$raiz/sistema/usr/share:/usr/share"
  # Root may write anywhere: the program then runs as nobody, who may not.
  como=()
  if [ "$(id -u)" -eq 0 ]; then
    como=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  estado=0
  # Debian's own Python, which every user can run.
  "${como[@]}" /usr/bin/python3 "$raiz/ventana_e2e_test.py" "$raiz/sistema/usr/bin/velmora" \
    "$raiz/capturas" --instalado || estado=$?
  mkdir -p "$build/capturas_e2e"
  cp "$raiz"/capturas/*.png "$build/capturas_e2e/" 2>/dev/null || true
  exit $estado
  ;;

*)
  echo "usage: $0 construir|contenido|lintian|instalado BUILD" >&2
  exit 2
  ;;
esac
