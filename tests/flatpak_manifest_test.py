# SPDX-License-Identifier: GPL-3.0-or-later
"""The Flatpak manifest, checked as far as it goes without the GNOME runtime: flatpak-builder reads
it without an unknown property, it builds this source tree, the app id, command and icon match the
desktop files, and the sandbox gets exactly the permissions the program uses, no more.
  flatpak_manifest_test.py SOURCE_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SOURCE = os.path.abspath(sys.argv[1])
APP = "org.example.Vornix"
MANIFEST = os.path.join(SOURCE, "packaging", "flatpak", APP + ".json")

# Each permission with what needs it; anything else is a permission too many.
NEEDED = {
    # The catalog reads and deletes below the real home (paths.cpp: inside a Flatpak the XDG
    # variables point into the sandbox and are ignored).
    "--filesystem=home": "scan and delete in the home",
    "--socket=wayland": "the window",
    "--socket=fallback-x11": "the window where there is no Wayland",
    "--share=ipc": "shared memory for X11",
    "--talk-name=org.freedesktop.FileManager1": "reveal an item in the file manager (shell_ops.cpp)",
}
# Always reachable from a Flatpak without a permission: the bus itself, the portals (which carry
# the colour scheme, opening links and folders, and the folder chooser), the accessibility bus and
# the names of the app's own id.
IMPLICIT = re.compile(r"^(org\.freedesktop\.(DBus|portal\.[A-Za-z.]+)|org\.a11y\.[A-Za-z.]+|%s(\.[A-Za-z.]+)?)$"
                      % re.escape(APP))
# Dotted names in the sources that are no bus names.
# Namespaces of the portal's settings, read through the portal.
NOT_BUS_NAMES = {"org.freedesktop.appearance", "org.gnome.desktop.interface"}


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


manifest = json.load(open(MANIFEST))

# flatpak-builder itself: it warns about properties it does not know and drops them.
with tempfile.TemporaryDirectory() as cwd:  # it leaves its state folder in the current one
    shown = subprocess.run(["flatpak-builder", "--show-manifest", MANIFEST], cwd=cwd, capture_output=True, text=True)
check(shown.returncode == 0, "flatpak-builder cannot read the manifest: " + shown.stderr)
check("Unknown property" not in shown.stderr, shown.stderr)
check(json.loads(shown.stdout) == manifest, "flatpak-builder reads the manifest differently")

check(manifest["id"] == APP, manifest["id"])
check((manifest["runtime"], manifest["sdk"]) == ("org.gnome.Platform", "org.gnome.Sdk"), "not the GNOME runtime")
check(re.fullmatch(r"\d+", manifest["runtime-version"]), manifest["runtime-version"])

desktop = open(os.path.join(SOURCE, "data", APP + ".desktop.in")).read()
icon = re.search(r"^Icon=(.+)$", desktop, re.M).group(1)
command = re.search(r"^Exec=(\S+)", desktop, re.M).group(1)
# Flatpak exports only icons named after the app id; rename-icon renames the installed one.
check(manifest.get("rename-icon") == icon, "rename-icon is not the launcher entry's icon " + icon)
metainfo = ET.parse(os.path.join(SOURCE, "data", APP + ".metainfo.xml.in")).getroot()
binaries = [b.text for b in metainfo.findall("provides/binary")]
check(manifest["command"] == command and command in binaries, manifest["command"])

args = manifest["finish-args"]
check(len(args) == len(set(args)), "a permission given twice")
check(set(args) == set(NEEDED), "permissions: extra %s, missing %s" % (set(args) - set(NEEDED), set(NEEDED) - set(args)))

# Every bus name the program calls is granted or always reachable.
names = set()
# The catalog's table names sandboxed apps by their ids, which look like bus names but are folders.
for unit in os.listdir(os.path.join(SOURCE, "src")):
    if unit.endswith((".cpp", ".h")) and unit != "catalog_rows.cpp":
        names |= set(re.findall(r'"((?:org|com|net|io)\.[A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)+)"',
                                open(os.path.join(SOURCE, "src", unit)).read()))
talk = {a.split("=", 1)[1] for a in args if a.startswith("--talk-name=")}
for name in sorted(names - NOT_BUS_NAMES):
    check(name in talk or IMPLICIT.match(name), "the program calls %s, which the sandbox does not reach" % name)
check("org.freedesktop.FileManager1" in names, "the program no longer calls the file manager: drop its permission")

# What is downloaded is named by its content: an archive by its sha256, a git source by a commit
# (a tag alone can be moved).
for module in manifest["modules"][:-1]:
    for source in module["sources"]:
        if source["type"] == "archive":
            check(re.fullmatch(r"[0-9a-f]{64}", source.get("sha256", "")), module["name"] + ": no sha256")
        else:
            check(source["type"] == "git" and re.fullmatch(r"[0-9a-f]{40}", source.get("commit", "")),
                  module["name"] + ": a %s source that names no commit" % source["type"])

# The last module builds this tree with its own CMake build, the tests left out.
vornix = manifest["modules"][-1]
check(vornix["name"] == "vornix" and vornix["buildsystem"] == "cmake-ninja", vornix["name"])
dirs = [s for s in vornix["sources"] if s["type"] == "dir"]
check(len(dirs) == 1, "the vornix module must build one source folder")
tree = os.path.normpath(os.path.join(os.path.dirname(MANIFEST), dirs[0]["path"]))
check(tree == os.path.normpath(SOURCE), "the vornix module builds " + tree)
check(not any("VORNIX_TESTS=ON" in o for o in vornix.get("config-opts", [])), "tests in the Flatpak build")
# The build needs nlohmann_json, which the runtime lacks; it is a build-time header only.
cmake = open(os.path.join(SOURCE, "CMakeLists.txt")).read()
check("find_package(nlohmann_json" in cmake, "the build no longer needs nlohmann_json")
json_module = [m for m in manifest["modules"][:-1] if m["name"] == "nlohmann-json"]
check(json_module and json_module[0].get("cleanup") == ["*"], "nlohmann-json is not built, or is shipped")
print("flatpak manifest: ok")
