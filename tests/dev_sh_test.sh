# SPDX-License-Identifier: GPL-3.0-or-later
# dev.sh's set-up, with stand-ins for apt-get, sudo, dpkg-query, cmake and ctest on a PATH that has
# nothing else: who installs the missing packages (root itself, sudo, or nobody: then the command
# to run as root is named and nothing is built), that nothing is installed when nothing is missing,
# and that each command builds in a folder of its own.
set -euo pipefail
SOURCE_DIR=${1:?usage: $0 SOURCE_DIR}

fail() { echo "FAIL: $*" >&2; exit 1; }
TMP=$(mktemp -d /tmp/vornix-devsh-XXXXXX)
trap 'rm -rf "$TMP"' EXIT

# A checkout of dev.sh alone, and a PATH of the few real tools it uses beside the stand-ins.
mkdir -p "$TMP/tree" "$TMP/real"
cp "$SOURCE_DIR/dev.sh" "$TMP/tree/dev.sh"
for tool in bash dirname grep tr nproc cat mkdir chmod; do
    ln -s "$(command -v "$tool")" "$TMP/real/$tool"
done

# Writes a stand-in that notes its name and arguments in calls.log and then runs BODY.
stand_in() { # dir, name, body
    printf '#!%s\necho "%s $*" >>"%s/calls.log"\n%s\n' "$(command -v bash)" "$2" "$TMP" "$3" >"$1/$2"
    chmod +x "$1/$2"
}

# One case: a fresh bin folder; UID is what id -u says, SUDO whether sudo exists, MISSING the
# packages dpkg-query calls absent.
setup() { # uid, sudo (yes|no), missing packages...
    local uid=$1 sudo=$2
    shift 2
    rm -rf "$TMP/bin" "$TMP/calls.log" "$TMP/tree"/build*
    mkdir "$TMP/bin"
    : >"$TMP/calls.log"
    stand_in "$TMP/bin" id "echo $uid"
    stand_in "$TMP/bin" apt-get ":"
    stand_in "$TMP/bin" ctest ":"
    stand_in "$TMP/bin" dpkg-buildflags ":"
    [ "$sudo" = yes ] && stand_in "$TMP/bin" sudo '"$@"'
    printf '%s\n' "$@" >"$TMP/missing"
    stand_in "$TMP/bin" dpkg-query "grep -qxF -- \"\${!#}\" '$TMP/missing' && exit 1; echo 'install ok installed'"
    # cmake --build DIR leaves a program there, as the real build does.
    stand_in "$TMP/bin" cmake "[ \"\$1\" = --build ] && mkdir -p \"\$2\" && printf '#!/bin/sh\\necho started\\n' >\"\$2/vornix\" && chmod +x \"\$2/vornix\"; :"
}

dev() { # command; its output in out.log, its status echoed
    local status=0
    PATH="$TMP/bin:$TMP/real" "$TMP/real/bash" "$TMP/tree/dev.sh" "$1" >"$TMP/out.log" 2>&1 || status=$?
    echo "$status"
}

calls() { grep -E "^$1 " "$TMP/calls.log" || true; }

# Not root and no sudo: the command for root, naming each missing package; nothing installed or built.
setup 1000 no cmake libgit2-dev
[ "$(dev run)" = 1 ] || fail "without root and sudo, run did not stop: $(cat "$TMP/out.log")"
grep -qx "  apt-get update && apt-get install -y --no-install-recommends cmake libgit2-dev" "$TMP/out.log" ||
    fail "the command for root is not named: $(cat "$TMP/out.log")"
grep -q "needs root" "$TMP/out.log" || fail "no word on root: $(cat "$TMP/out.log")"
[ -z "$(calls 'apt-get|cmake')" ] || fail "installed or built anyway: $(cat "$TMP/calls.log")"

# Not root, with sudo; and root itself: apt-get installs exactly the missing packages.
for case in "1000 yes sudo apt-get" "0 no apt-get"; do
    read -r uid sudo via <<<"$case"
    setup "$uid" "$sudo" ninja-build
    [ "$(dev run)" = 0 ] || fail "uid $uid: run failed: $(cat "$TMP/out.log")"
    [ "$(calls "$(cut -d' ' -f1 <<<"$via")")" = "$via update
$via install -y --no-install-recommends ninja-build" ] || fail "uid $uid: installed so: $(cat "$TMP/calls.log")"
    grep -qx started "$TMP/out.log" || fail "uid $uid: the program was not started"
done

# Nothing missing: nothing installed, not even with sudo.
setup 1000 yes
[ "$(dev run)" = 0 ] || fail "run with nothing missing: $(cat "$TMP/out.log")"
[ -z "$(calls 'apt-get|sudo')" ] || fail "installed with nothing missing: $(cat "$TMP/calls.log")"

# Each command in its own build folders.
for case in "run build-run" "test build build-asan build-tsan"; do
    read -r command want <<<"$case"
    setup 0 no
    [ "$(dev "$command")" = 0 ] || fail "$command: $(cat "$TMP/out.log")"
    got=$(calls cmake | sed -n 's/^cmake --build \([^ ]*\).*/\1/p' | tr '\n' ' ')
    [ "$got" = "$want " ] || fail "$command builds in: $got"
done
echo "dev.sh: ok"
