#!/usr/bin/env bash
# Installs what is needed, builds Albix, writes a small example (a few generated photos and a
# photo-list file naming them) and starts Albix with that list. Without a display it says how to
# start it under Xvfb instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/install-deps.sh

build="${ALBIX_BUILD_DIR:-$here/build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(albix)
[ -d tools/make-template ] && targets+=(make-template)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
albix="$build/albix/app/albix"

# The example: photos of different shapes, and the list that names them, one path a line.
example="$build/example"
mkdir -p "$example"
photos=()
shapes=("1024x768 #3a82c8 #f3e0a0" "768x1024 #2e7d4f #e8f0d0" "1280x720 #8c3b3b #f0d8c8"
        "800x800 #5b4a8c #e0d8f0" "1024x683 #b07a1e #f8ecd0" "600x900 #1e6f7a #d0ecf0")
for i in "${!shapes[@]}"; do
  read -r size from to <<<"${shapes[$i]}"
  out="$example/photo$((i + 1)).jpg"
  if [ ! -f "$out" ]; then
    convert -size "$size" "gradient:$from-$to" -gravity center -fill white -pointsize 96 \
      -annotate 0 "$((i + 1))" -quality 90 "$out"
  fi
  photos+=("$out")
done
list="$example/photos.txt"
printf '%s\r\n' "${photos[@]}" >"$list.tmp"
mv "$list.tmp" "$list"

# A demo template with four photo slots, listed in the template list.
maker="$build/tools/make-template/make-template"
if [ -x "$maker" ] && [ ! -f "$example/demo.tpe" ]; then
  "$maker" "$example/demo.tpe" --slots 800x600,600x800,800x600,800x600 --label Demo || true
fi
if [ -f "$example/demo.tpe" ]; then
  listini="$build/albix/app/List.ini"
  grep -qs "demo.tpe" "$listini" || printf 'Demo,%s\r\n' "$example/demo.tpe" >>"$listini"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display. Start Albix under a virtual display with:"
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' $albix $list"
  exit 2
fi
exec "$albix" "$list"
