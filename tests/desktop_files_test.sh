# SPDX-License-Identifier: GPL-3.0-or-later
# The launcher entry and the AppStream data that the build writes: every language of
# data/languages.json present for each translated text, no placeholder left, the screenshots and
# releases they name real; and the generator refuses a template that the tables do not cover.
set -euo pipefail
BUILD_DIR=${1:?usage: $0 BUILD_DIR SOURCE_DIR GEN_DESKTOP_FILES}
SOURCE_DIR=${2:?usage: $0 BUILD_DIR SOURCE_DIR GEN_DESKTOP_FILES}
GEN=${3:?usage: $0 BUILD_DIR SOURCE_DIR GEN_DESKTOP_FILES}

fail() { echo "FAIL: $*" >&2; exit 1; }
TMP=$(mktemp -d /tmp/vornix-desktop-files-XXXXXX)
trap 'rm -rf "$TMP"' EXIT

app=org.example.Vornix
desktop=$BUILD_DIR/generated/$app.desktop
metainfo=$BUILD_DIR/generated/$app.metainfo.xml
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $BUILD_DIR/CMakeCache.txt"

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"

python3 - "$SOURCE_DIR" "$desktop" "$metainfo" "$version" <<'PY' || fail "the translated desktop files"
import email.utils, json, re, sys, xml.etree.ElementTree as ET
source, desktop, metainfo, version = sys.argv[1:]
codes = [l["code"] for l in json.load(open(source + "/data/languages.json")) if l["code"] != "en"]
assert len(codes) == 21, codes

# Launcher entry: each translated key once per language, the name the same in every language.
lines = open(desktop, encoding="utf-8").read().splitlines()
for key in ("GenericName", "Comment", "Keywords"):
    english = [l for l in lines if l.startswith(key + "=")]
    assert len(english) == 1, (key, english)
    for code in codes:
        found = [l for l in lines if l.startswith(f"{key}[{code}]=")]
        assert len(found) == 1, (key, code, found)
        value = found[0].split("=", 1)[1]
        assert value.strip() and value != english[0].split("=", 1)[1], (key, code, value)
        if key == "Keywords":
            words = value.split(";")
            assert words[-1] == "" and all(w.strip() for w in words[:-1]), (code, value)
assert not any(l.startswith("Name[") for l in lines), "the name is Vornix in every language"
text = open(desktop, encoding="utf-8").read() + open(metainfo, encoding="utf-8").read()
left = re.findall(r"@[A-Z_]+@|%s", text)
assert not left, left

# AppStream data: every English summary, paragraph, list item and caption has one copy per language.
lang = "{http://www.w3.org/XML/1998/namespace}lang"
root = ET.parse(metainfo).getroot()
for parent in [root] + root.findall("description") + root.findall("description/ul") + root.findall("screenshots/screenshot"):
    for tag in ("summary", "p", "li", "caption"):
        elements = parent.findall(tag)
        english = [e for e in elements if e.get(lang) is None]
        for e in english:
            copies = sorted(c.get(lang) for c in elements if c.get(lang) is not None)
            assert copies == sorted(codes * len(english)), (tag, e.text, copies)
assert len(root.findall("description/ul/li")) == 5 * 22
assert root.find("name").get(lang) is None and len(root.findall("name")) == 1

# Screenshots: frames the screenshot test draws, committed under docs/.
drawn = set(re.findall(r'shoot\("([a-z-]+)"\)', open(source + "/tests/screenshots_test.cpp").read()))
shots = root.findall("screenshots/screenshot")
assert shots[0].get("type") == "default" and len(shots) >= 3
for shot in shots:
    name = re.fullmatch(r"https://.+/docs/screenshot-([a-z-]+)\.png", shot.findtext("image")).group(1)
    assert name in drawn, name
    open(f"{source}/docs/screenshot-{name}.png", "rb").close()

# Releases: newest first, the newest the project version, each dated as in the Debian changelog.
releases = [(r.get("version"), r.get("date")) for r in root.findall("releases/release")]
assert releases and releases[0][0] == version, releases
assert [d for _, d in releases] == sorted((d for _, d in releases), reverse=True), releases
changelog = open(source + "/debian/changelog").read()
entries = re.findall(r"^vornix \(([^)-]+)-\d+\).*?^ -- .*?  (.+)$", changelog, re.S | re.M)
dated = {v: email.utils.parsedate_to_datetime(d).date().isoformat() for v, d in entries}
for v, d in releases:
    assert dated.get(v) == d, (v, d, dated)
# Every control is reached and used from the keyboard too (the window's keyboard test shows it).
assert [c.text for c in root.findall("supports/control")] == ["pointing", "keyboard"]
PY

# The generator on small tables: a text the tables hold gets every language; anything else stops
# the build with the template's line named.
cat >"$TMP/languages.json" <<'EOF'
[{"code": "de", "name": "Deutsch", "rtl": false}, {"code": "en", "name": "English", "rtl": false}]
EOF
cat >"$TMP/table.json" <<'EOF'
{"Disk cleaner": {"de": "Aufräumer"}, "disk;cache;": {"de": "Platte;Cache;"},
 "Fish & chips": {"de": "Fisch & Pommes"}, "bad;list": {"de": "Platte;;Cache"}}
EOF
printf '[Desktop Entry]\nName=Vornix\nGenericName=Disk cleaner\nKeywords=disk;cache;\n' >"$TMP/ok.desktop"
"$GEN" desktop "$TMP/ok.desktop" "$TMP/out" "$TMP/languages.json" "$TMP/table.json" || fail "generator on a good template"
want=$'[Desktop Entry]\nName=Vornix\nGenericName=Disk cleaner\nGenericName[de]=Aufräumer\nKeywords=disk;cache;\nKeywords[de]=Platte;Cache;'
[ "$(cat "$TMP/out")" = "$want" ] || fail "generated launcher entry: $(cat "$TMP/out")"
printf '<c>\n  <p>Fish &amp; chips</p>\n</c>\n' >"$TMP/ok.xml"
"$GEN" metainfo "$TMP/ok.xml" "$TMP/out" "$TMP/languages.json" "$TMP/table.json" || fail "generator on good metainfo"
want=$'<c>\n  <p>Fish &amp; chips</p>\n  <p xml:lang="de">Fisch &amp; Pommes</p>\n</c>'
[ "$(cat "$TMP/out")" = "$want" ] || fail "generated metainfo: $(cat "$TMP/out")"

refused() { # kind, template text, what the message must say
    printf '%b' "$2" >"$TMP/bad"
    if "$GEN" "$1" "$TMP/bad" "$TMP/out" "$TMP/languages.json" "$TMP/table.json" 2>"$TMP/err"; then
        fail "the generator accepted: $2"
    fi
    grep -qF "$3" "$TMP/err" || fail "message for '$2': $(cat "$TMP/err")"
}
refused desktop 'Comment=Not translated\n' "$TMP/bad:1: \"Not translated\" is in no table"
refused desktop '[Desktop Entry]\nKeywords=bad;list\n' 'keywords [de] are not a list'
refused metainfo '<summary>Not translated</summary>\n' "$TMP/bad:1: \"Not translated\" is in no table"
refused metainfo '<description>\n  <p>Disk\n  cleaner</p>\n' "$TMP/bad:2: a translated element must stand on one line"
echo "desktop files: ok"
