#!/usr/bin/env bash
# Builds the Debian package of the suite with CPack: configures and builds the Release configuration
# (everything the package holds), then writes BUILD-DIR/package/kestrel_VERSION_ARCH.deb, its
# dependencies computed by dpkg-shlibdeps. Prints the package's path last.
# Usage: package.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
"$root/scripts/build.sh" Release "$dir"
(cd "$dir" && cpack -G DEB -B "$dir/package" >/dev/null)
ls -1t "$dir"/package/kestrel_*.deb | head -n 1
