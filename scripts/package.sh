#!/usr/bin/env bash
# Builds the Debian packages of the suite with CPack: configures and builds the Release configuration
# (everything the packages hold), then writes into BUILD-DIR/package/ kestrel_VERSION_ARCH.deb (the
# programs and libraries, dependencies computed by dpkg-shlibdeps) and kestrel-data_VERSION_all.deb
# (the skins). Prints the packages' paths.
# Usage: package.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
"$root/scripts/build.sh" Release "$dir"
rm -f "$dir"/package/*.deb
(cd "$dir" && cpack -G DEB -B "$dir/package" >/dev/null)
printf '%s\n' "$dir"/package/*.deb
