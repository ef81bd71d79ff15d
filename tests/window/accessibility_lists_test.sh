# SPDX-License-Identifier: GPL-3.0-or-later
# A screen reader reaches every entry of a long page and types into the command field: with 30
# projects, the node_modules page exposes 30 check boxes, and the file-manager command field
# takes text through EditableText and gives each character's place on the screen
# (tests/window/accessibility_lists_client.py).
source "$(dirname "$0")/lib.sh"

start_english_desktop
for k in $(seq 1 30); do
    fill "$HOME/work/p$k/node_modules/dep/index.js" 4096
    fill "$HOME/work/p$k/package.json" 100
done

start_accessibility_bus
VORNIX_ACCESSIBLE=1 start_vornix
wait_window >/dev/null
/usr/bin/python3 "$(dirname "$0")/accessibility_lists_client.py" "$XDG_CONFIG_HOME/Vornix/settings.json" ||
    { screenshot accessibility_lists-failed; cat "$TEST_TMP/vornix.log" >&2; fail "the screen reader's run failed"; }
close_and_expect_exit_0
echo "accessibility lists: ok"
