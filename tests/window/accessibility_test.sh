# A screen reader's run, through the accessibility bus of a private session: a client walks the
# real window's tree, finds "Delete permanently" greyed out, ticks one node_modules folder by its
# action, sees the button come alive, confirms in the alert and finds that folder (and only it)
# gone from the disk (tests/window/accessibility_client.py).
source "$(dirname "$0")/lib.sh"

start_desktop
make_home
unset SNAP SNAP_NAME
export LANGUAGE=en LC_ALL=C.UTF-8

fill() { mkdir -p "$(dirname "$1")"; head -c "$2" /dev/urandom >"$1"; }
fill "$HOME/.npm/_cacache/content-v2/sha512/ab/cd" 300000
fill "$HOME/work/p1/node_modules/left-pad/index.js" 400000
fill "$HOME/work/p2/node_modules/lodash/lodash.js" 100000
fill "$HOME/work/p1/package.json" 200
fill "$HOME/work/p2/package.json" 200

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
