# SPDX-License-Identifier: GPL-3.0-or-later
# cmake --install puts the binaries, the report's manual page, the desktop entry, the icons and the
# AppStream data into a prefix; the validators accept them, the icons have their declared sizes, the
# PNG is the one built into the program, the installed report and cleaner run without a display and
# link no GUI library, and the uninstall the README describes leaves no file behind.
set -euo pipefail
BUILD_DIR=${1:?usage: $0 BUILD_DIR SOURCE_DIR}
SOURCE_DIR=${2:?usage: $0 BUILD_DIR SOURCE_DIR}

fail() { echo "FAIL: $*" >&2; exit 1; }
PREFIX=$(mktemp -d /tmp/vornix-install-XXXXXX)
RUN_HOME=$(mktemp -d /tmp/vornix-install-home-XXXXXX)
trap 'rm -rf "$PREFIX" "$RUN_HOME"' EXIT

cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null

app=org.example.Vornix
want=(
    "bin/vornix"
    "bin/vornix-report"
    "bin/vornix-clean"
    "share/man/man1/vornix.1"
    "share/man/man1/vornix-report.1"
    "share/man/man1/vornix-clean.1"
    "share/applications/$app.desktop"
    "share/metainfo/$app.metainfo.xml"
    "share/icons/hicolor/128x128/apps/vornix.png"
    "share/icons/hicolor/scalable/apps/vornix.svg"
    "lib/systemd/user/vornix-record.service"
    "lib/systemd/user/vornix-record.timer"
)
got=$(cd "$PREFIX" && find . -type f | sed 's|^\./||' | sort)
[ "$got" = "$(printf '%s\n' "${want[@]}" | sort)" ] || fail "installed files: $got"
[ -x "$PREFIX/bin/vornix" ] || fail "the binary is not executable"
[ -x "$PREFIX/bin/vornix-report" ] || fail "vornix-report is not executable"
[ -x "$PREFIX/bin/vornix-clean" ] || fail "vornix-clean is not executable"

for name in vornix vornix-report vornix-clean; do
    page=$PREFIX/share/man/man1/$name.1
    warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff cannot read $page"
    [ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
    head -n 1 "$page" | grep -q "^\\.TH ${name^^} 1 .*\"Vornix 1\\.0\\.2\"" || fail "manual page header: $(head -n 1 "$page")"
done
grep -q 'never deletes anything' "$PREFIX/share/man/man1/vornix-report.1" ||
    fail "the manual page does not say that nothing is deleted"
# The installed report runs on an empty home without a display, and without the machine's own
# tool variables (PYENV_ROOT ...), which could point it at folders outside that home.
report() {
    env -i PATH="$PATH" HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" \
        XDG_CACHE_HOME="$RUN_HOME/.cache" XDG_DATA_HOME="$RUN_HOME/.local/share" "$PREFIX/bin/vornix-report" "$@"
}
report --help | grep -q 'never deletes anything' || fail "vornix-report --help"
# The report and the cleaner are built from the core library alone: they need no GTK, GDK, Pango or
# cairo library (GLib is the one desktop library the core uses) and call none of their functions.
for name in vornix-report vornix-clean; do
    needed=$(readelf -d "$PREFIX/bin/$name" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ -n "$needed" ] || fail "readelf lists no libraries for $name"
    gui_libs=$(echo "$needed" | grep -E '^lib(gtk|gdk|pango|cairo|atk|harfbuzz)' || true)
    [ -z "$gui_libs" ] || fail "$name needs GUI libraries: $gui_libs"
    gui_calls=$(nm -D --undefined-only "$PREFIX/bin/$name" | awk '{print $NF}' | grep -E '^(gtk|gdk|pango|cairo)_' || true)
    [ -z "$gui_calls" ] || fail "$name calls GUI functions: $gui_calls"
done
[ "$(report --language en)" = "No developer leftovers were found on this machine." ] || fail "vornix-report on an empty home"
grep -q 'cron' "$PREFIX/share/man/man1/vornix-clean.1" || fail "the cleaner's manual page has no cron example"
[ "$(env -i PATH="$PATH" HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" XDG_STATE_HOME="$RUN_HOME/.local/state" \
    XDG_CACHE_HOME="$RUN_HOME/.cache" XDG_DATA_HOME="$RUN_HOME/.local/share" "$PREFIX/bin/vornix-clean" --yes --language en)" = \
    "Nothing to delete." ] || fail "vornix-clean on an empty home"

desktop=$PREFIX/share/applications/$app.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
grep -qx 'Icon=vornix' "$desktop" || fail "the desktop entry does not name the vornix icon"
grep -qx 'Exec=vornix' "$desktop" || fail "the desktop entry does not start vornix"

metainfo=$PREFIX/share/metainfo/$app.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
python3 - "$metainfo" "$app" <<'PY' || fail "metainfo content"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.findtext("id") == sys.argv[2], root.findtext("id")
assert root.findtext("launchable") == sys.argv[2] + ".desktop"
assert root.find("description/p") is not None
assert root.findtext("project_license") == "GPL-3.0-or-later", root.findtext("project_license")
assert root.findtext("metadata_license") == "CC0-1.0", root.findtext("metadata_license")
shot = root.findtext("screenshots/screenshot/image")
assert shot and shot.startswith("https://") and shot.endswith("/screenshot-overview.png"), shot
assert [r.get("version") for r in root.findall("releases/release")] == ["1.0.2"]
PY

png=$PREFIX/share/icons/hicolor/128x128/apps/vornix.png
# %A, the alpha channel, reads True in ImageMagick 6 and Blend in 7.
[[ "$(identify -format '%m %w %h %A' "$png")" =~ ^PNG\ 128\ 128\ (True|Blend)$ ]] ||
    fail "128 px icon: $(identify -format '%m %w %h %A' "$png")"
# ImageMagick reads SVG only with an extra delegate, so its declared size is read from the file.
python3 - "$PREFIX/share/icons/hicolor/scalable/apps/vornix.svg" <<'PY' || fail "the SVG is not 128 x 128"
import sys, xml.etree.ElementTree as ET
svg = ET.parse(sys.argv[1]).getroot()
assert svg.tag == "{http://www.w3.org/2000/svg}svg", svg.tag
assert svg.get("viewBox") == "0 0 128 128", svg.get("viewBox")
assert svg.get("width") in ("128", "128px") and svg.get("height") in ("128", "128px")
PY
python3 - "$SOURCE_DIR/src/icon_data.h" "$png" <<'PY' || fail "the installed PNG is not icon_data::PNG"
import re, sys
header = open(sys.argv[1]).read()
body = header[header.index("PNG[] = {"):header.index("};")]
built_in = bytes(int(h, 16) for h in re.findall(r"0x([0-9A-F]{2})", body))
assert built_in == open(sys.argv[2], "rb").read()
PY

# The README's uninstall: remove what the manifest lists.
xargs -d '\n' rm -f <"$BUILD_DIR/install_manifest.txt"
left=$(find "$PREFIX" -type f)
[ -z "$left" ] || fail "left after uninstall: $left"
echo "install: ok"
