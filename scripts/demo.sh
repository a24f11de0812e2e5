#!/usr/bin/env bash
# Sets up, builds and runs the demo: a generated recordings archive listed through the plug-in
# boundary by the inspector.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" Release "$root/build"

bin=$root/build/bin
archive=$root/build/demo-archive
today=$(date +%F)
yesterday=$(date -d yesterday +%F)
if [[ ! -f "$archive/.complete-$today" ]]; then
    rm -rf "$archive"
    echo "demo: generating a sample archive in $archive (about a minute)"
    "$bin/kestrel-mkrec" --out "$archive" --channels 4 --day "$yesterday" --day "$today" \
        --from 08:00:00 --to 08:06:00 --file-seconds 60 --gap-seconds 15 --size 352x288 --fps 25 \
        --types S,M,A,D --motion 08:03:00
    touch "$archive/.complete-$today"
fi

ppi=("$bin/kestrel-ppi" --lib "$bin/libppiRecordDisk.so" --par "$archive")
"${ppi[@]}" channels
"${ppi[@]}" month "${today:0:7}"
"${ppi[@]}" day 1 "$today"
