# SPDX-License-Identifier: GPL-3.0-or-later
# The keyboard alone, from the start to a finished deletion and the dark palette, without a single
# pointer event: Tab to the sidebar, End to its last row (node_modules), Return to open it,
# Control+A for the safe ones, Delete for the confirmation (whose focus starts on Cancel),
# Shift+Tab and Return to confirm; then Home, Shift+Tab to Settings, Return, Right twice to Dark,
# Return and Escape. The screen is only looked at, to know when the scan is over and to see the
# focus ring.
source "$(dirname "$0")/lib.sh"

start_english_desktop
two_projects
fill "$HOME/.cache/pip/http/a/b/c/d/e/0123" 200000

start_vornix
wid=$(wait_window)
wait_size "$wid" 1100 720
read -r _ _ W H <<<"$(window_geometry "$wid")"
read -r OX OY <<<"$(client_origin "$wid")"
xdotool windowactivate --sync "$wid" # the keyboard's window; the pointer is never touched
key() { xdotool key --delay 30 "$@"; }


# The colours of one row of the window, x0..x1, one a line. (Read whole: a grep -q that stops
# early would end the screenshot with SIGPIPE, and the pipe would count as failed.)
row_colours() { # x0 x1 y
    import -window root -crop "$(($2 - $1 + 1))x1+$((OX + $1))+$((OY + $3))" +repage -depth 8 txt:- |
        grep -o '#[0-9A-Fa-f]\{6\}'
}
# True when some pixel of the row is not of the given colour.
ink_in_row() { # x0 x1 y RRGGBB
    [ -n "$(row_colours "$1" "$2" "$3" | grep -vi "#$4")" ]
}

# The sidebar once the scan is over (white, 8 px down the Overview row and 50 px per fixed row,
# then per group a 26-px header, its 46-px rows and 6 px): "JavaScript & Node" with the npm cache,
# "Python" with the pip cache, "Your projects" with node_modules, and nothing after it.
NODE_ROW=$((46 + 8 + 50 + 2 * (26 + 46 + 6) + 26))
scan_done() {
    ink_in_row 17 45 $((NODE_ROW + 23)) FFFFFF && ! ink_in_row 17 45 $((NODE_ROW + 46 + 23)) FFFFFF
}
poll "the scan did not end with node_modules as the last sidebar row" scan_done

key Tab Tab Tab Tab End Return # Rescan, Settings, About, Overview; the last row; open it
key ctrl+a Delete              # the safe ones; the confirmation, Cancel focused
screenshot keyboard-1-confirm
key shift+Tab Return           # the confirming button, left of Cancel
gone() { [ ! -e "$HOME/work/p1/node_modules" ] && [ ! -e "$HOME/work/p2/node_modules" ]; }
poll "the node_modules folders are still there" gone
[ -d "$HOME/.npm/_cacache" ] && [ -d "$HOME/.cache/pip" ] && [ -f "$HOME/work/p1/package.json" ] ||
    fail "more than the node_modules folders was deleted"
# The emptied category leaves the sidebar; the focus stays in it, on the row above.
row_gone() { ! ink_in_row 17 45 $((NODE_ROW + 23)) FFFFFF; }
poll "the node_modules row stayed in the sidebar" row_gone

key Home shift+Tab shift+Tab # Overview, About, Settings
# The focus ring around the Settings button, in the toolbar's right half: 3 px outside its edge.
ring_shown() { [ -n "$(row_colours $((W / 2)) $((W - 1)) 5 | grep -i '#EB5291')" ]; }
poll "no focus ring in the toolbar" ring_shown
screenshot keyboard-2-focus-ring
key Return Right Right Return Escape # Settings: Automatic, Light, Dark; chosen; closed
SETTINGS_FILE="$XDG_CONFIG_HOME/Vornix/settings.json"
saved() { grep -q '"theme": "dark"' "$SETTINGS_FILE" 2>/dev/null; }
poll "the dark theme was not saved" saved
dark() { ! ink_in_row $((W / 2)) $((W / 2 + 10)) 3 2C2C2E; }
poll "the toolbar did not turn dark" dark
screenshot keyboard-3-dark
close_and_expect_exit_0
echo "keyboard: ok"
