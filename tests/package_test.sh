# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages, built from the sources as `dpkg-buildpackage -us -uc -b` builds them, twice,
# in two folders of other names and depths: the same checksums, no time stamp past the changelog's.
# lintian finds no error or warning in either package; the files are in place and valid; the
# dependencies are computed (whatever the release calls the libraries); installing vornix-cli alone
# pulls in no graphical library; both install into a private root (never the machine's own) whose
# dpkg knows what they depend on as this machine has it; the installed vornix-report runs; the
# launcher entry starts the installed program; and purging leaves no file behind.
BUILD_DIR=${2:?usage: $0 VORNIX_BINARY BUILD_DIR SOURCE_DIR}
SOURCE_DIR=${3:?usage: $0 VORNIX_BINARY BUILD_DIR SOURCE_DIR}
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"

app=org.example.Vornix
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l "$SOURCE_DIR/debian/changelog" -S Version)
[ "${version%-*}" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")" ] ||
    fail "the changelog's version $version is not the project's"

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


# Names that only graphical programs need: GTK, GDK, Pango, cairo, ATK, HarfBuzz, X and Wayland.
GRAPHICAL='^(lib(gtk|gdk|gail|pango|cairo|atk|atspi|harfbuzz|x11|xcb|xext|xrender|wayland|epoxy)|gtk-|adwaita-icon-theme$|hicolor-icon-theme$)'

# What installing PACKAGE.deb pulls in, as this machine has it: its Depends, Pre-Depends and
# Recommends (as apt installs them), followed to the end; of alternatives, the first installed here
# (by name, or providing it). vornix-cli stands for itself.
pulled_in() { # package file
    python3 - "$1" <<'PY'
import re, subprocess, sys
fields = "${Depends}, ${Pre-Depends}, ${Recommends}"
def groups(text):
    for group in text.split(","):
        names = [re.sub(r"\(.*?\)|\[.*?\]|:\S+", "", a).strip() for a in group.split("|")]
        if any(names):
            yield [n for n in names if n]
status = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Abbrev}\t${Package}\t${Provides}\t" + fields + "\n"],
                        capture_output=True, text=True, check=True).stdout
relations, provider = {"vornix-cli": ""}, {"vornix-cli": "vornix-cli"}
for line in status.splitlines():
    state, name, provides, relation = line.split("\t")
    if not state.startswith("ii"):
        continue
    relations[name] = relation
    provider.setdefault(name, name)
    for virtual in provides.split(","):
        provider.setdefault(re.sub(r"\(.*?\)", "", virtual).strip(), name)
provider.update({name: name for name in relations})
own = subprocess.run(["dpkg-deb", "-f", sys.argv[1], "Depends", "Pre-Depends", "Recommends"],
                     capture_output=True, text=True, check=True).stdout
queue = list(groups(", ".join(line.split(":", 1)[1] for line in own.splitlines() if ":" in line)))
seen = set()
while queue:
    found = next((provider[n] for n in queue.pop(0) if n in provider), None)
    if found is None or found in seen:
        continue  # a Recommends this machine goes without, or known already
    seen.add(found)
    print(found)
    queue.extend(groups(relations[found]))
PY
}

# Makes the private root's dpkg know the packages as installed, with none of their files there.
know() { # packages...
    local name
    for name in "$@"; do
        [ -e "$admin/info/$name.list" ] && continue
        dpkg-query -s "$name" >>"$admin/status"
        echo >>"$admin/status"
        : >"$admin/info/$name.list"
        : >"$admin/info/$name:$arch.list"
    done
}

# dpkg needs root for any change, also of a private root; fakeroot stands in for a developer.
in_root() {
    local as_root=()
    [ "$(id -u)" -ne 0 ] && as_root=(fakeroot --)
    PATH="$PATH:/usr/sbin:/sbin" "${as_root[@]}" dpkg --root="$root" --log=/dev/null "$@"
}

# The two builds run side by side, each on half of the jobs.
jobs=$(( (${VORNIX_JOBS:-$(nproc)} + 1) / 2 ))
build_in() { # folder
    mkdir -p "$1"
    "$SOURCE_DIR/packaging/build_debs.sh" "$SOURCE_DIR" "$1" "$jobs" >"$1.log" 2>&1 || { tail -n 40 "$1.log" >&2; return 1; }
}
out=$TEST_TMP/out
again=$TEST_TMP/a/second/build
build_in "$out" & first=$!
build_in "$again" & second=$!
wait "$first" || fail "dpkg-buildpackage"
wait "$second" || fail "dpkg-buildpackage, the second time"
sums() { (cd "$1" && sha256sum ./*.deb); }
[ "$(sums "$out")" = "$(sums "$again")" ] || fail "two builds differ: $(diff <(sums "$out") <(sums "$again"))"

deb=$out/vornix_${version}_$arch.deb
cli=$out/vornix-cli_${version}_$arch.deb
[ -f "$deb" ] && [ -f "$cli" ] || fail "not the two packages: $(ls "$out")"
lintian --fail-on error,warning --info "$out/vornix_${version}_$arch.changes" >"$TEST_TMP/lintian.log" 2>&1 ||
    { cat "$TEST_TMP/lintian.log" >&2; fail "lintian"; }

# Time stamps come from the changelog, whenever the sources were checked out.
newest=$(date -u -d "$(dpkg-parsechangelog -l "$SOURCE_DIR/debian/changelog" -S Date)" +%s)
for package in "$deb" "$cli"; do
    late=$(dpkg-deb --fsys-tarfile "$package" | tar -tv --full-time --utc |
        awk -v newest="$(date -u -d "@$newest" '+%F %T')" '$4 " " $5 > newest')
    [ -z "$late" ] || fail "$(basename "$package") holds files newer than the changelog: $late"
done

# Every file of each package with its owner and mode, as dpkg will write them.
want_gui="-rwxr-xr-x root/root ./usr/bin/vornix
-rw-r--r-- root/root ./usr/share/applications/$app.desktop
-rw-r--r-- root/root ./usr/share/doc/vornix/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/vornix/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/vornix.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/vornix.svg
-rw-r--r-- root/root ./usr/share/lintian/overrides/vornix
-rw-r--r-- root/root ./usr/share/man/man1/vornix.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/$app.metainfo.xml"
want_cli="-rwxr-xr-x root/root ./usr/bin/vornix-report
-rwxr-xr-x root/root ./usr/bin/vornix-clean
-rw-r--r-- root/root ./usr/share/doc/vornix-cli/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/vornix-cli/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/vornix-cli/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/vornix-cli
-rw-r--r-- root/root ./usr/lib/systemd/user/vornix-record.service
-rw-r--r-- root/root ./usr/lib/systemd/user/vornix-record.timer
-rw-r--r-- root/root ./usr/share/man/man1/vornix-report.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/vornix-clean.1.gz"
# The weekly recording is each user's to turn on: no script of the package enables the timer.
postinst=$(dpkg-deb -I "$cli" postinst 2>/dev/null || true)
! grep -q vornix-record <<<"$postinst" || fail "installing vornix-cli enables the recording timer: $postinst"
for pair in "$deb|$want_gui" "$cli|$want_cli"; do
    package=${pair%%|*}
    got=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort)
    [ "$got" = "$(sort <<<"${pair#*|}")" ] || fail "$(basename "$package") holds: $got"
    dirs=$(dpkg-deb -c "$package" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")')
    [ -z "$dirs" ] || fail "folders with other modes or owners: $dirs"
    [ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$package" Version)"
    dpkg-deb -x "$package" "$TEST_TMP/unpacked"
done
[[ ", $(dpkg-deb -f "$deb" Depends), " == *", vornix-cli (= $version), "* ]] ||
    fail "vornix does not depend on this vornix-cli: $(dpkg-deb -f "$deb" Depends)"
check_library_depends "$TEST_TMP/unpacked/usr/bin/vornix" "$(dpkg-deb -f "$deb" Depends)"
check_library_depends "$TEST_TMP/unpacked/usr/bin/vornix-report" "$(dpkg-deb -f "$cli" Depends)"
check_library_depends "$TEST_TMP/unpacked/usr/bin/vornix-clean" "$(dpkg-deb -f "$cli" Depends)"

# The private root: an empty dpkg database that knows what vornix-cli pulls in, as installed here.
root=$TEST_TMP/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/available"
: >"$admin/status"
mapfile -t pulled < <(pulled_in "$cli")
[ "${#pulled[@]}" -gt 0 ] || fail "vornix-cli pulls in nothing"
gui=$(printf '%s\n' "${pulled[@]}" | grep -E "$GRAPHICAL" || true)
[ -z "$gui" ] || fail "installing vornix-cli pulls in graphical libraries: $gui"
know "${pulled[@]}"
in_root -i "$cli" >"$TEST_TMP/dpkg.log" 2>&1 || { cat "$TEST_TMP/dpkg.log" >&2; fail "dpkg -i vornix-cli alone"; }
make_home
[ "$(env -u DISPLAY "$root/usr/bin/vornix-report" --version)" = "vornix-report ${version%-*}" ] ||
    fail "installed vornix-report --version: $("$root/usr/bin/vornix-report" --version 2>&1)"
[ "$(env -u DISPLAY "$root/usr/bin/vornix-clean" --version)" = "vornix-clean ${version%-*}" ] ||
    fail "installed vornix-clean --version: $("$root/usr/bin/vornix-clean" --version 2>&1)"

# Then the window's package, with what it pulls in beside vornix-cli.
mapfile -t pulled < <(pulled_in "$deb" | grep -vx vornix-cli)
know "${pulled[@]}"
in_root -i "$deb" >"$TEST_TMP/dpkg.log" 2>&1 || { cat "$TEST_TMP/dpkg.log" >&2; fail "dpkg -i vornix"; }
for package in vornix vornix-cli; do
    status=$(dpkg-query --admindir="$admin" -W -f='${Status}' "$package")
    [ "$status" = "install ok installed" ] || fail "$package in the private root: $status"
done

want=$(printf '%s\n%s\n' "$want_gui" "$want_cli")
installed=$(cd "$root" && find usr -type f | sort)
[ "$installed" = "$(awk '{print substr($3, 3)}' <<<"$want" | sort)" ] || fail "installed files: $installed"
desktop-file-validate "$root/usr/share/applications/$app.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" || fail "appstreamcli validate"
for page in vornix vornix-report vornix-clean; do
    warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | groff -man -ww -z 2>&1) || fail "groff cannot read $page.1"
    [ -z "$warnings" ] || fail "$page.1 has warnings: $warnings"
done
for package in vornix vornix-cli; do
    copyright=$root/usr/share/doc/$package/copyright
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$copyright" ||
        fail "the copyright file of $package is not machine-readable"
    # The programs' own licence, and the notice of the code compiled into them.
    for line in 'License: GPL-3+' 'License: Expat' ' Copyright: 2013-2022 Niels Lohmann <https://nlohmann.me>'; do
        grep -qxF "$line" "$copyright" || fail "the copyright file of $package has no line '$line'"
    done
    zcat "$root/usr/share/doc/$package/changelog.Debian.gz" >"$TEST_TMP/changelog"
    [ "$(dpkg-parsechangelog -l "$TEST_TMP/changelog" -S Version)" = "$version" ] ||
        fail "the changelog of $package has not $version first"
done

# The launcher entry starts the installed program, found as the desktop finds it.
start_desktop
XDG_DATA_DIRS="$root/usr/share:/usr/local/share:/usr/share" PATH="$root/usr/bin:$PATH" NO_AT_BRIDGE=1 GTK_A11Y=none \
    gtk-launch "$app" >"$TEST_TMP/launch.log" 2>&1 || { cat "$TEST_TMP/launch.log" >&2; fail "gtk-launch $app"; }
wid=$(wait_window)
pid=$(xdotool getwindowpid "$wid")
PIDS+=("$pid")
[ "$(readlink "/proc/$pid/exe")" = "$root/usr/bin/vornix" ] || fail "gtk-launch started $(readlink "/proc/$pid/exe")"
kill "$pid"

in_root --purge vornix vornix-cli >"$TEST_TMP/dpkg.log" 2>&1 || { cat "$TEST_TMP/dpkg.log" >&2; fail "dpkg --purge"; }
left=$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path './var/lib/dpkg*')
[ -z "$left" ] || fail "left after purge: $left"
left=$(find "$admin/info" -name 'vornix*')
[ -z "$left" ] || fail "dpkg still lists: $left"
echo "package: ok"
