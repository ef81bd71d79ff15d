# SPDX-License-Identifier: GPL-3.0-or-later
# The window reopens where the user left it: moved and resized, closed with the
# window manager's close request, started again, it comes back at the same place
# and size, also through a round trip of maximising. A saved place outside every
# monitor gives a centred window of the saved size; a saved maximised state opens
# maximised.
source "$(dirname "$0")/lib.sh"

geometry_file() { echo "$XDG_CONFIG_HOME/Vornix/geometry.json"; }

write_geometry() { # width height x y maximized
    mkdir -p "$(dirname "$(geometry_file)")"
    printf '{\n  "width": %s,\n  "height": %s,\n  "x": %s,\n  "y": %s,\n  "maximized": %s\n}\n' \
        "$1" "$2" "$3" "$4" "$5" >"$(geometry_file)"
}

# The waits below poll for up to 20 s: they bound a failure only. No pause is needed before a
# close: the X server queues the configure and state events for the window ahead of the window
# manager's later close request, and the window handles them in that order.

# Waits until the window manager has placed the window at "X Y W H".
wait_geometry() {
    local wid=$1 want=$2 i g
    for i in $(seq 1 400); do
        g=$(window_geometry "$wid")
        [ "$g" = "$want" ] && return 0
        sleep 0.05
    done
    fail "window is at $g, want $want"
}

wait_maximized() { # window id, yes|no
    local i
    for i in $(seq 1 400); do
        if xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT; then
            [ "$2" = yes ] && return 0
        else
            [ "$2" = no ] && return 0
        fi
        sleep 0.05
    done
    fail "window maximised is not $2: $(xprop -id "$1" _NET_WM_STATE)"
}

expect_centred() {
    local x y w h cx cy
    read -r x y w h <<<"$(window_geometry "$1")"
    cx=$((x + w / 2)); cy=$((y + h / 2))
    [ $((cx - SCREEN_W / 2)) -ge -40 ] && [ $((cx - SCREEN_W / 2)) -le 40 ] || fail "not centred horizontally: $x $y $w $h"
    [ $((cy - SCREEN_H / 2)) -ge -60 ] && [ $((cy - SCREEN_H / 2)) -le 60 ] || fail "not centred vertically: $x $y $w $h"
}

start_desktop
make_home

# Move and resize like a user, then close.
start_vornix
wid=$(wait_window)
wait_size "$wid" 1100 720
# The window manager handles the two requests in order: once the size is there, so is the place.
xdotool windowmove "$wid" 150 90
xdotool windowsize "$wid" 1300 800
wait_size "$wid" 1300 800
left=$(window_geometry "$wid")
close_and_expect_exit_0
grep -q '"width": 1300,' "$(geometry_file)" || fail "width not saved: $(cat "$(geometry_file)")"
grep -q '"height": 800,' "$(geometry_file)" || fail "height not saved: $(cat "$(geometry_file)")"
grep -q '"maximized": false' "$(geometry_file)" || fail "maximized not saved: $(cat "$(geometry_file)")"

# It comes back where it was left, and closing it again saves the same place.
saved=$(cat "$(geometry_file)")
start_vornix
wid=$(wait_window)
wait_geometry "$wid" "$left"
close_and_expect_exit_0
[ "$(cat "$(geometry_file)")" = "$saved" ] || fail "reopening drifted: $(cat "$(geometry_file)"), was $saved"

# Maximised, then closed: the file keeps the size and place of the window as it was before, in
# the same format, marked maximised. Reopened, it opens maximised, and un-maximising brings that
# size and place back; closed again, the file is what it was before maximising.
normal=$(sed 's/"maximized": false/"maximized": true/' "$(geometry_file)")
start_vornix
wid=$(wait_window)
wait_geometry "$wid" "$left"
wmctrl -i -r "$wid" -b add,maximized_vert,maximized_horz
wait_maximized "$wid" yes
read -r _ _ mw mh <<<"$(window_geometry "$wid")"
[ "$mw" -gt 1300 ] || fail "not maximised to the screen: $(window_geometry "$wid")"
close_and_expect_exit_0
[ "$(cat "$(geometry_file)")" = "$normal" ] || fail "maximised window saved as $(cat "$(geometry_file)"), want $normal"
start_vornix
wid=$(wait_window)
wait_maximized "$wid" yes
wmctrl -i -r "$wid" -b remove,maximized_vert,maximized_horz
wait_maximized "$wid" no
wait_geometry "$wid" "$left"
close_and_expect_exit_0
[ "$(cat "$(geometry_file)")" = "$saved" ] || fail "after un-maximising: $(cat "$(geometry_file)"), want $saved"

# A place on a monitor that is gone: centred, with the saved size.
write_geometry 1200 760 5000 3000 false
start_vornix
wid=$(wait_window)
wait_size "$wid" 1200 760
expect_centred "$wid"
close_and_expect_exit_0

# Only 50 px of the height inside the screen is not enough either.
write_geometry 1200 760 200 $((SCREEN_H - 50)) false
start_vornix
wid=$(wait_window)
wait_size "$wid" 1200 760
expect_centred "$wid"
close_and_expect_exit_0

# A maximised window opens maximised.
write_geometry 1300 800 100 100 true
start_vornix
wid=$(wait_window)
wait_maximized "$wid" yes
close_and_expect_exit_0
grep -q '"maximized": true' "$(geometry_file)" || fail "maximised state not saved: $(cat "$(geometry_file)")"
echo "geometry: ok"
