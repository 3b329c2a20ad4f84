#!/usr/bin/env bash
# Sets everything up and runs every test: the full suite, then the non-Qt libraries under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets for a fixed count.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/install-deps.sh || exit 1

jobs="$(nproc)"
build="${ALBIX_BUILD_DIR:-$here/build}"
export QT_QPA_PLATFORM=offscreen
# Never let a test switch the machine off, whatever it calls.
export REELCAST_NO_POWEROFF=1
export CTEST_OUTPUT_ON_FAILURE=1
# Tests keep their settings and registry files away from the user's own.
export XDG_CONFIG_HOME="$build/test-home/config"
export XDG_DATA_HOME="$build/test-home/data"
# Their own run-time folder too, so a program a test starts never hands its work to the
# user's running instance (the single-instance lock and socket live there).
export XDG_RUNTIME_DIR="$build/test-home/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

status=0

echo "== main build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release || exit 1
cmake --build "$build" -j "$jobs" || exit 1
(cd "$build" && ctest -j "$jobs" --timeout 900) || status=1

echo "== sanitizer build (non-Qt libraries)"
asan="$build-asan"
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DALBIX_SANITIZE=ON -DALBIX_QT=OFF -DALBIX_BENCH=OFF || exit 1
cmake --build "$asan" -j "$jobs" || exit 1
(cd "$asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest -j "$jobs" --timeout 900 -LE 'widget') || status=1

echo "== fuzz targets"
fuzz="$build-fuzz"
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DALBIX_FUZZ=ON -DALBIX_TESTS=OFF -DALBIX_QT=OFF -DALBIX_BENCH=OFF || exit 1
cmake --build "$fuzz" -j "$jobs" --target fuzzers || exit 1
(cd "$fuzz" && ctest -j "$jobs" -L fuzz) || status=1

exit "$status"
