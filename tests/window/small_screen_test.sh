# SPDX-License-Identifier: GPL-3.0-or-later
# On a screen smaller than the window's usual size (1280 × 720, as on many laptops), the window,
# its frame included, fits the screen: at a first start, when it was saved larger on another
# screen, and maximised. Its footer, with "Delete permanently", is then on the screen too.
SCREEN_W=1280
SCREEN_H=720
source "$(dirname "$0")/lib.sh"

# Whether the window with its frame lies inside the screen; prints where it is otherwise.
fits_screen() {
    local wid=$1 x y w h left right top bottom
    read -r x y <<<"$(client_origin "$wid")"
    read -r _ _ w h <<<"$(window_geometry "$wid")"
    # left, right, top, bottom of the window manager's frame
    read -r left right top bottom <<<"$(xprop -id "$wid" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
    [ -n "$bottom" ] || { echo "no frame extents yet"; return 1; }
    if [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + w + right)) -le "$SCREEN_W" ] &&
        [ $((y + h + bottom)) -le "$SCREEN_H" ]; then
        return 0
    fi
    echo "client at $x,$y size ${w}x$h, frame $left $right $top $bottom"
    return 1
}

expect_fits() { # what
    local i where
    for i in $(seq 1 400); do
        where=$(fits_screen "$WID") && return 0
        sleep 0.05
    done
    screenshot small_screen-failed
    fail "$1: the window does not fit the ${SCREEN_W}x$SCREEN_H screen: $where"
}

start_english_desktop

start_vornix
WID=$(wait_window)
expect_fits "first start"
wmctrl -r Vornix -b add,maximized_vert,maximized_horz
expect_fits "maximised"
close_and_expect_exit_0

# Saved on a larger screen, at a place this one does not have.
mkdir -p "$XDG_CONFIG_HOME/Vornix"
printf '{\n  "width": 1500,\n  "height": 950,\n  "x": 40,\n  "y": 30,\n  "maximized": false\n}\n' \
    >"$XDG_CONFIG_HOME/Vornix/geometry.json"
start_vornix
WID=$(wait_window)
expect_fits "a larger saved size"
close_and_expect_exit_0
echo "PASS"
