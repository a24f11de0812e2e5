#!/usr/bin/env bash
# Configures and builds one configuration: everything, or only the targets named.
# Usage: build.sh [Release|asan|tsan|Debug] [build-dir] [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-Release}
dir=${2:-$root/build}
shift $(($# < 2 ? $# : 2))
# KESTREL_HOST_TOOLS (optional): a Release build folder whose build-time tools a sanitizer build runs.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$kind" -DKESTREL_WERROR="${KESTREL_WERROR:-OFF}" \
    ${KESTREL_HOST_TOOLS:+-DKESTREL_HOST_TOOLS="$KESTREL_HOST_TOOLS"} >/dev/null
if (($# > 0)); then
    cmake --build "$dir" --parallel "$(nproc)" --target "$@"
else
    cmake --build "$dir" --parallel "$(nproc)"
fi
