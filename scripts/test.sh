#!/usr/bin/env bash
# Sets everything up and runs every test: the full suite, the include-layer and formatting checks, then the
# non-Qt libraries and the window tests under AddressSanitizer and UndefinedBehaviorSanitizer, the
# tests of the threaded code under ThreadSanitizer, and every fuzz target for a fixed count. Names
# of stages as arguments run only those:
#   bash scripts/test.sh [main] [layers] [format] [sanitize] [tsan] [fuzz]
set -uo pipefail
stages=("$@")
for s in "${stages[@]}"; do
  case "$s" in main | sanitize | tsan | layers | format | fuzz) ;; *) echo "test.sh: no stage $s (main, sanitize, tsan, layers, format, fuzz)" >&2; exit 2 ;; esac
done
# Whether a stage runs: all of them without arguments.
wanted() {
  ((${#stages[@]} == 0)) && return 0
  local s
  for s in "${stages[@]}"; do [ "$s" = "$1" ] && return 0; done
  return 1
}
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
# Each stage's wall time and the processor time of everything run so far, for the figures in the
# README.
clock="$(mktemp)"
trap 'rm -f "$clock"' EXIT
stage_start=$SECONDS
took() {
  times > "$clock"
  echo "== $1 took $((SECONDS - stage_start)) s; processor time so far: $(awk 'NR == 2 {print $1 " user, " $2 " system"}' "$clock")"
  stage_start=$SECONDS
}

if wanted main; then
  echo "== main build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DALBIX_WERROR=ON || exit 1
  cmake --build "$build" -j "$jobs" || exit 1
  took "main build"
  (cd "$build" && ctest -j "$jobs" --timeout 900) || status=1
  took "main tests"
fi

if wanted layers; then
  echo "== include layers"
  python3 scripts/check-layers.py > /dev/null || { python3 scripts/check-layers.py | grep against; status=1; }
  took layers
fi

if wanted format; then
  echo "== formatting"
  # Every C++ file as .clang-format lays it out; the files it would change are named.
  unformatted="$({ git ls-files -- '*.cpp' '*.h' 2>/dev/null ||
    find albix platform reelcast sonify sumkit tools tests bench -name '*.cpp' -o -name '*.h'; } |
    xargs -r -n 50 -P "$jobs" clang-format --dry-run -Werror 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)"
  if [ -n "$unformatted" ]; then
    echo "$unformatted" | sed 's/$/: not formatted (clang-format -i)/'
    status=1
  fi
  took format
fi

if wanted sanitize || wanted fuzz; then
  # One clang build under AddressSanitizer and UndefinedBehaviorSanitizer serves both suites and
  # the fuzz targets: the tests that do not reach Qt (label noqt), the window tests offscreen (label
  # widget), and every fuzz target, those of the drawing included. It builds what those need
  # (sanitizer_tests, fuzzers). Qt's and the font libraries' own allocations that live until exit
  # are not ours to free (scripts/lsan-qt.supp).
  echo "== sanitizer and fuzz build"
  asan="$build-asan"
  targets=()
  wanted sanitize && targets+=(sanitizer_tests)
  wanted fuzz && targets+=(fuzzers)
  CC=clang CXX=clang++ cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DALBIX_SANITIZE=ON \
    -DALBIX_FUZZ=ON -DALBIX_QT=ON -DALBIX_BENCH=OFF || exit 1
  cmake --build "$asan" -j "$jobs" --target "${targets[@]}" || exit 1
  took "sanitizer and fuzz build"
  # The sanitizer runs and the fuzz runs go in one CTest run when both are asked for, so that
  # the long programs of each overlap instead of ending one stage after the other. The fuzz
  # targets set their own sanitizer options.
  labels=()
  wanted sanitize && labels+=(noqt widget)
  wanted fuzz && labels+=(fuzz)
  regex="^($(IFS='|'; echo "${labels[*]}"))\$"
  echo "== sanitizer and fuzz runs (${labels[*]})"
  (cd "$asan" && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$here/scripts/lsan-qt.supp" UBSAN_OPTIONS=print_stacktrace=1 \
     ctest -j "$jobs" --timeout 900 -L "$regex") || status=1
  took "sanitizer and fuzz runs"
fi

if wanted tsan; then
  # A clang build of its own under ThreadSanitizer (it cannot share one with the address
  # sanitizer) of the tests of the code that runs threads (label tsan: trimming, thumbnails, the
  # AVI writer, processes, hand-over), building only those (tsan_tests). A race, a lock order
  # inversion or a data race on exit fails the test program. The image library's internals are not
  # instrumented (scripts/tsan.supp says which of their reports are suppressed and why).
  echo "== thread sanitizer build"
  tsan="$build-tsan"
  CC=clang CXX=clang++ cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DALBIX_TSAN=ON -DALBIX_QT=ON \
    -DALBIX_BENCH=OFF || exit 1
  cmake --build "$tsan" -j "$jobs" --target tsan_tests || exit 1
  took "thread sanitizer build"
  echo "== thread sanitizer runs"
  (cd "$tsan" && TSAN_OPTIONS="suppressions=$here/scripts/tsan.supp second_deadlock_stack=1 halt_on_error=1" \
     ctest -j "$jobs" --timeout 900 -L '^tsan$') || status=1
  took "thread sanitizer runs"
fi

exit "$status"
