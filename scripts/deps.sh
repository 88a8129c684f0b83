#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that the build, the tests,
# the benchmarks and the Debian package (its making and its checks) need, when
# any is missing. Quiet when everything is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev nlohmann-json3-dev libssl-dev zlib1g-dev libicu-dev
  libargon2-dev argon2
  libcurl4-openssl-dev curl libgumbo-dev libasio-dev
  libbrotli-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  liblmdb-dev librocksdb-dev libleveldb-dev libsqlite3-dev
  clang-16 libclang-rt-16-dev
  chromium xvfb xauth
  webkit2gtk-driver x11-apps
  librsvg2-dev
  dpkg-dev file lintian desktop-file-utils appstream
)
# The page's build needs Node and npm; a machine that already has a node of
# its own (another packaging) keeps it.
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
