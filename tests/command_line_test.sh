# SPDX-License-Identifier: GPL-3.0-or-later
# vornix's command line, read as every GTK program reads its own: --help and --help-gtk print the
# options, --version the version, an unknown option or a stray argument ends with status 2 and says
# where the options are listed, in the language of the settings. None of them needs a display: with
# none set, any of them that went on to open the window would fail to.
set -euo pipefail
VORNIX_BIN=${1:?usage: $0 VORNIX_BINARY VERSION}
VERSION=${2:?usage: $0 VORNIX_BINARY VERSION}

fail() { echo "FAIL: $*" >&2; exit 1; }
TMP=$(mktemp -d /tmp/vornix-cmdline-XXXXXX)
trap 'rm -rf "$TMP"' EXIT

vornix() { # language setting, arguments...; stdout, stderr and status in files
    local language=$1 status=0
    shift
    rm -rf "$TMP/home"
    mkdir -p "$TMP/home/.config/Vornix"
    [ -z "$language" ] || printf '{"language": "%s"}\n' "$language" >"$TMP/home/.config/Vornix/settings.json"
    env -u DISPLAY -u WAYLAND_DISPLAY LANGUAGE= LC_ALL=C.UTF-8 HOME="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" \
        XDG_CACHE_HOME="$TMP/home/.cache" XDG_DATA_HOME="$TMP/home/.local/share" XDG_RUNTIME_DIR="$TMP/home" \
        timeout 60 "$VORNIX_BIN" "$@" >"$TMP/out" 2>"$TMP/err" || status=$?
    echo "$status" >"$TMP/status"
}

# language | arguments | status | a line of the standard output | a line of the standard error
# (the lines are extended regular expressions)
cases=(
    "|--version|0|vornix $VERSION|"
    "|--help|0|  --version +Print the version and exit|"
    "|--help|0|Finds the disk space that software development leaves in your home and deletes what you pick.|"
    "|--help-gtk|0|  --display=DISPLAY +X display to use|"
    "|--display=:12345 --version|0|vornix $VERSION|"
    "|--bogus|2||vornix: Unknown option --bogus"
    "|--bogus|2||Run “vornix --help” to see every option."
    "|stray|2||vornix: Unexpected argument: stray"
    "de|--bogus|2||Alle Optionen zeigt „vornix --help“."
    "ja|--version extra|2||すべてのオプションは「vornix --help」で確認できます。"
)
for case in "${cases[@]}"; do
    IFS='|' read -r language args status out err <<<"$case"
    # shellcheck disable=SC2086
    vornix "$language" $args
    [ "$(cat "$TMP/status")" = "$status" ] ||
        fail "vornix $args: status $(cat "$TMP/status"), not $status; $(cat "$TMP/err")"
    if [ -n "$out" ]; then
        grep -qxE -- "$out" "$TMP/out" || fail "vornix $args prints no line '$out': $(cat "$TMP/out")"
    else
        [ ! -s "$TMP/out" ] || fail "vornix $args prints: $(cat "$TMP/out")"
    fi
    if [ -n "$err" ]; then
        grep -qxE -- "$err" "$TMP/err" || fail "vornix $args says no line '$err': $(cat "$TMP/err")"
    elif [ "$status" = 0 ]; then
        [ ! -s "$TMP/err" ] || fail "vornix $args says: $(cat "$TMP/err")"
    fi
done
echo "command line: ok"
