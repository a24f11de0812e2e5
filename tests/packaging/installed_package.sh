#!/usr/bin/env bash
# The suite as a user gets it: `cmake --install` into a temporary DESTDIR, the installed programs run
# from there (the plug-in found through the run path, the skins through the data folder, nothing taken
# from the build folder), the desktop entry and the metainfo file validated, and the Debian package
# built by CPack and checked by lintian. Run under xvfb-run by CTest; prints the time of each step.
# Usage: installed_package.sh BUILD-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
player_pid=""
cleanup() {
    if [[ -n "$player_pid" ]]; then kill -KILL "$player_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
step_start=$SECONDS
step() {
    echo "--- $1 (previous step took $((SECONDS - step_start)) s)"
    step_start=$SECONDS
}

# check_player PREFIX LIBDIR: starts PREFIX/bin/kestrel on the archive under the test's X server and
# checks its window, what it mapped and its end on SIGTERM.
check_player() {
    local prefix=$1 libdir=$2 window="" status=0 maps levels
    rm -rf "$work/user"
    mkdir -p "$work/user/home" "$work/user/config" "$work/user/data" "$work/user/cache" "$work/user/tmp"
    mkdir -m 0700 "$work/user/runtime"
    env HOME="$work/user/home" XDG_RUNTIME_DIR="$work/user/runtime" XDG_CONFIG_HOME="$work/user/config" \
        XDG_DATA_HOME="$work/user/data" XDG_CACHE_HOME="$work/user/cache" TMPDIR="$work/user/tmp" \
        QT_QPA_PLATFORM=xcb KESTREL_LANG=eng "$prefix/bin/kestrel" /lib ppiRecordDisk /par "$archive" \
        2>"$work/player.err" &
    player_pid=$!
    for _ in $(seq 1 300); do
        window=$(xdotool search --onlyvisible --pid "$player_pid" 2>/dev/null | head -n 1 || true)
        [[ -n "$window" ]] && break
        kill -0 "$player_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ -z "$window" ]]; then
        fail "$prefix/bin/kestrel showed no window: $(cat "$work/player.err")"
        return
    fi
    # What it mapped: the installed plug-in and decoder library, nothing from the build.
    maps=$(cat "/proc/$player_pid/maps")
    grep -qF "$libdir/libppiRecordDisk.so" <<<"$maps" || fail "the installed plug-in is not loaded"
    grep -qF "$libdir/libvidcore.so" <<<"$maps" || fail "the installed libvidcore is not loaded"
    if grep -qF "$build/" <<<"$maps"; then fail "the installed kestrel maps files of the build folder"; fi
    # The skin dresses the window: a window without its pictures is a few flat colours.
    sleep 1
    ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size 1024x768 -i "$DISPLAY+0,0" -frames:v 1 -pix_fmt gray \
        -f rawvideo -y "$work/shot.gray"
    levels=$(od -An -v -tu1 "$work/shot.gray" | tr -s ' ' '\n' | sort -u | wc -l)
    ((levels >= 64)) || fail "the window shows $levels grey levels: the skin was not found"
    kill -TERM "$player_pid"
    wait "$player_pid" || status=$?
    player_pid=""
    ((status == 0)) || fail "kestrel ended with $status after SIGTERM: $(cat "$work/player.err")"
}

step "install into DESTDIR"
root=$work/root
prefix=$root/usr
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log"
# The private library folder: lib/<multiarch>/kestrel on Debian.
libdir=$(dirname "$(find "$prefix/lib" -name libppiRecordDisk.so -print -quit)")
librel=${libdir#"$prefix/"}
for f in bin/kestrel bin/clipexport bin/relauncher bin/kestrel-regsvr bin/kestrel-ppi bin/kestrel-mkrec \
    "$librel/libvidcore.so" "$librel/libppiRecordDisk.so" "$librel/libmp4toavi.so" "$librel/libclipview.so" \
    "$librel/MonthGrid.ocx" \
    "$librel/TimeStrip.ocx" share/kestrel/skin.player/player_eng.skin \
    share/kestrel/skin.player/player_chs.skin share/kestrel/skin.player/player_cht.skin share/kestrel/wav/snapshot.wav \
    share/applications/org.kestrel.player.desktop share/metainfo/org.kestrel.player.metainfo.xml \
    share/icons/hicolor/scalable/apps/org.kestrel.player.svg share/man/man1/kestrel.1.gz \
    share/man/man1/clipexport.1.gz \
    share/doc/kestrel/copyright; do
    [[ -e $prefix/$f ]] || fail "not installed: $f"
done
# Installed files name no folder of the build: run paths are relative to the file.
while IFS= read -r -d '' file; do
    if file_runpath=$(readelf -d "$file" 2>/dev/null | grep -E 'R(UN)?PATH'); then
        if grep -q "$build" <<<"$file_runpath"; then fail "$file has a run path into the build: $file_runpath"; fi
    fi
done < <(find "$prefix/bin" "$prefix/lib" -type f -print0)
dynamic=$(readelf -d "$prefix/bin/kestrel")
grep -qF "[\$ORIGIN/../$librel]" <<<"$dynamic" ||
    fail "bin/kestrel's run path is not \$ORIGIN/../$librel"

step "--help and --version"
for program in kestrel clipexport relauncher kestrel-regsvr kestrel-ppi kestrel-mkrec; do
    # No display needed for either answer.
    out=$(env -u DISPLAY "$prefix/bin/$program" --help) || fail "$program --help failed"
    [[ ${out,,} == usage:* ]] || fail "$program --help does not start with usage: $out"
    out=$(env -u DISPLAY "$prefix/bin/$program" --version) || fail "$program --version failed"
    [[ $out =~ ^$program\ [0-9]+\.[0-9]+ ]] || fail "$program --version said: $out"
done

step "installed kestrel-mkrec and kestrel-ppi"
archive=$work/archive
"$prefix/bin/kestrel-mkrec" --out "$archive" --channels 2 --size 160x120 --fps 5 --from 08:00:00 \
    --to 08:00:04 --file-seconds 4 --jobs 1 --quiet || fail "kestrel-mkrec failed"
# A bare plug-in name: found in the library folder through the program's run path.
channels=$("$prefix/bin/kestrel-ppi" --lib ppiRecordDisk --par "$archive" channels) ||
    fail "kestrel-ppi channels failed"
grep -q '"channels":2' <<<"$channels" || fail "kestrel-ppi listed: $channels"
day=$("$prefix/bin/kestrel-ppi" --lib ppiRecordDisk --par "$archive" day 1 2026-12-16) ||
    fail "kestrel-ppi day failed"
grep -q 'CH01_20261216_080000' <<<"$day" || fail "kestrel-ppi day listed: $day"

step "installed clipexport: the converter and --verify"
recording=$(find "$archive" -name 'CH01_20261216_080000*' -print -quit)
# The converter is linked by clipexport; --verify on a file without trailer needs no display.
verify=$(env -u DISPLAY "$prefix/bin/clipexport" --verify "$recording") && fail "a recording verified: $verify"
[[ $verify == *"no trailer" ]] || fail "clipexport --verify said: $verify"
grep -qF "libmp4toavi.so" <<<"$(readelf -d "$prefix/bin/clipexport")" || fail "clipexport does not link libmp4toavi"
grep -qF "libclipview.so" <<<"$(readelf -d "$prefix/bin/clipexport")" || fail "clipexport does not link libclipview"

step "installed kestrel under Xvfb"
check_player "$prefix" "$libdir"

step "desktop entry and metainfo"
desktop-file-validate "$prefix/share/applications/org.kestrel.player.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.kestrel.player.metainfo.xml" ||
    fail "appstreamcli validate"

step "Debian package"
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log") || fail "cpack: $(cat "$work/cpack.log")"
deb=$(find "$work/package" -maxdepth 1 -name 'kestrel_*.deb' -print -quit)
data_deb=$(find "$work/package" -maxdepth 1 -name 'kestrel-data_*_all.deb' -print -quit)
if [[ -z "$deb" || -z "$data_deb" ]]; then
    fail "the packages kestrel and kestrel-data were not both written"
else
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -q 'libqt6widgets6' <<<"$depends" || fail "the package's dependencies lack Qt: $depends"
    grep -q 'libsodium23' <<<"$depends" || fail "the package's dependencies lack libsodium: $depends"
    contents=$(dpkg-deb -c "$deb")
    grep -qF "./usr/$librel/libppiRecordDisk.so" <<<"$contents" || fail "the package lacks the plug-in"
    grep -q 'kestrel-data (= ' <<<"$depends" || fail "kestrel does not depend on its skins: $depends"
    lintian --tag-display-limit 0 "$deb" "$data_deb" >"$work/lintian.log" 2>&1 || true
    cat "$work/lintian.log"
    if grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors"; fi

    step "the packaged kestrel"
    dpkg-deb -x "$deb" "$work/unpacked"
    dpkg-deb -x "$data_deb" "$work/unpacked"
    "$work/unpacked/usr/bin/kestrel-ppi" --lib ppiRecordDisk --par "$archive" channels >/dev/null ||
        fail "the packaged kestrel-ppi failed"
    check_player "$work/unpacked/usr" "$work/unpacked/usr/$librel"
fi
step "done"

if ((failures > 0)); then
    echo "$failures failures"
    exit 1
fi
echo "the installed suite works"
