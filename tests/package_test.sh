# The Debian package made from this build: lintian finds no error or warning; it installs into a
# private root (never the machine's own) whose dpkg knows the packages it depends on as this
# machine has them, so the computed dependencies are checked against real versions; the files are
# in place and valid; the installed vornix-report runs; the launcher entry starts the installed
# program; and purging leaves no file behind.
BUILD_DIR=${2:?usage: $0 VORNIX_BINARY BUILD_DIR}
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"

app=org.example.Vornix

# The package that holds FILE on this machine (dpkg knows a merged /usr under either spelling).
owner_of() {
    local path
    for path in "$1" "$(realpath "$1")" "/usr$1" "${1#/usr}"; do
        dpkg -S "$path" 2>/dev/null | sed -n '1s/^\([^:,]*\).*: .*/\1/p' | grep . && return 0
    done
    return 1
}

# What the Depends field means, whatever the packages are called on this release (libgtk-3-0 or
# libgtk-3-0t64): each library the program links comes from a package that Depends names with a
# lowest version, and no development package is named.
check_library_depends() { # program, Depends field
    local lib path owner group
    local -A named=()
    local versioned='^ *([a-z0-9.+-]+) +\(>= [^)]+\) *$'
    IFS=, read -ra groups <<<"$2"
    for group in "${groups[@]}"; do
        [[ "$group" =~ $versioned ]] && named[${BASH_REMATCH[1]}]=1
        [[ "$group" != *-dev\ * && "$group" != *-dev ]] || fail "depends on a development package: $group"
    done
    for lib in $(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(ldd "$1" | awk -v lib="$lib" '$1 == lib && $2 == "=>" {print $3}')
        [ -n "$path" ] || fail "$lib is not found on this machine"
        owner=$(owner_of "$path") || fail "no package holds $path"
        [ -n "${named[$owner]:-}" ] || fail "Depends does not name $owner (>= ...), which holds $lib: $2"
    done
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$TEST_TMP/out" >"$TEST_TMP/cpack.log" 2>&1 ||
    { cat "$TEST_TMP/cpack.log" >&2; fail "cpack"; }
deb=$TEST_TMP/out/vornix_${version}-1_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package $deb: $(ls "$TEST_TMP/out")"

lintian --fail-on error,warning --info "$deb" >"$TEST_TMP/lintian.log" 2>&1 || { cat "$TEST_TMP/lintian.log" >&2; fail "lintian"; }

# Every file with its owner and mode, as dpkg will write them.
want="-rwxr-xr-x root/root ./usr/bin/vornix
-rwxr-xr-x root/root ./usr/bin/vornix-report
-rw-r--r-- root/root ./usr/share/applications/$app.desktop
-rw-r--r-- root/root ./usr/share/doc/vornix/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/vornix/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/vornix.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/vornix.svg
-rw-r--r-- root/root ./usr/share/lintian/overrides/vornix
-rw-r--r-- root/root ./usr/share/man/man1/vornix-report.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/vornix.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/$app.metainfo.xml"
want=$(sort <<<"$want")
got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort)
[ "$got" = "$want" ] || fail "package contents: $got"
dirs=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")')
[ -z "$dirs" ] || fail "folders with other modes or owners: $dirs"
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
dpkg-deb -x "$deb" "$TEST_TMP/unpacked"
check_library_depends "$TEST_TMP/unpacked/usr/bin/vornix" "$depends"

# The private root: an empty dpkg database that knows the dependencies as installed here.
root=$TEST_TMP/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/available"
: >"$admin/status"
IFS=, read -ra groups <<<"$depends"
for group in "${groups[@]}"; do
    found=
    IFS='|' read -ra alternatives <<<"$group"
    for alternative in "${alternatives[@]}"; do
        name=$(awk '{print $1}' <<<"$alternative")
        if dpkg-query -s "$name" >>"$admin/status" 2>/dev/null; then
            echo >>"$admin/status"
            found=$name
            break
        fi
    done
    [ -n "$found" ] || fail "this machine has none of: $group"
    # Known as installed, with none of its files in the root.
    : >"$admin/info/$found.list"
    : >"$admin/info/$found:$(dpkg --print-architecture).list"
done
# dpkg needs root for any change, also of a private root; fakeroot stands in for a developer.
in_root() {
    local as_root=()
    [ "$(id -u)" -ne 0 ] && as_root=(fakeroot --)
    PATH="$PATH:/usr/sbin:/sbin" "${as_root[@]}" dpkg --root="$root" --log=/dev/null "$@"
}
in_root -i "$deb" >"$TEST_TMP/dpkg.log" 2>&1 || { cat "$TEST_TMP/dpkg.log" >&2; fail "dpkg -i"; }
status=$(dpkg-query --admindir="$admin" -W -f='${Status}' vornix)
[ "$status" = "install ok installed" ] || fail "vornix in the private root: $status"

installed=$(cd "$root" && find usr -type f | sort)
[ "$installed" = "$(awk '{print substr($3, 3)}' <<<"$want" | sort)" ] || fail "installed files: $installed"
desktop-file-validate "$root/usr/share/applications/$app.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" || fail "appstreamcli validate"
for page in vornix vornix-report; do
    warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | groff -man -ww -z 2>&1) || fail "groff cannot read $page.1"
    [ -z "$warnings" ] || fail "$page.1 has warnings: $warnings"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
    "$root/usr/share/doc/vornix/copyright" || fail "the copyright file is not machine-readable"
zcat "$root/usr/share/doc/vornix/changelog.Debian.gz" >"$TEST_TMP/changelog"
[ "$(dpkg-parsechangelog -l "$TEST_TMP/changelog" -S Version)" = "$version-1" ] ||
    fail "the changelog's newest entry is not $version-1"

make_home
[ "$(env -u DISPLAY "$root/usr/bin/vornix-report" --version)" = "vornix-report $version" ] ||
    fail "installed vornix-report --version: $("$root/usr/bin/vornix-report" --version 2>&1)"

# The launcher entry starts the installed program, found as the desktop finds it.
start_desktop
XDG_DATA_DIRS="$root/usr/share:/usr/local/share:/usr/share" PATH="$root/usr/bin:$PATH" NO_AT_BRIDGE=1 GTK_A11Y=none \
    gtk-launch "$app" >"$TEST_TMP/launch.log" 2>&1 || { cat "$TEST_TMP/launch.log" >&2; fail "gtk-launch $app"; }
wid=$(wait_window)
pid=$(xdotool getwindowpid "$wid")
PIDS+=("$pid")
[ "$(readlink "/proc/$pid/exe")" = "$root/usr/bin/vornix" ] || fail "gtk-launch started $(readlink "/proc/$pid/exe")"
kill "$pid"

in_root --purge vornix >"$TEST_TMP/dpkg.log" 2>&1 || { cat "$TEST_TMP/dpkg.log" >&2; fail "dpkg --purge"; }
left=$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path './var/lib/dpkg*')
[ -z "$left" ] || fail "left after purge: $left"
left=$(find "$admin/info" -name 'vornix*')
[ -z "$left" ] || fail "dpkg still lists: $left"
echo "package: ok"
