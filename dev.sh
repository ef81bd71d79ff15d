#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Set up, build and start Vornix (./dev.sh run, in build-run/), build its Debian packages
# (./dev.sh package) or run every test (./dev.sh test, in build/, build-asan/ and build-tsan/) on
# Debian 12 or Ubuntu 22.04 and later. Installs only the packages that are missing, as root or with
# sudo; without either it names the command to run as root.
set -euo pipefail
cd "$(dirname "$0")"

BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config libgtk-3-dev nlohmann-json3-dev libgit2-dev)
TEST_PACKAGES=(googletest libgtest-dev xvfb xauth x11-utils openbox xdotool wmctrl dbus imagemagick
               zenity fonts-dejavu-core fonts-droid-fallback fonts-nanum e2fsprogs util-linux python3 python3-venv
               python3-poetry ccache desktop-file-utils appstream groff-base dpkg-dev file fakeroot lintian
               libgtk-3-bin flatpak-builder git at-spi2-core python3-pyatspi systemd orca speech-dispatcher
               tox pre-commit)
PACKAGE_PACKAGES=(dpkg-dev debhelper file)

missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

install_packages() {
    if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
        echo "apt-get is not available. Please install these packages (or your system's equivalents):"
        echo "  $*"
        return 0
    fi
    local missing
    missing=$(missing_packages "$@" | tr '\n' ' ')
    missing=${missing% }
    [ -z "$missing" ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "These packages are missing, and installing them needs root (sudo is not installed)." >&2
            echo "Run this as root (for example in 'su -'), then run $0 ${COMMAND} again:" >&2
            echo "  apt-get update && apt-get install -y --no-install-recommends $missing" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: $missing"
    "${sudo[@]}" apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends $missing
}

configure_and_build() { # dir, extra cmake arguments...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" --parallel "$(jobs)"
}

# VORNIX_JOBS caps the compile and test jobs (say, where several checkouts build at once).
jobs() { echo "${VORNIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# The compiler and linker flags Debian builds its packages with (hardening included), for the
# package and for the build whose tests check it.
deb_flags() {
    local cppflags
    cppflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
    echo "-DCMAKE_C_FLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS) $cppflags"
    echo "-DCMAKE_CXX_FLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) $cppflags"
    echo "-DCMAKE_EXE_LINKER_FLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
}

run_tests() { # dir, extra ctest arguments...
    local dir=$1
    shift
    ctest --test-dir "$dir" --output-on-failure --parallel "$(jobs)" "$@"
}

COMMAND=${1:-}
# Each command keeps a build folder of its own, so that one never inherits another's options
# (the tests, the package's flags) from the CMake cache.
case "$COMMAND" in
run)
    install_packages "${BUILD_PACKAGES[@]}"
    configure_and_build build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo
    exec ./build-run/vornix
    ;;
package)
    install_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
    packaging/build_debs.sh . build-package "$(jobs)"
    ls build-package/*.deb
    ;;
test)
    install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
    mapfile -t flags < <(deb_flags)
    # The flags the Debian packages are built with, so that the tests run the code as they have it.
    configure_and_build build -DVORNIX_TESTS=ON "${flags[@]}"
    run_tests build
    # The unit suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_and_build build-asan -DVORNIX_TESTS=ON -DCMAKE_BUILD_TYPE=Debug -DVORNIX_SANITIZE=address,undefined
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp run_tests build-asan -LE window
    # The suite once more under ThreadSanitizer, for the scan, deadline and worker threads.
    configure_and_build build-tsan -DVORNIX_TESTS=ON -DCMAKE_BUILD_TYPE=Debug -DVORNIX_SANITIZE=thread
    G_SLICE=always-malloc TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
        run_tests build-tsan -LE window
    ;;
*)
    echo "usage: $0 run|package|test" >&2
    exit 2
    ;;
esac
