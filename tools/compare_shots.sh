#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the same screenshots of two builds of vornix, to put an older look beside a newer one:
# the same made-up home, seen as /home/ada in a private mount namespace, and the same clicks.
#
#   tools/compare_shots.sh BEFORE_BINARY AFTER_BINARY [OUT_DIR [SCENES...]]
#
# Writes OUT_DIR/before-NAME.png and OUT_DIR/after-NAME.png (OUT_DIR defaults to docs/compare).
# SCENES picks some of the scene functions below (header_scenes ... settings_scene); all by default.
# Runs as root (mount namespace, chattr) on a private Xvfb with openbox and a session bus; needs
# Xvfb, openbox, xdotool, wmctrl, xwininfo, ImageMagick, strace, unshare and dbus-run-session,
# and fonts for the Japanese page and the language names (fonts-droid-fallback, fonts-nanum).
# Clicks go to places of the window's fixed layout at 1100x720, which both builds share.
set -euo pipefail

BEFORE=$(realpath "${1:?usage: $0 BEFORE_BINARY AFTER_BINARY [OUT_DIR]}")
AFTER=$(realpath "${2:?usage: $0 BEFORE_BINARY AFTER_BINARY [OUT_DIR]}")
OUT=$(realpath -m "${3:-$(dirname "$0")/../docs/compare}")
shift $(($# < 3 ? $# : 3))
SCENES=("$@")

# The desktop of the real-window tests (which re-runs a script inside a session bus of its own
# unless told that it is in one already): its private X server, window manager and temporary
# folder, here on a screen big enough for the maximised window.
if [ -z "${VORNIX_TEST_IN_BUS:-}" ]; then
    export VORNIX_TEST_IN_BUS=1
    exec dbus-run-session -- bash "$0" "$BEFORE" "$AFTER" "$OUT" "${SCENES[@]}"
fi
# shellcheck source-path=SCRIPTDIR source=../tests/window/lib.sh
source "$(dirname "$0")/../tests/window/lib.sh" "$BEFORE" "$OUT"
WORK=$TEST_TMP
APP_PID=
trap 'stop_app; cleanup' EXIT

say() { echo "compare_shots: $*" >&2; }

# ------------------------------------------------------------------------------ fixture

# Dates a folder and everything in it DAYS days back.
aged() { find "$FIX/$1" -exec touch -h -d "@$(($(date +%s) - $2 * 86400))" {} +; }

# Leftovers that the catalog finds, each four files of about KB kilobytes together, and the
# projects whose build output and node_modules are found.
make_fixture() {
    FIX="$WORK/fixture"
    local dir kb days i p
    for p in shop-frontend api-gateway design-system; do
        fill "$FIX/work/$p/package.json" 300
        fill "$FIX/work/$p/src/index.js" 2000
    done
    fill "$FIX/work/engine/CMakeLists.txt" 400
    fill "$FIX/work/cli/Cargo.toml" 300
    # Gradle's module cache also holds many small folders, so that a slowed scan is still inside
    # it when it is stopped.
    for i in $(seq -w 0 1999); do
        fill "$FIX/.gradle/caches/modules-2/files-2.1/org.example/lib$i/1.$i/lib$i.jar" 6000
    done
    while read -r dir kb days; do
        for i in 1 2 3 4; do fill "$FIX/$dir/part$i.bin" $((kb * 256)); done
        aged "$dir" "$days"
    done <<'EOF'
.cache/JetBrains/IntelliJIdea2024.3 9000 12
.cache/JetBrains/PyCharm2023.2 5200 210
Android/Sdk/build-tools/30.0.3 1400 700
Android/Sdk/build-tools/33.0.1 1500 300
Android/Sdk/build-tools/34.0.0 1600 40
Android/Sdk/platforms/android-34 2000 90
.gradle/caches/modules-2 9600 1
.gradle/caches/transforms-3 4200 1
.gradle/caches/build-cache-1 2200 5
.m2/repository/org 3100 30
.m2/repository/com 1500 30
.npm/_cacache 6400 2
.cache/pip 3300 8
.cargo/registry/cache 2100 20
.cargo/registry/src 4300 20
work/shop-frontend/node_modules 3200 3
work/api-gateway/node_modules 1300 3
work/design-system/node_modules 1000 3
work/engine/build 5200 3
work/cli/target 2600 3
EOF
    fill "$FIX/.npm/_logs/2026-12-01T10_11_12_000Z-debug-0.log" 48000
    aged .npm/_logs 17
}

# The file that cannot be deleted in the failure scenes.
STUCK=.gradle/caches/modules-2/files-2.1/org.example/lib0007/1.0007/lib0007.jar

# ------------------------------------------------------------------------------ the program

# Starts a binary on a fresh copy of the fixture, seen at /home/ada, in the given language; with
# "slow", every stat of the process waits 30 ms, so that a scan lasts long enough to be stopped.
launch() { # binary language [slow]
    rm -rf "${WORK:?}/home"
    cp -a "$WORK/fixture" "$WORK/home"
    local slow=()
    if [ "${3:-}" = slow ]; then
        # shellcheck disable=SC2054 # the commas belong to strace's syntax
        slow=(strace -f --seccomp-bpf -o /dev/null -e trace=statx,newfstatat
            -e inject=statx,newfstatat:delay_enter=30000)
    fi
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare -m --propagation private sh -c \
        'mount -t tmpfs -o mode=755 tmpfs /home && mkdir /home/ada && mount --bind "$0" /home/ada && exec "$@"' \
        "$WORK/home" env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" \
        DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" HOME=/home/ada USER=ada LOGNAME=ada \
        XDG_CONFIG_HOME=/home/ada/.config XDG_CACHE_HOME=/home/ada/.cache \
        XDG_DATA_HOME=/home/ada/.local/share XDG_RUNTIME_DIR="$WORK/run" \
        LANGUAGE="$2" LC_ALL=C.UTF-8 NO_AT_BRIDGE=1 GTK_A11Y=none \
        "${slow[@]}" "$1" >"$WORK/vornix.log" 2>&1 &
    APP_PID=$!
    WID=$(wait_window)
    read -r OX OY <<<"$(client_origin "$WID")"
}

# Ends the program (below strace, when slowed) and waits for it.
stop_app() {
    [ -n "$APP_PID" ] || return 0
    local c
    for c in $(ps --ppid "$APP_PID" -o pid= || true); do kill "$c" 2>/dev/null || true; done
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=
}

click() { xdotool mousemove $((OX + $1)) $((OY + $2)) click 1; }

frame_sum() { import -window "$WID" -depth 8 rgb:- 2>/dev/null | md5sum; }

# Waits until the window shows the same picture twice in a row, half a second apart.
settle() {
    local last now i
    sleep 0.5
    last=$(frame_sum)
    for i in $(seq 1 240); do
        sleep 0.5
        now=$(frame_sum)
        [ "$now" = "$last" ] && return 0
        last=$now
    done
    say "the window kept changing"
}

shoot() { # name
    settle
    import -window "$WID" -strip "$OUT/$VERSION-$1.png"
    say "$VERSION-$1.png"
}

# Prints "x y" of the middle of the dialog's destructive button: of the window rows between the
# toolbar and the footer, the one with the most strongly red pixels (both builds paint that
# button in a red to pink or orange gradient; the dimmed page behind the dialog is greyed out).
destructive_button() {
    local img="$WORK/dialog.png"
    import -window "$WID" "$img"
    convert "$img" -crop 1100x590+0+50 +repage -sample 50% -depth 8 txt:- | awk -F'[,:() ]+' '
        NR > 1 && $3 >= 180 && $3 - $4 >= 80 && $3 - $5 >= 60 {
            n[$2]++
            if (!($2 in lo) || $1 < lo[$2]) lo[$2] = $1
            if ($1 > hi[$2]) hi[$2] = $1
        }
        END {
            best = 0
            for (y in n) if (n[y] > best) { best = n[y]; by = y }
            if (best > 0) print lo[by] + hi[by], 2 * by + 50
        }'
}

# ------------------------------------------------------------------------------ layout

# Sidebar rows (centres, window coordinates) of the fixture's categories once scanned.
ROW_X=120
ROW_MANUAL=127 # once there is something to remove by hand
ROW_JETBRAINS=153
ROW_GRADLE=355
ROW_MAVEN=401
ROW_NPM=479
# Entry cards on a category page whose header has one line of subtitle: the first at 190, then
# every 104 px; 200 hits the first card even below a subtitle of two lines.
CARD_X=600
CARD_1=190
CARD_2=294
FIRST_CARD=200
# The footer's delete button, the toolbar's Rescan / Cancel and Settings buttons (in English;
# Settings also in German, whose label grows leftwards from the fixed About button).
DELETE=(1000 683)
RESCAN=(890 23)
SETTINGS_DE=(970 23)
# A row of the overview's legend ("Your projects") in both builds.
LEGEND_ROW=(800 324)

# ------------------------------------------------------------------------------ scenes

scan_finished() { sleep 1; settle; }

header_scene() { # name language
    launch "$BIN" "$2"
    scan_finished
    click "$ROW_X" "$ROW_JETBRAINS"
    shoot "$1"
    stop_app
}

overview_scenes() {
    launch "$BIN" en
    scan_finished
    shoot donut
    # A click on a legend row highlights its group; the pointer stays over the row.
    click "${LEGEND_ROW[@]}"
    shoot donut-highlight
    click "${LEGEND_ROW[@]}"
    xdotool mousemove 0 0
    wmctrl -i -r "$WID" -b add,maximized_vert,maximized_horz
    local i w=0
    for i in $(seq 1 200); do
        w=$(xwininfo -id "$WID" | awk '/Width:/{print $NF}')
        [ "$w" = 1920 ] && break
        sleep 0.05
    done
    [ "$w" = 1920 ] || say "the window did not maximise (width $w)"
    shoot wide
    stop_app
}

# Deletes the Gradle module cache, one file of which is immutable, and shoots the result dialog
# and, once it is closed, the page; with a manual page name, shoots the "Remove manually" page
# the failure leads to instead.
failure_scenes() { # language [result-name | "" manual-page-name]
    launch "$BIN" "$1"
    chattr +i "$WORK/home/$STUCK"
    scan_finished
    click "$ROW_X" "$ROW_GRADLE"
    sleep 0.5
    click "$CARD_X" "$FIRST_CARD"
    sleep 0.3
    click "${DELETE[@]}"
    settle
    local at
    at=$(destructive_button)
    [ -n "$at" ] || fail "$VERSION: no confirming button in the dialog"
    # shellcheck disable=SC2086 # "x y"
    click $at
    [ -z "$2" ] || shoot "$2-dialog"
    settle
    xdotool key Escape
    [ -z "$2" ] || shoot "$2"
    if [ -n "${3:-}" ]; then
        # The sidebar from its top: Overview, then "Remove manually".
        xdotool mousemove $((OX + ROW_X)) $((OY + 300)) click --repeat 10 4
        click "$ROW_X" "$ROW_MANUAL"
        shoot "$3"
    fi
    stop_app
    chattr -i "$WORK/home/$STUCK"
}

stopped_scenes() {
    launch "$BIN" en slow
    sleep 4
    local before
    before=$(import -window "$WID" -crop 80x30+850+8 -depth 8 rgb:- | md5sum)
    click "${RESCAN[@]}"
    local i
    for i in $(seq 1 600); do
        [ "$(import -window "$WID" -crop 80x30+850+8 -depth 8 rgb:- | md5sum)" != "$before" ] && break
        sleep 0.1
    done
    shoot cancelled-overview
    click "$ROW_X" "$ROW_GRADLE"
    shoot cancelled-category
    stop_app
}

confirmation_scene() {
    launch "$BIN" en
    scan_finished
    click "$ROW_X" "$ROW_GRADLE"
    sleep 0.5
    local y
    for y in "$CARD_1" "$CARD_2" $((CARD_2 + 104)); do click "$CARD_X" "$y"; sleep 0.2; done
    click "$ROW_X" "$ROW_MAVEN"
    sleep 0.5
    for y in "$CARD_1" "$CARD_2"; do click "$CARD_X" "$y"; sleep 0.2; done
    click "$ROW_X" "$ROW_NPM"
    sleep 0.5
    click "$CARD_X" "$CARD_1"
    sleep 0.2
    click "${DELETE[@]}"
    shoot confirmation
    stop_app
}

settings_scene() {
    launch "$BIN" de
    scan_finished
    click "${SETTINGS_DE[@]}"
    shoot german-settings
    stop_app
}

header_scenes() {
    header_scene german-header de
    header_scene french-header fr
    header_scene russian-header ru
}

failure_scene() { failure_scenes en failure; }
manual_scene() { failure_scenes ja "" japanese-manual; }

[ ${#SCENES[@]} -gt 0 ] ||
    SCENES=(header_scenes overview_scenes failure_scene manual_scene stopped_scenes confirmation_scene settings_scene)
mkdir -p "$OUT" "$WORK/run"
chmod 700 "$WORK/run"
SCREEN_W=1920 SCREEN_H=1080 start_desktop
make_fixture
for VERSION in before after; do
    if [ "$VERSION" = before ]; then BIN=$BEFORE; else BIN=$AFTER; fi
    for scene in "${SCENES[@]}"; do "$scene"; done
done
