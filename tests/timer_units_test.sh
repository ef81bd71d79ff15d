# SPDX-License-Identifier: GPL-3.0-or-later
# The weekly recording: cmake --install puts a user service and timer beside the report, they pass
# systemd-analyze verify as user units, the service runs the installed report with --record at low
# CPU and I/O priority without printing, the timer is weekly and catches up, and installing
# enables nothing (no .wants link anywhere).
set -euo pipefail
BUILD_DIR=${1:?usage: $0 BUILD_DIR}

fail() { echo "FAIL: $*" >&2; exit 1; }
PREFIX=$(mktemp -d /tmp/vornix-units-XXXXXX)
trap 'rm -rf "$PREFIX"' EXIT
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null

units=$PREFIX/lib/systemd/user
service=$units/vornix-record.service
timer=$units/vornix-record.timer
[ -f "$service" ] && [ -f "$timer" ] || fail "the units are not installed in lib/systemd/user"
[ -z "$(find "$PREFIX" -name '*.wants' -o -name '*.requires')" ] || fail "installing enabled a unit"

grep -qx "ExecStart=$PREFIX/bin/vornix-report --record" "$service" || fail "ExecStart: $(grep ExecStart "$service")"
grep -qx 'StandardOutput=null' "$service" || fail "the service prints its tables"
grep -qx 'Nice=19' "$service" || fail "the service runs at normal CPU priority"
grep -qx 'IOSchedulingClass=idle' "$service" || fail "the service runs at normal I/O priority"
grep -qx 'OnCalendar=weekly' "$timer" || fail "the timer is not weekly"
grep -qx 'Persistent=true' "$timer" || fail "the timer does not catch up after the machine was off"

# A user manager of its own, for verify only: its runtime folder is a fresh one.
export XDG_RUNTIME_DIR=$PREFIX/run HOME=$PREFIX/home
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
verify() { systemd-analyze verify --user --man=no "$@" 2>&1; }
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (dev.sh installs systemd)"
# Where the tool cannot start its manager at all (some containers), a known-good unit fails too.
printf '[Service]\nType=oneshot\nExecStart=/bin/true\n' >"$PREFIX/probe.service"
if ! probe=$(verify "$PREFIX/probe.service") || [ -n "$probe" ]; then
    echo "SKIP: systemd-analyze verify cannot run here: $probe"
    exit 77
fi
# verify warns about unknown keys and sections without failing: any output is a fault.
out=$(verify "$service" "$timer") || fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify warns: $out"
echo "units verified"
