#!/usr/bin/env bash
# Plays a generated recording at every speed of the speed table with kestrel-playcheck and prints the
# mean interval between rendered pictures against 40 ms / speed (25 fps).
# Usage: check_speeds.sh [BIN_DIR] [SURFACE]   (default: build/bin, 176x144)
set -euo pipefail
bin=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/bin}
surface=${2:-176x144}
archive=$(mktemp -d)
trap 'rm -rf "$archive"' EXIT
"$bin/kestrel-mkrec" --out "$archive" --channels 1 --from 08:00:00 --to 08:01:00 --file-seconds 60 \
    --size 352x288 --fps 25 --quiet
printf '%-7s %8s %10s %9s %7s\n' speed pictures mean_ms target_ms error
for speed in 0.1 0.125 0.167 0.25 0.5 1 2 4 6 8 10; do
    # Enough pictures for a mean at slow speeds, and no more than the file at fast ones.
    seconds=$(awk -v s="$speed" 'BEGIN { t = 30 / (25 * s) * 4; if (t < 3) t = 3; if (t > 12) t = 12; print t }')
    line=$("$bin/kestrel-playcheck" --lib "$bin/libppiRecordDisk.so" --par "$archive" --channel 1 \
        --day 2026-12-16 --at 08:00:01 --surface "$surface" --speed "$speed" --seconds "$seconds" | tail -n 1)
    pictures=$(sed -n 's/.*"pictures":\([0-9]*\).*/\1/p' <<<"$line")
    mean=$(sed -n 's/.*"meanIntervalMs":\([0-9.]*\).*/\1/p' <<<"$line")
    awk -v s="$speed" -v n="$pictures" -v m="$mean" \
        'BEGIN { t = 40 / s; printf "%-7s %8d %10.2f %9.2f %6.1f%%\n", s, n, m, t, (m - t) / t * 100 }'
done
