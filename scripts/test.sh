#!/usr/bin/env bash
# Sets everything up and runs every test: the full suite, then the non-Qt libraries and the
# window tests under AddressSanitizer and UndefinedBehaviorSanitizer, the include-layer check,
# then the fuzz targets for a fixed count (those of the drawing in a build with Qt).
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
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DALBIX_WERROR=ON || exit 1
cmake --build "$build" -j "$jobs" || exit 1
(cd "$build" && ctest -j "$jobs" --timeout 900) || status=1

echo "== sanitizer build (non-Qt libraries)"
asan="$build-asan"
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DALBIX_SANITIZE=ON -DALBIX_QT=OFF -DALBIX_BENCH=OFF || exit 1
cmake --build "$asan" -j "$jobs" || exit 1
(cd "$asan" && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$here/scripts/lsan-qt.supp" UBSAN_OPTIONS=print_stacktrace=1 \
   ctest -j "$jobs" --timeout 900 -LE 'widget') || status=1

echo "== sanitizer build with Qt (window tests offscreen)"
# The window code under the same sanitizers; Qt's and the font libraries' own allocations that
# live until exit are not ours to free (scripts/lsan-qt.supp).
asanqt="$build-asan-qt"
cmake -S . -B "$asanqt" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DALBIX_SANITIZE=ON -DALBIX_QT=ON -DALBIX_BENCH=OFF || exit 1
cmake --build "$asanqt" -j "$jobs" || exit 1
(cd "$asanqt" && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$here/scripts/lsan-qt.supp" \
   UBSAN_OPTIONS=print_stacktrace=1 ctest -j "$jobs" --timeout 900 -L 'widget') || status=1

echo "== include layers"
python3 scripts/check-layers.py > /dev/null || { python3 scripts/check-layers.py | grep against; status=1; }

echo "== fuzz targets"
fuzz="$build-fuzz"
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DALBIX_FUZZ=ON -DALBIX_TESTS=OFF -DALBIX_QT=OFF -DALBIX_BENCH=OFF || exit 1
cmake --build "$fuzz" -j "$jobs" --target fuzzers || exit 1
(cd "$fuzz" && ctest -j "$jobs" -L fuzz) || status=1

echo "== fuzz targets of the drawing (with Qt)"
fuzzqt="$build-fuzz-qt"
drawing_fuzzers=(swf_player_render_fuzz swf_filter_fuzz swf_video_fuzz)
CC=clang CXX=clang++ cmake -S . -B "$fuzzqt" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DALBIX_FUZZ=ON -DALBIX_TESTS=OFF -DALBIX_QT=ON -DALBIX_BENCH=OFF || exit 1
cmake --build "$fuzzqt" -j "$jobs" --target "${drawing_fuzzers[@]}" || exit 1
(cd "$fuzzqt" && ctest -j "$jobs" -L fuzz -R "^($(IFS='|'; echo "${drawing_fuzzers[*]}"))\$") || status=1

exit "$status"
