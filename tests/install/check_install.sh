#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a user's menu and shell get.
set -euo pipefail
build="$1"
prefix="$2"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
need() {
  if [ ! -e "$prefix/$1" ]; then
    echo "missing: $1"
    fail=1
  fi
}
for p in albix projector reelcast make-template swf-render swf-actions; do
  need "bin/$p"
  [ -x "$prefix/bin/$p" ] || { echo "not executable: bin/$p"; fail=1; }
done
need include/sonify/sonify.h
for lib in sonify sumkit; do
  need "lib/lib$lib.so"
  need "lib/lib$lib.so.1"
  need "lib/pkgconfig/$lib.pc"
  # Programs that link the library record its major version.
  if [ -e "$prefix/lib/lib$lib.so" ]; then
    soname=$(readelf -d "$prefix/lib/lib$lib.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
    [ "$soname" = "lib$lib.so.1" ] || { echo "lib$lib.so: soname is '$soname'"; fail=1; }
  fi
done
for app in albix reelcast; do
  need "share/applications/$app.desktop"
  need "share/icons/hicolor/scalable/apps/$app.svg"
  desktop="$prefix/share/applications/$app.desktop"
  [ -f "$desktop" ] || continue
  # The entry starts the installed program by name and shows the installed icon.
  grep -qx "Icon=$app" "$desktop" || { echo "$app.desktop: wrong Icon"; fail=1; }
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  read -r -a words <<<"$exec_line"
  [ "${words[0]:-}" = "$app" ] || { echo "$app.desktop: Exec starts '${words[0]:-}', not $app"; fail=1; }
  # What a file manager's launcher runs when it hands the entry a file.
  launched=()
  for w in "${words[@]:1}"; do
    case "$w" in
      %[fF]) launched+=("$prefix/handed/photo.jpg") ;;
      %[uU]) launched+=("file://$prefix/handed/photo.jpg") ;;
      %[ick]) ;;
      *) launched+=("$w") ;;
    esac
  done
  # Neither program takes a file as a launcher hands it over (the album program's one argument
  # is a photo-list file, the converter's are keyed, /SWF:movie.swf): the entry gives none.
  if [ "${#launched[@]}" -ne 0 ]; then
    echo "$app.desktop: a launcher would start '$app ${launched[*]}'"
    fail=1
  fi
  if command -v desktop-file-validate >/dev/null; then
    said=$(desktop-file-validate "$desktop" 2>&1) || fail=1
    [ -z "$said" ] || { echo "$said"; fail=1; }
  fi
  if command -v xmllint >/dev/null; then
    xmllint --noout "$prefix/share/icons/hicolor/scalable/apps/$app.svg" || fail=1
  fi
done
# The converter started as its menu entry starts it opens with an empty queue: unattended it
# says there is nothing to convert, rather than reading an argument as a key or printing its usage.
mkdir -p "$prefix/home/runtime"
chmod 700 "$prefix/home/runtime"
read -r -a words <<<"$(sed -n 's/^Exec=//p' "$prefix/share/applications/reelcast.desktop")"
said=$(env REELCAST_EXIT_WHEN_IDLE=1 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$prefix/home/runtime" \
  XDG_CONFIG_HOME="$prefix/home/config" XDG_DATA_HOME="$prefix/home/data" PATH="$prefix/bin:$PATH" \
  "${words[@]}" 2>&1) && code=0 || code=$?
case "$said" in
  *"nothing to convert: no movie given"*) [ "$code" = 1 ] || { echo "menu start of reelcast: exit $code"; fail=1; } ;;
  *) echo "menu start of reelcast said: $said"; fail=1 ;;
esac

# The installed header compiles on its own as C.
echo '#include <sonify/sonify.h>' | cc -fsyntax-only -x c -I"$prefix/include" - || fail=1

# A C program built from nothing but the pkg-config flags links and runs against the installed
# libraries: a missing input is refused by the converter, and the component, with no object made,
# may be unloaded.
work="$prefix/pkg-config-check"
mkdir -p "$work"
cat > "$work/use.c" <<'C'
#include <sonify/sonify.h>
#include <stdio.h>
int DllCanUnloadNow(void);
int main(void) {
    int converted = MP3ToWAVA("/nonexistent/in.mp3", "/nonexistent/out.wav", 0, 0, 0, 22050, 0);
    int unload = DllCanUnloadNow();
    printf("%d %d\n", converted, unload);
    return 0;
}
C
if flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs sonify sumkit); then
  # shellcheck disable=SC2086
  if cc -o "$work/use" "$work/use.c" $flags; then
    out=$(LD_LIBRARY_PATH="$prefix/lib" "$work/use") || out="failed"
    [ "$out" = "1 0" ] || { echo "pkg-config program printed '$out', not '1 0'"; fail=1; }
  else
    echo "pkg-config program does not build with: $flags"
    fail=1
  fi
else
  echo "pkg-config does not know sonify and sumkit"
  fail=1
fi

if [ "$fail" = 0 ]; then echo "install layout: ok"; fi
exit "$fail"
