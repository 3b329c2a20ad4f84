#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the programs need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-translations-l10n
  libvips-dev libvips-tools
  mdbtools mdbtools-dev
  zlib1g-dev liblzma-dev libavcodec-dev
  lame ffmpeg mpg123
  nodejs
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-noto-core
  xvfb xauth x11-utils xdotool fonts-wqy-microhei
  pulseaudio pulseaudio-utils
  desktop-file-utils libxml2-utils
  imagemagick
  g++-mingw-w64-i686 binutils-mingw-w64-i686
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ships with Debian's nodejs here; without it the Jet checker cannot be installed.
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq npm || true
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Test-time checkers from the npm registry, pinned by their lock files.
for dir in "$here"/tests/node/*/; do
  [ -f "$dir/package-lock.json" ] || continue
  if [ ! -d "$dir/node_modules" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
echo "install-deps: ready"
