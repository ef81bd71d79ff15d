# SPDX-License-Identifier: GPL-3.0-or-later
# First start: a 1100 x 720 window, centred, that refuses to shrink, and a clean
# exit with status 0 when the user closes it.
source "$(dirname "$0")/lib.sh"

start_desktop
make_home
start_vornix
wid=$(wait_window)
wait_size "$wid" 1100 720
read -r x y w h <<<"$(window_geometry "$wid")"
cx=$((x + w / 2)); cy=$((y + h / 2))
[ $((cx - SCREEN_W / 2)) -ge -40 ] && [ $((cx - SCREEN_W / 2)) -le 40 ] || fail "not centred horizontally: $x $y"
[ $((cy - SCREEN_H / 2)) -ge -60 ] && [ $((cy - SCREEN_H / 2)) -le 60 ] || fail "not centred vertically: $x $y"
screenshot first_start

# The minimum size is a hint the window manager enforces.
# The window manager handles requests in order: once the move after the resize is there, the
# resize has been dealt with.
read -r ox oy <<<"$(client_origin "$wid")"
xdotool windowsize "$wid" 700 400
xdotool windowmove "$wid" 40 30
for _ in $(seq 1 400); do
    [ "$(client_origin "$wid")" != "$ox $oy" ] && break
    sleep 0.05
done
[ "$(client_origin "$wid")" != "$ox $oy" ] || fail "the window was not moved"
read -r x y w h <<<"$(window_geometry "$wid")"
[ "$w" -ge 1100 ] && [ "$h" -ge 720 ] || fail "shrank below the minimum: ${w}x${h}"

close_and_expect_exit_0
echo "first start: ok"
