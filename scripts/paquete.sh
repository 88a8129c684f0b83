#!/usr/bin/env bash
# Builds the Debian package of the program (installing what is missing):
# a Release build in build/paquete with Debian's hardening flags, then CPack's
# DEB generator (desktop/paquete/paquete.cmake). Install it with
#
#   sudo apt install ./build/paquete/velmora_<version>_<arch>.deb
#
# and start Velmora from the menu (Oficina).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Without -g: the program is stripped into the package anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B build/paquete -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build/paquete -j "$(nproc)" --target velmora velmora_archivos_instalados
rm -f build/paquete/velmora_*.deb
(cd build/paquete && cpack -G DEB -B "$PWD" >/dev/null && rm -rf _CPack_Packages)
ls build/paquete/velmora_*.deb
