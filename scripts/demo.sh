#!/usr/bin/env bash
# Sets up, builds and starts the player on a generated demo archive (four channels, yesterday and today,
# gaps between recordings, all four record types, sound on channel 1). With a display the player opens
# there; without one it runs under Xvfb, checks the channels, plays, and saves a screenshot.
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
    common=(--out "$archive" --day "$yesterday" --day "$today" --from 08:00:00 --to 08:20:00
            --file-seconds 240 --gap-seconds 60 --size 352x288 --fps 25 --types S,M,A,D --motion 08:06:00 --quiet)
    "$bin/kestrel-mkrec" --channels 4 "${common[@]}"
    "$bin/kestrel-mkrec" --channels 1 --audio "${common[@]}"  # channel 1 again, now with sound
    touch "$archive/.complete-$today"
fi

"$bin/kestrel-ppi" --lib "$bin/libppiRecordDisk.so" --par "$archive" month "${today:0:7}"
player=("$bin/kestrel" /lib "$bin/libppiRecordDisk.so" /par "$archive")

if [[ -n "${DISPLAY:-}" ]]; then
    exec "${player[@]}"
fi

# No display: a real X server, the clicks a person would make, and a screenshot.
shot=$root/build/demo-screenshot.png
export KESTREL_DEMO_SKIN=$bin/skin.player/player_eng.skin
xvfb-run -a -s "-screen 0 1280x800x24 -noreset" bash -c '
    set -u
    skin() { sed -n "s/^$1=//p" "$KESTREL_DEMO_SKIN" | tr -d "\r"; }
    png_height() { od -An -tu1 -j20 -N4 "$1" | awk "{print \$1*16777216+\$2*65536+\$3*256+\$4}"; }
    png_width() { od -An -tu1 -j16 -N4 "$1" | awk "{print \$1*16777216+\$2*65536+\$3*256+\$4}"; }
    picture() { skin "$1" | cut -d"|" -f2; }
    cd "$(dirname "$KESTREL_DEMO_SKIN")/.."
    "$@" & player=$!
    for _ in $(seq 60); do xdotool search --classname kestrel >/dev/null 2>&1 && break; sleep 0.5; done
    sleep 2
    row=$(png_height "$(picture search_btn_image)")
    x=$(( $(skin search_x) + $(skin search_btn_x) + $(skin search_btn_cx) / 2 ))
    for i in 0 1 2 3; do
        xdotool mousemove "$x" $(( $(skin search_y) + $(skin search_btn_y) + i * row + row / 2 )) click 1
        sleep 0.3
    done
    click() {
        local image; image=$(picture "$1_image")
        xdotool mousemove $(( $(skin "$1_x") + $(png_width "$image") / 2 )) \
                          $(( $(skin "$1_y") + $(png_height "$image") / 2 )) click 1
    }
    sleep 1; click btn_p_first; sleep 1.5; click btn_p_play; sleep 5
    ffmpeg -loglevel error -f x11grab -video_size 1024x768 -i "$DISPLAY" -frames:v 1 -y "'"$shot"'"
    kill -TERM "$player"; wait "$player"
' demo "${player[@]}"
echo "demo: the player ran on $archive; screenshot: $shot"
