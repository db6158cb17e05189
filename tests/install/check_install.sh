#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Licensed under the GNU General Public License, version 3 or later; see LICENSE.
# Installs the build into a temporary DESTDIR and checks what a desktop and a
# packager look at: the files are where GNUInstallDirs puts them, the desktop
# entry and the AppStream metainfo validate, the manual pages render without
# warnings, and the installed programs run without a display.
#
#   check_install.sh BUILD_DIR APP_ID VERSION
set -euo pipefail

build=$1
app_id=$2
version=$3

failures=0
fail()
{
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}

need()
{
    command -v "$1" >/dev/null 2>&1 && return 0
    printf 'FAIL: %s is missing; install the Debian package %s (scripts/test does)\n' "$1" "$2" >&2
    exit 1
}
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need mandoc mandoc
need man man-db
need script bsdutils

dest=$(mktemp -d "${TMPDIR:-/tmp}/sonvaro-install.XXXXXX")
trap 'rm -rf -- "$dest"' EXIT

DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
root=$dest/usr

expected=(
    bin/sonvaro
    bin/sonvaro-sim
    "share/applications/$app_id.desktop"
    "share/metainfo/$app_id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$app_id.svg"
    share/man/man1/sonvaro.1.gz
    share/man/man1/sonvaro-sim.1.gz
    bin/sonvaro-ctl
    share/man/man1/sonvaro-ctl.1.gz
    "share/dbus-1/interfaces/$app_id.xml"
    share/bash-completion/completions/sonvaro
    share/bash-completion/completions/sonvaro-ctl
    share/doc/sonvaro/copyright
    share/doc/sonvaro/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for file in "${expected[@]}"; do
    [[ -f $root/$file ]] || fail "not installed: /usr/$file"
done
for program in sonvaro sonvaro-sim sonvaro-ctl; do
    [[ -x $root/bin/$program ]] || fail "/usr/bin/$program is not executable"
done
# Nothing the tests or developer tools build may end up installed.
mapfile -t installed < <(cd "$dest" && find . -type f -printf '%P\n' | sort)
if ((${#installed[@]} != ${#expected[@]})); then
    fail "installed files differ from the expected ones: ${installed[*]}"
fi

desktop=$root/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
appstreamcli validate --no-net "$root/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
    fail "appstreamcli validate: $(appstreamcli validate --no-net "$root/share/metainfo/$app_id.metainfo.xml" 2>&1)"
grep -qxF "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
    "$root/share/metainfo/$app_id.metainfo.xml" || fail "the metainfo does not launch $app_id.desktop"
# The entry's own command and each of its actions'.
mapfile -t exec_programs < <(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
((${#exec_programs[@]} > 0)) || fail "the desktop entry has no Exec line"
for exec_program in "${exec_programs[@]}"; do
    [[ -x $root/bin/$exec_program ]] || fail "the desktop entry runs $exec_program, which is not installed"
done
grep -qxF "Exec=sonvaro --xdg-settings --choose-device" "$desktop" ||
    fail "the desktop entry offers no action that chooses the serial device"

for page in "$root"/share/man/man1/*.1.gz; do
    lint=$(mandoc -Tlint -W warning "$page" 2>&1) || fail "mandoc: $lint"
    # man prints groff's warnings on stderr and still succeeds.
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
    [[ -z $warnings ]] || fail "man --warnings $page: $warnings"
done

# The installed programs, without any display.
version_out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/sonvaro" --version) ||
    fail "installed sonvaro --version failed"
[[ $version_out == "sonvaro $version" ]] || fail "installed sonvaro --version printed '$version_out'"
sim_out=$("$root/bin/sonvaro-sim" --version) || fail "installed sonvaro-sim --version failed"
[[ $sim_out == "sonvaro-sim $version" ]] || fail "installed sonvaro-sim --version printed '$sim_out'"
ctl_out=$("$root/bin/sonvaro-ctl" --version) || fail "installed sonvaro-ctl --version failed"
[[ $ctl_out == "sonvaro-ctl $version" ]] || fail "installed sonvaro-ctl --version printed '$ctl_out'"
# Without any session bus it says so and fails, rather than hanging.
status=0
ctl_err=$(env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY XDG_RUNTIME_DIR="$dest" \
    timeout 10 "$root/bin/sonvaro-ctl" 2>&1 >/dev/null) || status=$?
((status == 1)) || fail "installed sonvaro-ctl without a bus ended with $status"
[[ $ctl_err == "sonvaro-ctl: no session bus ("* ]] || fail "installed sonvaro-ctl without a bus said '$ctl_err'"

# The interface file names the interface the panel serves, and is the
# document D-Bus tools read.
interface=$root/share/dbus-1/interfaces/$app_id.xml
grep -qF "<interface name=\"$app_id\">" "$interface" || fail "$interface does not describe $app_id"
if command -v python3 >/dev/null 2>&1; then
    python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$interface" ||
        fail "$interface is not well-formed XML"
fi
# The completion loads in a plain bash and completes the control words.
completion=$root/share/bash-completion/completions/sonvaro-ctl
words=$(bash -c 'source "$1"; COMP_WORDS=(sonvaro-ctl lo); COMP_CWORD=1; _sonvaro_ctl; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion") || fail "bash cannot load $completion"
[[ $words == loudness ]] || fail "the completion of 'sonvaro-ctl lo' is '$words'"
# A preset's name comes from the running panel's list, spaces and all.
words=$(bash -c 'source "$1"; sonvaro-ctl() { printf "%s\n" "Late night" Music; }
    COMP_WORDS=(sonvaro-ctl preset load La); COMP_CWORD=3; _sonvaro_ctl; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion") || fail "bash cannot load $completion"
[[ $words == 'Late\ night' ]] || fail "the completion of 'sonvaro-ctl preset load La' is '$words'"

# A device's folder completes as a user meets it, in an interactive bash on a
# terminal (script gives it one): Tab after /dev/ser gives /dev/serial/ with
# no space, so the next Tab goes on into by-id/. The typed X lands right
# after what Tab put there.
devices=$dest/devices
mkdir -p "$devices/serial/by-id"
: >"$devices/serial/by-id/usb-Sonvaro_Adapter-if00-port0"
for typed in "sonvaro-ctl --device" "sonvaro --com1" "sonvaro --com2"; do
    program=${typed%% *}
    line=$(printf 'source %s\n%s %s/ser\tX\nexit 0\n' \
        "$root/share/bash-completion/completions/$program" "$typed" "$devices" |
        script -qec 'bash --norc --noprofile -i' /dev/null | tr -d '\r')
    [[ $line == *"$typed $devices/serial/X"* ]] ||
        fail "Tab after '$typed $devices/ser' does not give '$devices/serial/': $line"
done

if ((failures > 0)); then
    printf '%d install check(s) failed\n' "$failures" >&2
    exit 1
fi
printf 'install checks passed: %d files in DESTDIR\n' "${#installed[@]}"
