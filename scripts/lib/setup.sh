# SPDX-License-Identifier: GPL-3.0-or-later
# Licensed under the GNU General Public License, version 3 or later; see LICENSE.
# shellcheck shell=bash
# Shared by scripts/test, scripts/demo and scripts/screenshot: make sure the
# machine can build, then configure and build into build/. Sourced, so it
# only defines things; the caller runs sonvaro_setup.

# Resolved from this file rather than the caller's directory, so the scripts
# work from anywhere.
SONVARO_ROOT=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/../.." && pwd -P)
SONVARO_BUILD="$SONVARO_ROOT/build"
SONVARO_BUILD_TYPE=RelWithDebInfo

# What a minimal Debian 12 lacks for building and for the offscreen tests.
# qt6-base-dev already pulls in the GL development files and the platform
# plugins, but naming them keeps a broken or trimmed install from failing
# later inside CMake's Qt configuration with a far less obvious message.
# Text is drawn through fontconfig, which finds nothing without a font.
SONVARO_PACKAGES=(
    cmake
    g++
    make
    qt6-base-dev
    qt6-serialport-dev
    qt6-qpa-plugins
    libgl-dev
    fontconfig
    fonts-dejavu-core
)

# Rendering the icon at build time (Qt Svg is not needed to run), and the
# install checks run by ctest: the desktop-entry and AppStream validators and
# the manual-page lint.
SONVARO_PACKAGES+=(
    qt6-svg-dev
    desktop-file-utils
    appstream
    mandoc
    man-db
)

# The tests of the session-bus interface start a private bus of their own.
SONVARO_PACKAGES+=(dbus-daemon)

# The web remote: Qt's HTTP server and WebSockets, and libqrencode for the
# QR code of its address (found through pkg-config).
SONVARO_PACKAGES+=(qt6-httpserver-dev qt6-websockets-dev libqrencode-dev pkg-config)

# The X11 startup id a second start passes to the running window goes
# through XCB.
SONVARO_PACKAGES+=(libxcb1-dev)

sonvaro_log()
{
    printf '%s\n' "$*" >&2
}

# True only for a package that is fully installed: a removed package whose
# configuration files remain is still known to dpkg, and dpkg -s reports it
# without failing.
sonvaro_package_installed()
{
    local status
    status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
    [[ $status == *" ok installed" ]]
}

sonvaro_missing_packages()
{
    local package
    for package in "${SONVARO_PACKAGES[@]}"; do
        sonvaro_package_installed "$package" || printf '%s\n' "$package"
    done
}

sonvaro_install_packages()
{
    if ! command -v dpkg-query >/dev/null 2>&1; then
        sonvaro_log "Not a Debian system; not checking packages. The build needs: ${SONVARO_PACKAGES[*]}"
        return 0
    fi

    local missing
    mapfile -t missing < <(sonvaro_missing_packages)
    if ((${#missing[@]} == 0)); then
        return 0
    fi

    local command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    local -a as_root=()
    if ((EUID != 0)); then
        if ! command -v sudo >/dev/null 2>&1; then
            sonvaro_log "Missing packages: ${missing[*]}. Install them as root with: $command"
            return 1
        fi
        as_root=(sudo --)
    fi

    sonvaro_log "Installing missing packages: ${missing[*]}"
    # `env` as the command keeps DEBIAN_FRONTEND across sudo, which resets
    # the environment.
    if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q update ||
        ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get -y -q --no-install-recommends install "${missing[@]}"; then
        sonvaro_log "Installing packages failed. Install them as root with:"
        sonvaro_log "  $command"
        return 1
    fi
}

# A cache written for another checkout or build type is not reused; anything
# else is left to the build step, which re-runs CMake by itself when a
# CMakeLists.txt changed. That keeps a run with nothing changed quick.
sonvaro_needs_configure()
{
    local cache="$SONVARO_BUILD/CMakeCache.txt"
    [[ -f $cache && -f $SONVARO_BUILD/CTestTestfile.cmake ]] || return 0
    grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$SONVARO_ROOT" "$cache" || return 0
    grep -qE "^CMAKE_BUILD_TYPE:[A-Z]+=$SONVARO_BUILD_TYPE\$" "$cache" || return 0
    sonvaro_cache_has_options "$cache" || return 0
    return 1
}

# Extra -DNAME=VALUE options a caller wants in the build (scripts/test turns
# warnings into errors); a cache made without them is configured again.
SONVARO_CMAKE_OPTIONS=()

sonvaro_cache_has_options()
{
    local option name value
    for option in "${SONVARO_CMAKE_OPTIONS[@]}"; do
        option=${option#-D}
        name=${option%%=*}
        value=${option#*=}
        grep -qE "^$name:[A-Z]+=$value\$" "$1" || return 1
    done
}

sonvaro_configure()
{
    sonvaro_needs_configure || return 0
    local cache="$SONVARO_BUILD/CMakeCache.txt"
    # CMake refuses a cache that names another source directory.
    if [[ -f $cache ]] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$SONVARO_ROOT" "$cache"; then
        rm -rf -- "$cache" "$SONVARO_BUILD/CMakeFiles"
    fi
    cmake -S "$SONVARO_ROOT" -B "$SONVARO_BUILD" -DCMAKE_BUILD_TYPE="$SONVARO_BUILD_TYPE" \
        "${SONVARO_CMAKE_OPTIONS[@]}"
}

sonvaro_jobs()
{
    nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2
}

sonvaro_build()
{
    cmake --build "$SONVARO_BUILD" --parallel "$(sonvaro_jobs)"
}

# Each step is checked by hand: callers may run this under `if` or `||`,
# where errexit does not apply inside functions.
sonvaro_setup()
{
    sonvaro_install_packages || return 1
    sonvaro_configure || { sonvaro_log "CMake configuration failed."; return 1; }
    sonvaro_build || { sonvaro_log "Build failed."; return 1; }
}
