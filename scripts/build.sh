#!/usr/bin/env bash
# Configures and builds one configuration. Usage: build.sh [Release|asan|tsan|Debug] [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-Release}
dir=${2:-$root/build}
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$kind" -DKESTREL_WERROR="${KESTREL_WERROR:-OFF}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
