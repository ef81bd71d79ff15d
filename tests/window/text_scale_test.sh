# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop's text scale reaches the frame: with GDK_DPI_SCALE=1.5 (as a desktop's text-scaling
# factor raises the resolution) a window of 1440 × 900 draws its 960 × 600 layout half as large
# again, and a screen reader finds the controls there; without it, at their normal size.
source "$(dirname "$0")/lib.sh"

start_english_desktop
start_accessibility_bus
mkdir -p "$XDG_CONFIG_HOME/Vornix"
printf '{\n  "width": 1440,\n  "height": 900,\n  "x": 10,\n  "y": 10,\n  "maximized": false\n}\n' \
    >"$XDG_CONFIG_HOME/Vornix/geometry.json"

width_at() { # GDK_DPI_SCALE value
    GDK_DPI_SCALE=$1 VORNIX_ACCESSIBLE=1 start_vornix
    local wid
    wid=$(wait_window)
    wait_size "$wid" 1440 900
    /usr/bin/python3 "$(dirname "$0")/text_scale_client.py" ||
        { cat "$TEST_TMP/vornix.log" >&2; fail "no button width at GDK_DPI_SCALE=$1"; }
    close_and_expect_exit_0
}

plain=$(width_at 1)
scaled=$(width_at 1.5)
# Rounding of the extents leaves a pixel or two either way.
[ $((scaled * 100)) -ge $((plain * 148)) ] && [ $((scaled * 100)) -le $((plain * 152)) ] ||
    fail "the button is $scaled pixels wide at 1.5, $plain at 1"
echo "text scale: ok ($plain, $scaled)"
