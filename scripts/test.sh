#!/usr/bin/env bash
# Sets up the machine, checks the formatting, builds with warnings as errors and runs every test: the
# Release build (everything), then the AddressSanitizer + UndefinedBehaviorSanitizer build, then the
# threaded tests (label tsan) under ThreadSanitizer, then every fuzz target for 30 seconds
# (clang, libFuzzer; scripts/fuzz.sh). The sanitizer configurations build only what their tests run. No
# benchmark runs here.
# Every stage prints its time when it ends; a table of all stages closes the run, also a failed one.
# A formatting deviation fails the run at the end, after the builds and tests have still run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

stage_names=()
stage_seconds=()
current_stage=""
run_start=$SECONDS

minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# stage NAME COMMAND...: runs one stage and records its time.
stage() {
    local name=$1
    shift
    current_stage=$name
    echo "=== stage: $name"
    local start=$SECONDS
    "$@"
    local took=$((SECONDS - start))
    stage_names+=("$name")
    stage_seconds+=("$took")
    current_stage=""
    echo "=== stage: $name took $(minutes "$took")"
}

summary() {
    local status=$?
    echo "=== stage times"
    local i
    for i in "${!stage_names[@]}"; do
        printf '    %-16s %8s\n' "${stage_names[$i]}" "$(minutes "${stage_seconds[$i]}")"
    done
    if [[ -n "$current_stage" ]]; then
        printf '    %-16s %8s\n' "$current_stage" "FAILED"
    fi
    printf '    %-16s %8s\n' "total" "$(minutes $((SECONDS - run_start)))"
}
trap summary EXIT

format_deviations=0
check_format() {
    local files deviating
    mapfile -t files < <(git -C "$root" ls-files '*.cpp' '*.h' '*.c')
    deviating=$(cd "$root" && clang-format --dry-run --Werror "${files[@]}" 2>&1 |
        sed -n 's/^\([^:]*\.[ch]p*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
    if [[ -n "$deviating" ]]; then
        format_deviations=$(wc -l <<<"$deviating")
        echo "format: $format_deviations files deviate from .clang-format (clang-format -i FILE fixes one):"
        sed 's/^/    /' <<<"$deviating"
    fi
}

run_tests() { # DIR CTEST-ARGS...
    local dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure "$@")
}

# Builds the programs of the tests with label tsan.
build_tsan() {
    local dir=$root/build-tsan tests
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=tsan -DKESTREL_WERROR=ON \
        -DKESTREL_HOST_TOOLS="$KESTREL_HOST_TOOLS" >/dev/null
    mapfile -t tests < <(ctest --test-dir "$dir" -L tsan -N | sed -n 's/^ *Test *#[0-9]*: //p')
    cmake --build "$dir" --parallel "$jobs" --target "${tests[@]}"
}

export KESTREL_WERROR=ON
stage setup "$root/scripts/setup.sh"
stage format check_format

stage "release build" "$root/scripts/build.sh" Release "$root/build"
stage "release tests" run_tests "$root/build" --timeout 600 -j "$jobs"

# The sanitizer stages build the target test_programs: every test program and what the tests start.
# Their build-time tools (skins, sounds) are the Release build's, run without a sanitizer.
export KESTREL_HOST_TOOLS=$root/build
stage "asan build" "$root/scripts/build.sh" asan "$root/build-asan" test_programs
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage "asan tests" run_tests "$root/build-asan" --timeout 900 -j "$jobs" -LE no-asan

stage "tsan build" build_tsan
# Two at once like the other stages: each passed alone on a machine loaded far beyond two per core.
stage "tsan tests" run_tests "$root/build-tsan" --timeout 900 -j "$jobs" -L tsan

# The fuzz targets: their own build (only they and the libraries they test), then each 30 seconds,
# as many at once as there are cores.
stage "fuzz build" "$root/scripts/fuzz.sh" build
stage "fuzz runs" env KESTREL_FUZZ_BUILD=0 "$root/scripts/fuzz.sh" all 30

if ((format_deviations > 0)); then
    echo "format: $format_deviations files deviate from .clang-format; the run fails"
    exit 1
fi
