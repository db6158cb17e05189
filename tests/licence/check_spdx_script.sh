#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Licensed under the GNU General Public License, version 3 or later; see LICENSE.
# Runs scripts/lib/spdx-headers on a copy of the checkout and checks what it
# did: each file it changed gained the header alone, in the place its kind
# allows (after a "#!" line or an XML declaration), and keeps its mode; the
# files it must not touch are as they were; XML stays well-formed; a second
# run changes nothing; --check passes on the result and names a file that
# lost its header or a new file of no known kind; and licensecheck finds
# GPL-3.0-or-later on every file that carries the header.
#
#   check_spdx_script.sh SOURCE_DIR
set -euo pipefail

source_dir=$(cd -- "$1" && pwd -P)
kSkip=77

need()
{
    command -v "$1" >/dev/null 2>&1 && return 0
    printf 'SKIP: %s is missing; install the Debian package %s (scripts/test does)\n' "$1" "$2"
    exit "$kSkip"
}
need licensecheck licensecheck
need xmllint libxml2-utils

failures=0
fail()
{
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/sonvaro-spdx.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# The checkout as it is, uncommitted files included, without .git or builds.
copy_checkout()
{
    mkdir -p "$2"
    if git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$1" ls-files -z --cached --others --exclude-standard
    else
        (cd -- "$1" && find . \( -name .git -o -name build -o -name 'build-*' \) -prune -o \
            -type f -printf '%P\0')
    fi | (
        cd -- "$1"
        # A file deleted but not yet from the index is not copied.
        while IFS= read -r -d '' path; do
            [[ -f $path ]] && printf '%s\0' "$path"
        done | tar -c --null --no-recursion -T -
    ) | tar -x -C "$2"
}
copy_checkout "$source_dir" "$work/before"
cp -a "$work/before" "$work/tree"
tree=$work/tree

# The copy's own script on its own checkout, as it is run: it is one of the
# files it changes.
out=$(bash "$tree/scripts/lib/spdx-headers" 2>&1) || fail "spdx-headers failed on a copy of the checkout: $out"

mapfile -t changed < <(cd "$work" && diff -rq before tree | sed -n 's|^Files before/\(.*\) and tree/.* differ$|\1|p')
if diff -rq "$work/before" "$work/tree" | grep -v '^Files .* differ$'; then
    fail "spdx-headers added or removed files (above)"
fi

for path in "${changed[@]}"; do
    before=$work/before/$path
    after=$tree/$path
    # One hunk of added lines, at the top or below the first line.
    hunks=$(diff "$before" "$after" | grep -E '^[0-9]' || true)
    if ! [[ $hunks =~ ^[01]a[0-9]+(,[0-9]+)?$ ]]; then
        fail "$path changed by more than a header at its top: $hunks"
        continue
    fi
    grep -q 'SPDX-License-Identifier: ' <(diff "$before" "$after") ||
        fail "$path gained lines that are no SPDX header"
    [[ $(stat -c %a "$before") == "$(stat -c %a "$after")" ]] || fail "$path changed its mode"
    first=$(head -n 1 "$before")
    if [[ $first == '#!'* || $first == '<?xml'* ]]; then
        [[ $(head -n 1 "$after") == "$first" ]] || fail "$path no longer starts with its '$first'"
    fi
done

# What stays byte for byte as it is.
while IFS= read -r -d '' path; do
    cmp -s "$work/before/$path" "$tree/$path" || fail "spdx-headers changed $path"
done < <(cd "$work/before" && find . -type f \( -path ./LICENSE -o -path ./data/copyright \
    -o -path ./data/changelog -o -path './fuzz/corpus/*' -o -name '*.png' -o -name '*.json' \) \
    -printf '%P\0')

while IFS= read -r -d '' path; do
    xmllint --noout --nonet "$tree/$path" 2>/dev/null || fail "$path is no longer well-formed XML"
done < <(cd "$tree" && find . -type f \( -name '*.ui' -o -name '*.xml' -o -name '*.xml.in' \
    -o -name '*.svg' \) -printf '%P\0')

cp -a "$tree" "$work/again"
out=$(bash "$work/again/scripts/lib/spdx-headers" 2>&1) || fail "a second run failed: $out"
diff -rq "$tree" "$work/again" >&2 || fail "a second run changed the files above"

out=$(bash "$tree/scripts/lib/spdx-headers" --check 2>&1) || fail "--check fails on the headed copy: $out"

# A file that loses its header, and a new file of a kind nobody gave a
# comment form, are named.
victim=protocol/command.cpp
grep -v 'SPDX-License-Identifier\|Licensed under the GNU' "$tree/$victim" >"$work/stripped"
cat "$work/stripped" >"$tree/$victim"
printf 'notes\n' >"$tree/protocol/notes.unknownkind"
status=0
out=$(bash "$tree/scripts/lib/spdx-headers" --check "$tree" 2>&1) || status=$?
((status == 1)) || fail "--check ended with $status on a file without its header"
grep -qxF "  $victim" <<<"$out" || fail "--check did not name $victim: $out"
grep -qxF "  protocol/notes.unknownkind" <<<"$out" || fail "--check did not name a file of no known kind: $out"
cmp -s "$work/stripped" "$tree/$victim" || fail "--check changed $victim"

# licensecheck, on the headed tree again.
rm -rf -- "$tree"
cp -a "$work/again" "$tree"
# One run over the tree: licensecheck takes a second to start.
declare -A found
while IFS= read -r line; do
    path=${line%%: *}
    path=${path#./}
    verdict=${line#*: }
    found[$path]=${verdict#\*No copyright\* }
done < <(cd "$tree" && licensecheck --shortname-scheme=spdx -r .)
while IFS= read -r -d '' path; do
    head -n 10 "$tree/$path" | grep -q 'SPDX-License-Identifier: ' || continue
    wanted=GPL-3.0-or-later
    [[ $path == *.metainfo.xml* ]] && wanted=FSFAP
    [[ ${found[$path]-} == "$wanted" ]] ||
        fail "licensecheck finds '${found[$path]-nothing}' in $path, not $wanted"
done < <(cd "$tree" && find . -type f -printf '%P\0')

# One source of each kind, in the comment form of its kind.
while IFS='|' read -r path line; do
    grep -qxF "$line" <(head -n 3 "$tree/$path") || fail "$path lacks the line '$line'"
done <<'EOF'
protocol/command.cpp|// SPDX-License-Identifier: GPL-3.0-or-later
app_info.h.in|// SPDX-License-Identifier: GPL-3.0-or-later
CMakeLists.txt|# SPDX-License-Identifier: GPL-3.0-or-later
packaging.cmake|# SPDX-License-Identifier: GPL-3.0-or-later
scripts/test|# SPDX-License-Identifier: GPL-3.0-or-later
data/org.sonvaro.panel.desktop|# SPDX-License-Identifier: GPL-3.0-or-later
ui/Unit1.ui|<!-- SPDX-License-Identifier: GPL-3.0-or-later
data/org.sonvaro.panel.metainfo.xml.in|<!-- SPDX-License-Identifier: FSFAP
data/man/sonvaro.1.in|.\" SPDX-License-Identifier: GPL-3.0-or-later
README.md|<!-- SPDX-License-Identifier: GPL-3.0-or-later
EOF

if ((failures > 0)); then
    printf '%d SPDX header check(s) failed\n' "$failures" >&2
    exit 1
fi
printf 'spdx-headers: %d files changed on the copy; all checks passed\n' "${#changed[@]}"
