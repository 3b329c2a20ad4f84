#!/usr/bin/env bash
# Installs what is needed, builds every program, writes a small example (generated photos, the
# photo list naming them, a demo template and an MP3) and starts Albix with that list. Without a
# display it says how to start it under Xvfb instead. Each step says which one failed.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here" || exit 1

build="${ALBIX_BUILD_DIR:-$here/build}"
log="$(mktemp "${TMPDIR:-/tmp}/albix-run.XXXXXX")" || { echo "run: cannot make a log file" >&2; exit 1; }
trap 'rm -f "$log"' EXIT

# Runs one step; on failure prints the step, the end of its output and stops.
step() {
  local what="$1"
  shift
  echo "run: $what"
  if ! "$@" >"$log" 2>&1; then
    local rc=$?
    tail -n 40 "$log" >&2
    echo "run: $what failed (exit status $rc); the messages above say why" >&2
    exit 1
  fi
}

step "installing the packages (scripts/install-deps.sh)" bash scripts/install-deps.sh
step "configuring the build in $build" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
targets=(albix projector reelcast swf-render swf-actions make-template sumkit-client com-register example-photos example-tone)
step "building ${targets[*]}" cmake --build "$build" -j "${ALBIX_JOBS:-$(nproc)}" --target "${targets[@]}"
albix="$build/albix/app/albix"

example="$build/example"
step "writing the example photos, list, template and music in $example" \
  bash scripts/make-example.sh "$example" "$build/tools/example-photos/example-photos" \
  "$build/tools/make-template/make-template" "$build/tools/example-tone/example-tone"
list="$example/photos.txt"

# The demo template and the example music in the lists beside the program, which a build tree's
# program reads as the lists it ships; and in the user's own lists once there are any, since the
# program then reads those instead.
userlists="${XDG_DATA_HOME:-$HOME/.local/share}/albix"
add_line() {  # LIST NAME PATH
  if ! grep -qsF "$3" "$1"; then
    printf '%s,%s\r\n' "$2" "$3" >>"$1" || { echo "run: cannot write $1" >&2; exit 1; }
  fi
}
add_line "$build/albix/app/List.ini" Demo "$example/demo.tpe"
add_line "$build/albix/app/MusicList.ini" "Example music" "$example/music.mp3"
[ -f "$userlists/List.ini" ] && add_line "$userlists/List.ini" Demo "$example/demo.tpe"
[ -f "$userlists/MusicList.ini" ] && add_line "$userlists/MusicList.ini" "Example music" "$example/music.mp3"

echo "run: the programs are in $build: albix/app/albix, reelcast/reelcast, tools/swf-render/swf-render,"
echo "     tools/swf-actions/swf-actions, tools/make-template/make-template"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display. Start Albix under a virtual display with:"
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' $albix $list"
  exit 2
fi
# exec replaces this shell, so its exit trap would never run: the log goes first.
rm -f "$log"
trap - EXIT
exec "$albix" "$list"
