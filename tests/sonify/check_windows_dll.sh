#!/usr/bin/env bash
# Cross-compiles Sonify.dll for 32-bit Windows and checks its export table: the library name, the
# two decorated names at one entry point, and that the entry point removes its 28 argument bytes.
# Usage: check_windows_dll.sh <source root> <work folder>
set -euo pipefail
src="$1"
work="$2"
cxx=i686-w64-mingw32-g++
objdump=i686-w64-mingw32-objdump
mkdir -p "$work"
sources=()
for f in frame_header header layer12 layer3 layer3_side_info layer3_huffman layer3_stereo layer3_hybrid layer3_tables tags \
    synthesis; do
  sources+=("$src/platform/mpeg_audio/$f.cpp")
done
sources+=("$src/sonify/convert.cpp" "$src/sonify/export.cpp")
# The WAV header comes from the project's RIFF toolkit, the opening of inputs from the system layer.
sources+=("$src/platform/avi/riff_format.cpp" "$src/platform/system/input_file.cpp" "$src/platform/system/temp_name.cpp")
"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -I"$src" -shared -o "$work/Sonify.dll" \
  "${sources[@]}" "$src/sonify/sonify.def" -static-libgcc -static-libstdc++
"$objdump" -p "$work/Sonify.dll" > "$work/exports.txt"
fail() { echo "check_windows_dll: $*" >&2; exit 1; }
grep -Eq '^Name[[:space:]]+[0-9a-f]+ Sonify\.dll$' "$work/exports.txt" || fail "library name is not Sonify.dll"
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/exports.txt" | awk '/^\t\[/ {print $NF}' | sort | tr '\n' ' ')
[ "$names" = "_MP3ToWAVA@28 _MP3ToWAVW@28 " ] || fail "exported names are: $names"
rvas=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' "$work/exports.txt" | awk '/Export RVA/ {print $(NF-2)}' | sort -u)
[ "$(echo "$rvas" | wc -l)" = 1 ] || fail "the names lead to different entry points: $rvas"
base=$(awk '/^ImageBase/ {print $2}' "$work/exports.txt")
start=$(printf '0x%x' $((0x$base + 0x$rvas)))
first_ret=$("$objdump" -d --start-address="$start" --stop-address=$((start + 4096)) "$work/Sonify.dll" \
  | grep -m1 -E '\sret' || true)
echo "$first_ret" | grep -q 'ret[[:space:]]\+\$0x1c' || fail "entry point does not remove 28 argument bytes: $first_ret"
echo "check_windows_dll: Sonify.dll exports _MP3ToWAVA@28 and _MP3ToWAVW@28 (stdcall) at one entry point"
