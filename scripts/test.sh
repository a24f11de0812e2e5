#!/usr/bin/env bash
# Sets up the machine, builds everything with warnings as errors and runs every test: first the
# Release build, then the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export KESTREL_WERROR=ON

"$root/scripts/build.sh" Release "$root/build"
(cd "$root/build" && ctest --output-on-failure --timeout 600 -j "$(nproc)")

"$root/scripts/build.sh" asan "$root/build-asan"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$root/build-asan" && ctest --output-on-failure --timeout 900 -j "$(nproc)" -LE no-asan)
