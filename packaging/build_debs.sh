#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages (vornix, vornix-cli) from a copy of the source tree in OUT_DIR, as
# `dpkg-buildpackage -us -uc -b` does in Debian's own builders; the .deb files land in OUT_DIR.
# The copy holds the files git knows (tracked or new, not ignored), so no build folder of the
# checkout goes in. The time stamps come from the changelog, whatever the caller's environment.
set -euo pipefail
SOURCE_DIR=$(cd "${1:?usage: $0 SOURCE_DIR OUT_DIR [JOBS]}" && pwd)
OUT_DIR=${2:?usage: $0 SOURCE_DIR OUT_DIR [JOBS]}
JOBS=${3:-$(nproc 2>/dev/null || echo 2)}

version=$(dpkg-parsechangelog -l "$SOURCE_DIR/debian/changelog" -S Version)
tree=$OUT_DIR/vornix-${version%-*}
rm -rf "$tree"
mkdir -p "$tree"
if git -C "$SOURCE_DIR" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$SOURCE_DIR" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        tar --null -T - -cf -) | tar -xf - -C "$tree"
else
    (cd "$SOURCE_DIR" && tar --exclude='./build*' --exclude=./.git --exclude=./.flatpak-builder -cf - .) |
        tar -xf - -C "$tree"
fi
(cd "$tree" && env -u SOURCE_DATE_EPOCH DEB_BUILD_OPTIONS="parallel=$JOBS" dpkg-buildpackage -us -uc -b)
