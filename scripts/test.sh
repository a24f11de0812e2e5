#!/usr/bin/env bash
# Sets up the machine, builds everything with warnings as errors and runs every test: the Release
# build, then the AddressSanitizer + UndefinedBehaviorSanitizer build, then the playback engine's
# threaded tests (label tsan) under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export KESTREL_WERROR=ON
jobs=$(nproc)

"$root/scripts/build.sh" Release "$root/build"
(cd "$root/build" && ctest --output-on-failure --timeout 600 -j "$jobs")

"$root/scripts/build.sh" asan "$root/build-asan"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$root/build-asan" && ctest --output-on-failure --timeout 900 -j "$jobs" -LE no-asan)

# Only the programs of the threaded tests are built under ThreadSanitizer.
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=tsan -DKESTREL_WERROR=ON >/dev/null
mapfile -t tsan_tests < <(ctest --test-dir "$root/build-tsan" -L tsan -N | sed -n 's/^ *Test *#[0-9]*: //p')
cmake --build "$root/build-tsan" --parallel "$jobs" --target "${tsan_tests[@]}"
(cd "$root/build-tsan" && ctest --output-on-failure --timeout 900 -L tsan)
