#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) in build-fuzz
# and runs one of them, or all.
# Usage: fuzz.sh TARGET [RUNS]   one target (fuzz_TARGET) for RUNS inputs (default 10 million)
#        fuzz.sh all [SECONDS]   every target for SECONDS each (default 30), as many at once as there
#                                are cores
#        fuzz.sh list            the targets
#        fuzz.sh build           only the build
# Each run starts from seeds the target writes itself (KESTREL_FUZZ_SEEDS, a -runs=0 pre-step) into
# build-fuzz/corpus/TARGET, which keeps what the run adds. An input that crashes is kept as
# build-fuzz/crashes/TARGET-crash-<sha1>; the exit status is then 1. Reproduce one with
# build-fuzz/fuzz/fuzz_TARGET FILE. KESTREL_FUZZ_BUILD=0 skips the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${KESTREL_FUZZ_DIR:-$root/build-fuzz}
what=${1:-}
if [[ -z "$what" ]]; then
    sed -n '2,13s/^# \{0,1\}//p' "$0"
    exit 2
fi

if [[ "${KESTREL_FUZZ_BUILD:-1}" != 0 ]]; then
    launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=fuzz -DKESTREL_FUZZ=ON \
        "${launcher[@]}" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
fi

if [[ "$what" == build ]]; then
    exit 0
fi

mapfile -t targets < <(find "$dir/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' |
    sed 's/^fuzz_//' | sort)
if [[ "$what" == list ]]; then
    printf '%s\n' "${targets[@]}"
    exit 0
fi

# Leaks are left to the asan test stage: Qt and FFmpeg keep process-wide caches that the leak check
# would report after every input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
export KESTREL_ALSA_PCM=null

# run_target NAME LIBFUZZER-OPTIONS...: seeds, then the run; its output goes to build-fuzz/logs/NAME.log.
run_target() {
    local name=$1
    shift
    local program=$dir/fuzz/fuzz_$name corpus=$dir/corpus/$name log=$dir/logs/$name.log
    mkdir -p "$corpus" "$dir/crashes" "$dir/logs"
    local options=(-artifact_prefix="$dir/crashes/$name-" -timeout=20 -rss_limit_mb=2048)
    if KESTREL_FUZZ_SEEDS=$corpus "$program" "${options[@]}" -runs=0 "$corpus" >"$log" 2>&1 &&
        "$program" "${options[@]}" -print_final_stats=1 "$@" "$corpus" >>"$log" 2>&1; then
        echo "fuzz: $name: $(grep -E '^(stat::number_of_executed_units|Done)' "$log" | tail -1)"
    else
        echo "fuzz: $name FAILED, its log: $log; the input: $(ls -t "$dir/crashes/$name-"* 2>/dev/null | head -1)"
        grep -E 'ERROR|runtime error|SUMMARY' "$log" | head -5 | sed 's/^/    /'
        return 1
    fi
}

if [[ "$what" == all ]]; then
    seconds=${2:-30}
    failed=0
    running=0
    for name in "${targets[@]}"; do
        run_target "$name" -max_total_time="$seconds" &
        running=$((running + 1))
        if ((running >= $(nproc))); then
            wait -n || failed=1
            running=$((running - 1))
        fi
    done
    while ((running > 0)); do
        wait -n || failed=1
        running=$((running - 1))
    done
    exit "$failed"
fi

if [[ ! -x "$dir/fuzz/fuzz_$what" ]]; then
    echo "fuzz: no target $what; the targets: ${targets[*]}" >&2
    exit 2
fi
run_target "$what" -runs="${2:-10000000}"
