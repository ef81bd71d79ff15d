# SPDX-License-Identifier: GPL-3.0-or-later
# A fatal signal leaves a crash report and offers to mail it. The real binary runs in a real window
# and is killed from outside; the real zenity is answered with xdotool, and a fake xdg-open first on
# PATH catches the mail link. Where zenity is missing (as in the Flatpak), Vornix shows the report
# itself, answered the same way, and the desktop's mail handler (a fake one) gets the link.
source "$(dirname "$0")/lib.sh"

ulimit -c 0
export TZ=XST-5:30 # an offset that is not a whole hour, so the report's clock is really checked
export XDG_CURRENT_DESKTOP=Openbox XDG_SESSION_TYPE=x11
unset SNAP SNAP_VERSION SNAP_REVISION LC_ALL LANGUAGE
export LANG=C.UTF-8

config_value() { sed -n "s/^#define $1 \"\(.*\)\"$/\1/p" "$BUILD_DIR/generated/build_config.h"; }
VERSION_LINE="Version: $(config_value VORNIX_VERSION) (Build $(config_value VORNIX_BUILD_NUMBER))"
SUPPORT=$(config_value VORNIX_SUPPORT_EMAIL)

# The report in /tmp is shared with the rest of the machine: keep what was there and put it back.
# Another copy of this test running beside this one (another checkout's test run) waits on a lock
# while this one uses the path.
TMP_REPORT=/tmp/Vornix_crash.txt
SAVED_TMP_REPORT="$TEST_TMP/saved-tmp-report"
take_tmp_report() {
    exec 9>/tmp/vornix-crash-test.lock
    flock 9
    TMP_REPORT_TAKEN=1
    if [ -e "$TMP_REPORT" ] || [ -L "$TMP_REPORT" ]; then mv "$TMP_REPORT" "$SAVED_TMP_REPORT"; fi
}
restore_tmp_report() {
    [ -n "${TMP_REPORT_TAKEN:-}" ] || return 0
    rm -f "$TMP_REPORT"
    if [ -e "$SAVED_TMP_REPORT" ] || [ -L "$SAVED_TMP_REPORT" ]; then mv "$SAVED_TMP_REPORT" "$TMP_REPORT"; fi
    TMP_REPORT_TAKEN=
    exec 9>&-
}
trap 'restore_tmp_report; cleanup' EXIT

# zenity records its arguments and then is the real one; xdg-open only records the link.
FAKE_BIN="$TEST_TMP/bin"
mkdir -p "$FAKE_BIN"
REAL_ZENITY=$(command -v zenity) || fail "zenity is not installed"
cat >"$FAKE_BIN/zenity" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$TEST_TMP/zenity-args"
exec "$REAL_ZENITY" "\$@"
EOF
cat >"$FAKE_BIN/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$TEST_TMP/mail-link"
EOF
chmod +x "$FAKE_BIN/zenity" "$FAKE_BIN/xdg-open"
export PATH="$FAKE_BIN:$PATH"

# Runs vornix under a watcher that can tell a death by signal from an exit with the same number.
cat >"$TEST_TMP/watch.py" <<'EOF'
import os, subprocess, sys
# Each file appears whole: the test reads it the moment it exists.
def put(path, text):
    with open(path + ".part", "w") as f:
        f.write(text)
    os.rename(path + ".part", path)
with open(sys.argv[1] + ".log", "w") as log:
    p = subprocess.Popen(sys.argv[2:], stdout=log, stderr=log)
    put(sys.argv[1] + ".pid", str(p.pid))
    r = p.wait()
put(sys.argv[1], "signal %d" % -r if r < 0 else "exit %d" % r)
EOF

# Starts vornix, waits for its window, kills it with the signal and checks that it died by it.
crash_with() { # signal name, signal number
    local ended="$TEST_TMP/ended" i
    rm -f "$ended" "$ended.pid" "$TEST_TMP/zenity-args" "$TEST_TMP/mail-link"
    PATH="${VORNIX_PATH:-$PATH}" NO_AT_BRIDGE=1 GTK_A11Y=none python3 "$TEST_TMP/watch.py" "$ended" "$VORNIX_BIN" &
    PIDS+=($!)
    wait_window >/dev/null
    CRASH_START=$(date +%s)
    kill "-$1" "$(cat "$ended.pid")"
    for i in $(seq 1 200); do
        [ -e "$ended" ] && break
        sleep 0.05
    done
    CRASH_END=$(date +%s)
    [ "$(cat "$ended" 2>/dev/null)" = "signal $2" ] ||
        { cat "$ended.log" >&2; fail "SIG$1: vornix ended with '$(cat "$ended" 2>/dev/null)'"; }
}

check_report() { # file, signal line
    local lines
    mapfile -t lines <"$1"
    [ "${lines[0]}" = "=== Vornix Crash Report ===" ] || fail "$1: first line '${lines[0]}'"
    [ "${lines[1]}" = "$VERSION_LINE" ] || fail "$1: version line '${lines[1]}'"
    [ "${lines[2]}" = "$2" ] || fail "$1: signal line '${lines[2]}', want '$2'"
    [[ ${lines[3]} =~ ^Time:\ ([0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2})$ ]] ||
        fail "$1: time line '${lines[3]}'"
    local t
    t=$(date -d "${BASH_REMATCH[1]}" +%s)
    [ "$t" -ge "$CRASH_START" ] && [ "$t" -le "$CRASH_END" ] ||
        fail "$1: '${lines[3]}' is not the local time of the crash ($(date '+%F %T'))"
    [ "${lines[4]}" = "System: $(uname -s) $(uname -r) $(uname -m)" ] || fail "$1: system line '${lines[4]}'"
    [ "${lines[5]}" = "Desktop: Openbox (x11)" ] || fail "$1: desktop line '${lines[5]}'"
    [ "${lines[6]}" = "Snap: no" ] || fail "$1: snap line '${lines[6]}'"
    [ "${lines[7]}" = "" ] && [ "${lines[8]}" = "Backtrace:" ] || fail "$1: no backtrace section"
    [[ ${lines[9]} == *"[0x"* ]] || fail "$1: no stack frame: '${lines[9]}'"
    grep -qx '=== End Report ===' "$1" || fail "$1: no end line"
}

# Prints what follows the end line: the user's description, if any.
after_end_line() { sed '1,/^=== End Report ===$/d' "$1"; }

wait_dialog() { # title prefix
    local i wid
    for i in $(seq 1 200); do
        wid=$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -n 1 || true)
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        sleep 0.05
    done
    fail "no dialog titled '$1'"
}

# Answers the dialog like a user: a click into the text, the text typed, then Control+Tab moves the
# focus to "Don't send", one Tab further to "Send", and Space presses the focused button (Return
# would press the default one).
answer_dialog() { # window id, send|cancel, text, screenshot name
    xdotool windowactivate --sync "$1"
    xdotool mousemove --window "$1" 250 100 click 1
    sleep 0.2
    [ -n "${3:-}" ] && xdotool type --delay 15 "$3"
    xdotool key ctrl+Tab
    [ "$2" = send ] && xdotool key Tab
    sleep 0.2
    screenshot "$4"
    xdotool key space
}

wait_hand_over_done() { # report path
    local i
    for i in $(seq 1 200); do
        pgrep -f "vornix-crash .*$1" >/dev/null || return 0
        sleep 0.05
    done
    fail "the hand-over for $1 did not end"
}

# 1. SIGSEGV, report in the runtime folder, the user does not send it.
start_desktop
make_home
crash_with SEGV 11
report="$XDG_RUNTIME_DIR/Vornix_crash.txt"
check_report "$report" "Signal: SIGSEGV (Segmentation fault) (11)"
wid=$(wait_dialog "Vornix - Can you describe when the error occurred")
grep -qx -- '--ok-label=Send crash report' "$TEST_TMP/zenity-args" ||
    fail "send label: $(cat "$TEST_TMP/zenity-args")"
grep -qx -- "--cancel-label=Don't send" "$TEST_TMP/zenity-args" || fail "cancel label"
answer_dialog "$wid" cancel "not to be sent" crash_dialog_dont_send
wait_hand_over_done "$report"
[ -z "$(after_end_line "$report")" ] || { cat "$report"; fail "description written although not sent"; }
[ -e "$TEST_TMP/mail-link" ] && fail "mail link opened although not sent"

# 2. SIGABRT, a runtime folder whose name has a space and a single quote; the user sends.
export XDG_RUNTIME_DIR="$TEST_TMP/it's a run"
mkdir -p "$XDG_RUNTIME_DIR"
rm -f "$TEST_TMP/run/Vornix_crash.txt"
crash_with ABRT 6
report="$XDG_RUNTIME_DIR/Vornix_crash.txt"
check_report "$report" "Signal: SIGABRT (Abort) (6)"
description="It broke after \"Rescan\" & it's \$HOME"
answer_dialog "$(wait_dialog "Vornix - Can you describe")" send "$description" crash_dialog_send
wait_hand_over_done "$report"
[ "$(after_end_line "$report")" = "$(printf '\nUser description:\n%s' "$description")" ] ||
    fail "description: '$(after_end_line "$report")'"
[ -e "$TEST_TMP/run/Vornix_crash.txt" ] && fail "a report appeared in the other runtime folder"
time_text=$(sed -n 's/^Time: //p' "$report")
want_link=$(python3 -c 'import sys, urllib.parse as u
q = lambda s: u.quote(s, safe="-._~/")
print("mailto:%s?subject=%s&body=%s%s" % (sys.argv[1], q("Vornix Crash: SIGABRT (Abort) - " + sys.argv[2]),
      q("Please attach this file: "), q(sys.argv[3])))' "$SUPPORT" "$time_text" "$report")
[ "$(cat "$TEST_TMP/mail-link")" = "$want_link" ] ||
    fail "mail link '$(cat "$TEST_TMP/mail-link")', want '$want_link'"
[[ $want_link == *"it%27s%20a%20run"* ]] || fail "the path is not percent-encoded in '$want_link'"

# 3. No runtime folder: the report goes to /tmp; German texts with LANG=de_DE.UTF-8. The machine
# need not have that locale, and zenity reads its arguments in the locale's charset, so LC_ALL keeps
# the C library in UTF-8 (the choice of language looks at LANG as well).
unset XDG_RUNTIME_DIR
export LANG=de_DE.UTF-8 LC_ALL=C.UTF-8
take_tmp_report
crash_with SEGV 11
check_report "$TMP_REPORT" "Signal: SIGSEGV (Segmentation fault) (11)"
wid=$(wait_dialog "Vornix - Können Sie beschreiben, wann der Fehler aufgetreten ist")
grep -qx -- '--ok-label=Absturzbericht senden' "$TEST_TMP/zenity-args" || fail "German send label"
grep -qx -- '--cancel-label=Nicht senden' "$TEST_TMP/zenity-args" || fail "German cancel label"
answer_dialog "$wid" cancel "nicht senden" crash_dialog_german
wait_hand_over_done "$TMP_REPORT"
[ -z "$(after_end_line "$TMP_REPORT")" ] || fail "description written although not sent"
restore_tmp_report
export LANG=C.UTF-8
unset LC_ALL

# 4. A symbolic link planted at the report path is not followed, and no dialog is offered.
export XDG_RUNTIME_DIR="$TEST_TMP/run"
echo precious >"$TEST_TMP/victim"
ln -s "$TEST_TMP/victim" "$XDG_RUNTIME_DIR/Vornix_crash.txt"
crash_with SEGV 11
[ "$(cat "$TEST_TMP/victim")" = precious ] || fail "the link was followed"
[ -L "$XDG_RUNTIME_DIR/Vornix_crash.txt" ] || fail "the link was replaced"
sleep 2
[ -e "$TEST_TMP/zenity-args" ] && fail "a dialog was offered without a report"

# 5. No zenity on PATH: Vornix's own dialog shows the report; the user describes and sends, in
# German, and the desktop's mail handler receives the link.
rm -f "$XDG_RUNTIME_DIR/Vornix_crash.txt" "$TEST_TMP/zenity-args"
mkdir -p "$TEST_TMP/no-zenity" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME/Vornix"
# The interpreter itself, not a version manager's shim that needs more of PATH.
ln -s "$(python3 -c 'import sys; print(sys.executable)')" "$TEST_TMP/no-zenity/python3"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >"%s"\n' "$TEST_TMP/mail-link" >"$TEST_TMP/no-zenity/fake-mail"
chmod +x "$TEST_TMP/no-zenity/fake-mail"
printf '[Desktop Entry]\nType=Application\nName=Mail\nExec=%s %%u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n' \
    "$TEST_TMP/no-zenity/fake-mail" >"$XDG_DATA_HOME/applications/fake-mail.desktop"
printf '[Default Applications]\nx-scheme-handler/mailto=fake-mail.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
echo '{"language": "de"}' >"$XDG_CONFIG_HOME/Vornix/settings.json"
VORNIX_PATH="$TEST_TMP/no-zenity" crash_with BUS 7
report="$XDG_RUNTIME_DIR/Vornix_crash.txt"
check_report "$report" "Signal: SIGBUS (Bus error) (7)"
wid=$(wait_dialog "Vornix - Können Sie beschreiben, wann der Fehler aufgetreten ist")
[ -e "$TEST_TMP/zenity-args" ] && fail "zenity ran although it is not on PATH"
description='Nach dem Löschen & "Neu scannen"'
answer_dialog "$wid" send "$description" crash_dialog_own
for _ in $(seq 1 200); do
    pgrep -f -- "--crash-dialog=$report" >/dev/null || break
    sleep 0.05
done
pgrep -f -- "--crash-dialog=$report" >/dev/null && fail "the dialog did not end"
[ "$(after_end_line "$report")" = "$(printf '\nUser description:\n%s' "$description")" ] ||
    fail "description: '$(after_end_line "$report")'"
for _ in $(seq 1 200); do
    [ -s "$TEST_TMP/mail-link" ] && break
    sleep 0.05
done
time_text=$(sed -n 's/^Time: //p' "$report")
want_link=$(python3 -c 'import sys, urllib.parse as u
q = lambda s: u.quote(s, safe="-._~/")
print("mailto:%s?subject=%s&body=%s" % (sys.argv[1], q("Vornix Crash: SIGBUS (Bus error) - " + sys.argv[2]),
      q("Bitte die Datei anhängen: " + sys.argv[3])))' "$SUPPORT" "$time_text" "$report")
[ "$(cat "$TEST_TMP/mail-link" 2>/dev/null)" = "$want_link" ] ||
    fail "mail link '$(cat "$TEST_TMP/mail-link" 2>/dev/null)', want '$want_link'"

echo "crash: ok"
