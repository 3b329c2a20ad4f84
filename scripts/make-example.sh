#!/usr/bin/env bash
# Writes the run command's example into OUT_DIR: six generated photos of different shapes with
# their number on them, the photo list naming them (one path a line), a demo template and an
# example music (a generated tune that LAME encodes to MP3).
# Usage: make-example.sh OUT_DIR PHOTO_TOOL [TEMPLATE_TOOL [TONE_TOOL]]
set -uo pipefail
fail() { echo "make-example: $*" >&2; exit 1; }
[ $# -ge 2 ] || fail "usage: make-example.sh OUT_DIR PHOTO_TOOL [TEMPLATE_TOOL [TONE_TOOL]]"
out="$1"
photo_tool="$2"
template_tool="${3:-}"
tone_tool="${4:-}"
[ -x "$photo_tool" ] || fail "the photo maker $photo_tool is missing (build the example-photos target)"
mkdir -p "$out" || fail "cannot create $out"
out="$(cd "$out" && pwd)"

photos=()
shapes=("1024x768 #3a82c8 #f3e0a0" "768x1024 #2e7d4f #e8f0d0" "1280x720 #8c3b3b #f0d8c8"
        "800x800 #5b4a8c #e0d8f0" "1024x683 #b07a1e #f8ecd0" "600x900 #1e6f7a #d0ecf0")
for i in "${!shapes[@]}"; do
  read -r size from to <<<"${shapes[$i]}"
  photo="$out/photo$((i + 1)).jpg"
  if [ ! -s "$photo" ]; then
    "$photo_tool" "$photo" "$size" "$from" "$to" "$((i + 1))" || fail "could not draw photo $((i + 1)) ($photo)"
  fi
  photos+=("$photo")
done

list="$out/photos.txt"
printf '%s\r\n' "${photos[@]}" >"$list.tmp" && mv "$list.tmp" "$list" || fail "could not write the photo list $list"

if [ -n "$template_tool" ]; then
  [ -x "$template_tool" ] || fail "the template maker $template_tool is missing (build the make-template target)"
  if [ ! -s "$out/demo.tpe" ]; then
    # Three seconds a slot: the music length the template dialog and the main window show.
    "$template_tool" "$out/demo.tpe" --slots 800x600,600x800,800x600,800x600 --label Demo --music-length 00:12 \
      || fail "could not write the demo template $out/demo.tpe"
  fi
fi
if [ -n "$tone_tool" ]; then
  [ -x "$tone_tool" ] || fail "the tune maker $tone_tool is missing (build the example-tone target)"
  music="$out/music.mp3"
  if [ ! -s "$music" ]; then
    command -v lame >/dev/null || fail "lame is not installed (scripts/install-deps.sh installs it)"
    "$tone_tool" "$out/music.wav" 30 || fail "could not write the example tune $out/music.wav"
    lame --quiet -b 128 "$out/music.wav" "$music.tmp" && mv "$music.tmp" "$music" \
      || { rm -f "$music.tmp"; fail "lame could not encode $out/music.wav"; }
    rm -f "$out/music.wav"
  fi
fi
echo "make-example: ${#photos[@]} photos and the list $list in $out"
