# SPDX-License-Identifier: GPL-3.0-or-later
# Shared set-up for the real-window tests: a private X server, a window manager
# and a session bus, all torn down when the test ends. Source it, then call
# start_desktop. Requires Xvfb, openbox, xdotool, wmctrl and dbus-run-session.
set -euo pipefail

VORNIX_BIN=${1:?usage: $0 VORNIX_BINARY BUILD_DIR}
BUILD_DIR=${2:?usage: $0 VORNIX_BINARY BUILD_DIR}
SCREEN_W=${SCREEN_W:-1600}
SCREEN_H=${SCREEN_H:-1000}

# Re-run the whole test inside its own session bus.
if [ -z "${VORNIX_TEST_IN_BUS:-}" ]; then
    export VORNIX_TEST_IN_BUS=1
    exec dbus-run-session -- bash "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }

TEST_TMP=$(mktemp -d /tmp/vornix-window-XXXXXX)
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    chattr -R -i "$TEST_TMP" 2>/dev/null || true
    rm -rf "$TEST_TMP"
}
trap cleanup EXIT

start_desktop() {
    # Xvfb picks a free display number itself and reports it once it accepts
    # connections, so tests running side by side never share a server.
    Xvfb -displayfd 3 -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp \
        >"$TEST_TMP/xvfb.log" 2>&1 3>"$TEST_TMP/display" &
    PIDS+=($!)
    # The waits below bound a failure only; a machine under load may take long to start things.
    local i
    for i in $(seq 1 1200); do
        grep -q '^[0-9][0-9]*$' "$TEST_TMP/display" 2>/dev/null && break
        sleep 0.05
    done
    grep -q '^[0-9][0-9]*$' "$TEST_TMP/display" 2>/dev/null || fail "no X server"
    export DISPLAY=":$(cat "$TEST_TMP/display")"
    xdpyinfo >/dev/null 2>&1 || fail "no X server"
    local attempt
    for attempt in 1 2 3; do
        start_window_manager && return 0
    done
    cat "$TEST_TMP/openbox.log" >&2
    fail "the window manager did not start"
}

# Starts openbox with a home of its own (tests running side by side must not share its files);
# false when it did not come up or died on the way.
start_window_manager() {
    mkdir -p "$TEST_TMP/wm"
    HOME="$TEST_TMP/wm" XDG_CONFIG_HOME="$TEST_TMP/wm/.config" XDG_CACHE_HOME="$TEST_TMP/wm/.cache" \
        openbox --sm-disable >>"$TEST_TMP/openbox.log" 2>&1 &
    local wm=$! i
    PIDS+=($wm)
    for i in $(seq 1 600); do
        wmctrl -m >/dev/null 2>&1 && return 0
        kill -0 "$wm" 2>/dev/null || return 1
        sleep 0.05
    done
    kill "$wm" 2>/dev/null
    return 1
}

# A fresh home for the program under test.
make_home() {
    export HOME="$TEST_TMP/home"
    export XDG_CONFIG_HOME="$HOME/.config"
    export XDG_CACHE_HOME="$HOME/.cache"
    export XDG_DATA_HOME="$HOME/.local/share"
    export XDG_STATE_HOME="$HOME/.local/state" # the history of scans
    export XDG_RUNTIME_DIR="$TEST_TMP/run"
    # The machine's own tool variables (PYENV_ROOT ...) would point the scan outside this home.
    unset VSCODE_AGENT_FOLDER ANDROID_HOME ANDROID_SDK_ROOT ANDROID_AVD_HOME ANDROID_USER_HOME GRADLE_USER_HOME SDKMAN_DIR \
        npm_config_cache NPM_CONFIG_CACHE YARN_CACHE_FOLDER PLAYWRIGHT_BROWSERS_PATH PUPPETEER_CACHE_DIR \
        CYPRESS_CACHE_FOLDER BUN_INSTALL_CACHE_DIR BUN_INSTALL DENO_DIR YARN_GLOBAL_FOLDER NVM_DIR \
        PIP_CACHE_DIR POETRY_CACHE_DIR UV_CACHE_DIR CONDA_PKGS_DIRS POETRY_VIRTUALENVS_PATH PYENV_ROOT \
        CARGO_HOME RUSTUP_HOME GOMODCACHE GOPATH GOCACHE CCACHE_DIR NUGET_PACKAGES COMPOSER_CACHE_DIR \
        SCCACHE_DIR PUB_CACHE KONAN_DATA_DIR HF_HUB_CACHE HF_HOME HF_DATASETS_CACHE TORCH_HOME OLLAMA_MODELS \
        CONDA_ENVS_PATH WORKON_HOME PRE_COMMIT_HOME TF_PLUGIN_CACHE_DIR HF_XET_CACHE
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# The desktop, a fresh home and an English interface outside any sandbox.
start_english_desktop() {
    start_desktop
    make_home
    unset SNAP SNAP_NAME
    export LANGUAGE=en LC_ALL=C.UTF-8
}

# A file of random bytes, its folders made.
fill() { mkdir -p "$(dirname "$1")"; head -c "$2" /dev/urandom >"$1"; }

# Two projects with a node_modules folder each (400 and 100 KB) and an npm cache beside them.
two_projects() {
    fill "$HOME/.npm/_cacache/content-v2/sha512/ab/cd" 300000
    fill "$HOME/work/p1/node_modules/left-pad/index.js" 400000
    fill "$HOME/work/p2/node_modules/lodash/lodash.js" 100000
    fill "$HOME/work/p1/package.json" 200
    fill "$HOME/work/p2/package.json" 200
}

# Retries a check for up to twenty seconds (the check takes its own screenshot); on failure keeps
# a screenshot and shows what vornix printed.
poll() { # description command...
    local what=$1 _
    shift
    for _ in $(seq 1 200); do
        "$@" && return 0
        sleep 0.1
    done
    screenshot "$(basename "$0" _test.sh)-failed"
    cat "$TEST_TMP/vornix.log" >&2
    fail "$what"
}

# Starts vornix in the background; sets VORNIX_PID. With VORNIX_ACCESSIBLE=1 it joins the
# accessibility bus (start_accessibility_bus first); otherwise GTK leaves that bus alone.
start_vornix() {
    if [ "${VORNIX_ACCESSIBLE:-}" = 1 ]; then
        NO_AT_BRIDGE=0 "$VORNIX_BIN" >"$TEST_TMP/vornix.log" 2>&1 &
    else
        NO_AT_BRIDGE=1 GTK_A11Y=none "$VORNIX_BIN" >"$TEST_TMP/vornix.log" 2>&1 &
    fi
    VORNIX_PID=$!
}

# Starts the accessibility bus of this test's session bus (at-spi2-core's launcher, which
# starts the registry on demand) and waits until it answers.
start_accessibility_bus() {
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$TEST_TMP/atspi.log" 2>&1 &
    PIDS+=($!)
    local i
    for i in $(seq 1 200); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
            >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    cat "$TEST_TMP/atspi.log" >&2
    fail "the accessibility bus did not start"
}


# Prints the id of the visible top-level window titled Vornix (GTK also maps a hidden one).
wait_window() {
    local i wid
    for i in $(seq 1 600); do
        wid=$(xdotool search --onlyvisible --name '^Vornix$' 2>/dev/null | head -n 1 || true)
        if [ -n "$wid" ]; then echo "$wid"; return 0; fi
        sleep 0.05
    done
    fail "no visible Vornix window"
}

# Prints "X Y W H" of a window as xdotool reports it: W and H are the client
# area's size; X and Y count the frame's offset once more (see client_origin).
window_geometry() {
    xdotool getwindowgeometry --shell "$1" | awk -F= '
        /^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}

# Prints "X Y", the root position of a window's client area (its canvas origin).
# xdotool's position is off by the frame's offset under a reparenting window
# manager, so clicks and pixel reads take the origin from xwininfo instead.
client_origin() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/{x=$NF} /Absolute upper-left Y:/{y=$NF} END{print x, y}'
}

# Waits until the window has the given size; fails after 20 s.
wait_size() {
    local wid=$1 want_w=$2 want_h=$3 i g
    for i in $(seq 1 400); do
        g=$(window_geometry "$wid")
        set -- $g
        [ "$3" = "$want_w" ] && [ "$4" = "$want_h" ] && return 0
        sleep 0.05
    done
    fail "window is $g, want size ${want_w}x${want_h}"
}

# Closes the window like a user (the close request of the window manager) and
# waits for the process; fails unless it exits with status 0 within 30 s.
close_and_expect_exit_0() {
    wmctrl -c Vornix
    local i
    for i in $(seq 1 600); do
        kill -0 "$VORNIX_PID" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$VORNIX_PID" 2>/dev/null && fail "vornix did not exit after the close request"
    local status=0
    wait "$VORNIX_PID" || status=$?
    [ "$status" = 0 ] || { cat "$TEST_TMP/vornix.log" >&2; fail "vornix exited with status $status"; }
}

screenshot() {
    mkdir -p "$BUILD_DIR/screenshots"
    import -window root "$BUILD_DIR/screenshots/$1.png"
}
