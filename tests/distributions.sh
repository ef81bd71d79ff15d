#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's two commands on fresh Debian trees, as a new user of each release meets them:
# mmdebstrap builds a minimal tree of each suite from Debian's packages (with only Xvfb and the X
# tools added, to see the window), the sources that git knows are copied in, and inside a chroot
# in a private mount namespace `./dev.sh run` must bring up the window and `./dev.sh test` must pass.
# Before that, a user without root and without sudo must be told the command to run as root.
# Needs root, mmdebstrap and Debian's archive; it takes a while (every test of every build, per
# suite), so CI does not run it.
#   tests/distributions.sh [--keep] [OUT_DIR] [SUITE...]   (default suites: bookworm trixie)
set -euo pipefail
SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
keep=
[ "${1:-}" = --keep ] && { keep=1; shift; }
OUT_DIR=$(mkdir -p "${1:-/tmp/vornix-distributions}" && cd "${1:-/tmp/vornix-distributions}" && pwd)
shift || true
SUITES=("$@")
[ "${#SUITES[@]}" -gt 0 ] || SUITES=(bookworm trixie)
MIRROR=${VORNIX_MIRROR:-http://deb.debian.org/debian}
JOBS=${VORNIX_JOBS:-4}

[ "$(id -u)" -eq 0 ] || { echo "distributions.sh needs root (mmdebstrap, chroot, mounts)" >&2; exit 2; }
command -v mmdebstrap >/dev/null || { echo "needs mmdebstrap: apt-get install mmdebstrap" >&2; exit 2; }

# Runs a command inside TREE: a private mount namespace with its own /proc, /sys, /dev, /tmp and
# /run, so nothing of it stays mounted on the host and nothing of the host's /tmp is seen. The tree
# is a mount of its own, as a root is (the tests make their mounts private from "/"). /tmp is as
# each release has it on a new install: a folder on the disk up to Debian 12, tmpfs from Debian 13.
in_tree() { # tree, command (bash text)
    local tmpfs=1
    [ "$(basename "$1")" = bookworm ] && tmpfs=
    unshare -m --propagation private -- bash -c '
        set -e
        t=$1
        mount --bind "$t" "$t"
        mount -t proc proc "$t/proc"
        mount -t sysfs sys "$t/sys"
        mount --rbind /dev "$t/dev"
        [ -z "$3" ] || mount -t tmpfs tmpfs "$t/tmp"
        mount -t tmpfs tmpfs "$t/run"
        mkdir -p "$t/run/lock" "$t/dev/shm"
        cp /etc/resolv.conf "$t/etc/resolv.conf"
        exec chroot "$t" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LANG=C.UTF-8 TERM=dumb VORNIX_JOBS='"$JOBS"' /bin/bash -c "$2"
    ' in_tree "$1" "$2" "$tmpfs"
}

# The whole round for one suite; its log in OUT_DIR/SUITE.log, its result in OUT_DIR/SUITE.result.
one_suite() { # suite
    local suite=$1 tree=$OUT_DIR/$1 log=$OUT_DIR/$1.log result=$OUT_DIR/$1.result start status
    : >"$log"
    rm -rf "$tree"
    start=$(date +%s)
    mmdebstrap --variant=apt --include=xvfb,xauth,x11-utils,ca-certificates,passwd "$suite" "$tree" "$MIRROR" >>"$log" 2>&1 ||
        { echo "$suite: FAIL mmdebstrap" >"$result"; return 1; }
    mkdir -p "$tree/src"
    (cd "$SOURCE_DIR" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done | tar --null -T - -cf -) |
        tar -xf - -C "$tree/src"
    in_tree "$tree" 'useradd -m -s /bin/bash newcomer && chown -R newcomer: /src' >>"$log" 2>&1
    local tree_s=$(($(date +%s) - start))

    # Without root and without sudo: the command for root, and nothing built.
    status=0
    in_tree "$tree" 'cd /src && su newcomer -c "./dev.sh run"' >"$OUT_DIR/$suite.nosudo" 2>&1 || status=$?
    cat "$OUT_DIR/$suite.nosudo" >>"$log"
    local nosudo=ok
    [ "$status" = 1 ] && grep -q '^  apt-get update && apt-get install -y --no-install-recommends ' "$OUT_DIR/$suite.nosudo" &&
        [ ! -d "$tree/src/build-run" ] || nosudo="FAIL (status $status)"
    in_tree "$tree" 'chown -R root: /src' >>"$log" 2>&1

    # ./dev.sh run: the window comes up on a private X server.
    start=$(date +%s)
    status=0
    in_tree "$tree" '
        cd /src
        # A display no other X server of the machine has: their sockets share one namespace.
        Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/tmp/xvfb.log 2>&1 3>/tmp/display &
        # It must not outlive the round: its socket would take a display from the X servers of
        # the machine, whose tests cannot see its lock in the tree.
        trap "kill $! 2>/dev/null" EXIT
        for _ in $(seq 1 100); do [ -s /tmp/display ] && break; sleep 0.1; done
        export DISPLAY=:$(cat /tmp/display)
        ./dev.sh run >/tmp/run.log 2>&1 &
        run=$!
        up=
        # Installing and building come first: the wait bounds a failure only.
        for _ in $(seq 1 1800); do
            if xwininfo -root -tree 2>/dev/null | grep -q "\"Vornix\""; then up=1; break; fi
            kill -0 "$run" 2>/dev/null || break
            sleep 1
        done
        cat /tmp/run.log
        echo "installed by ./dev.sh run: $(grep -c "^Setting up " /tmp/run.log || true) packages"
        [ -n "$up" ] && echo "the window is up" || { echo "no window"; exit 1; }
        kill "$run" # dev.sh run became the program itself (exec)
    ' >"$OUT_DIR/$suite.run" 2>&1 || status=$?
    cat "$OUT_DIR/$suite.run" >>"$log"
    local run_s=$(($(date +%s) - start)) run=ok
    [ "$status" = 0 ] || run="FAIL (status $status)"

    # ./dev.sh test, exactly as the README has it.
    start=$(date +%s)
    status=0
    in_tree "$tree" 'cd /src && ./dev.sh test' >"$OUT_DIR/$suite.test" 2>&1 || status=$?
    cat "$OUT_DIR/$suite.test" >>"$log"
    local test_s=$(($(date +%s) - start)) test=ok
    [ "$status" = 0 ] || test="FAIL (status $status)"
    local summary
    summary=$(grep -E '^[0-9]+% tests passed' "$OUT_DIR/$suite.test" | tr '\n' ';' || true)
    local installed
    installed=$(sed -n 's/^installed by .*: //p' "$OUT_DIR/$suite.run")
    {
        echo "$suite: tree ${tree_s}s; without sudo: $nosudo; ./dev.sh run: $run (${run_s}s, $installed);" \
            "./dev.sh test: $test (${test_s}s: $summary)"
        grep -E '^[[:space:]]+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted)\)' "$OUT_DIR/$suite.test" || true
    } >"$result"
    [ "$nosudo$run$test" = okokok ]
}

pids=()
for suite in "${SUITES[@]}"; do
    one_suite "$suite" &
    pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
for suite in "${SUITES[@]}"; do
    cat "$OUT_DIR/$suite.result"
    [ -n "$keep" ] || rm -rf "${OUT_DIR:?}/$suite"
done
echo "logs: $OUT_DIR/*.log"
exit "$failed"
