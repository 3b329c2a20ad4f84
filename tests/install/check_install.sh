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
need lib/libsonify.so
need lib/libsumkit.so
need include/sonify/sonify.h
for app in albix reelcast; do
  need "share/applications/$app.desktop"
  need "share/icons/hicolor/scalable/apps/$app.svg"
  desktop="$prefix/share/applications/$app.desktop"
  [ -f "$desktop" ] || continue
  # The entry starts the installed program by name and shows the installed icon.
  grep -qx "Exec=$app %F" "$desktop" || { echo "$app.desktop: wrong Exec"; fail=1; }
  grep -qx "Icon=$app" "$desktop" || { echo "$app.desktop: wrong Icon"; fail=1; }
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail=1
  fi
  if command -v xmllint >/dev/null; then
    xmllint --noout "$prefix/share/icons/hicolor/scalable/apps/$app.svg" || fail=1
  fi
done
# The installed header compiles on its own as C.
echo '#include <sonify/sonify.h>' | cc -fsyntax-only -x c -I"$prefix/include" - || fail=1

if [ "$fail" = 0 ]; then echo "install layout: ok"; fi
exit "$fail"
