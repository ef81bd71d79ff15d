# SPDX-License-Identifier: GPL-3.0-or-later
# Orca itself reads the window (Debian's orca, speaking through speech-dispatcher's dummy output;
# what it says comes from its debug log): with the focus on an entry, Delete opens the
# confirmation and Orca speaks its title and the entry's name; Escape closes it and Orca speaks
# the entry again (tests/window/orca_client.py). Orca refuses to start beside another Orca of the
# same user, so it runs in a process namespace of its own, where it finds none of other tests.
source "$(dirname "$0")/lib.sh"

command -v orca >/dev/null || fail "orca is not installed"
unshare --pid --fork --mount-proc true 2>/dev/null || { echo "SKIP: no process namespace"; exit 77; }

start_english_desktop
two_projects
# speech-dispatcher, started by Orca on demand, speaks to no sound device.
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher"
printf 'AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\n' >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"

start_accessibility_bus
VORNIX_ACCESSIBLE=1 start_vornix
wid=$(wait_window)
unshare --pid --fork --mount-proc --kill-child /usr/bin/python3 "$(dirname "$0")/orca_logged.py" "$TEST_TMP/orca.log" \
    --disable braille --disable braille-monitor -u "$TEST_TMP/orca-prefs" >"$TEST_TMP/orca.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 400); do
    [ -s "$TEST_TMP/orca.log" ] && break
    sleep 0.05
done
/usr/bin/python3 "$(dirname "$0")/orca_client.py" "$TEST_TMP/orca.log" "$wid" ||
    { screenshot orca-failed; cp "$TEST_TMP/orca.log" "$BUILD_DIR/orca-failed.log"; cp "$TEST_TMP/orca.out" "$BUILD_DIR/orca-failed.out"; cat "$TEST_TMP/orca.out" "$TEST_TMP/vornix.log" >&2; fail "Orca did not hear the confirmation"; }
close_and_expect_exit_0
echo "orca: ok"
