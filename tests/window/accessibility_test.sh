# SPDX-License-Identifier: GPL-3.0-or-later
# A screen reader's run, through the accessibility bus of a private session: a client walks the
# real window's tree, finds "Delete permanently" greyed out, ticks one node_modules folder by its
# action, sees the button come alive, confirms in the alert and finds that folder (and only it)
# gone from the disk (tests/window/accessibility_client.py).
source "$(dirname "$0")/lib.sh"

start_english_desktop
two_projects

start_accessibility_bus
VORNIX_ACCESSIBLE=1 start_vornix
wid=$(wait_window)
wait_size "$wid" 1100 720
read -r _ _ W H <<<"$(window_geometry "$wid")"
read -r OX OY <<<"$(client_origin "$wid")"
# Debian's own Python, where python3-pyatspi lives.
/usr/bin/python3 "$(dirname "$0")/accessibility_client.py" "$HOME" "$OX" "$OY" "$W" "$H" ||
    { screenshot accessibility-failed; cat "$TEST_TMP/vornix.log" >&2; fail "the screen reader's run failed"; }
[ -d "$HOME/work/p2/node_modules" ] || fail "the second project's node_modules is gone"
close_and_expect_exit_0
echo "accessibility: ok"
