#!/usr/bin/env bash
# What `cmake --install` puts in place, checked in a temporary DESTDIR:
#   install_check.sh BUILD_DIR VERSION WITH_WINDOW(ON/OFF)
# every file a desktop needs is there, the desktop entry and AppStream metadata validate, the
# manual pages format without a warning, and the metadata's newest release and the manual pages
# name the project's version. The validators come from desktop-file-utils and appstream;
# without them the test reports itself skipped (status 77) after the checks it could make.
set -euo pipefail
build=$1 version=$2 window=$3
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$dest" cmake --install "$build" --prefix /usr > /dev/null
root=$dest/usr
id=org.orrery.Orrery
expected=(bin/orrery-scan share/applications/$id.desktop share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/$id.svg share/man/man1/orrery.1.gz
  share/man/man1/orrery-scan.1.gz)
for size in 16 24 32 48 64 128 256 512; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
[ "$window" = ON ] && expected+=(bin/orrery)
for f in "${expected[@]}"; do [ -s "$root/$f" ] || fail "not installed: $f"; done
for f in bin/orrery bin/orrery-scan; do
  [ -e "$root/$f" ] && { [ -x "$root/$f" ] || fail "not executable: $f"; }
done
# Each PNG is the size its folder names.
for size in 16 24 32 48 64 128 256 512; do
  png=$root/share/icons/hicolor/${size}x${size}/apps/$id.png
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4, $7*256+$8}')
  [ "$w $h" = "$size $size" ] || fail "$png is ${w}x$h"
done

entry=$root/share/applications/$id.desktop
grep -qx 'MimeType=inode/directory;' "$entry" || fail "the desktop entry does not take folders"
grep -qE '^Exec=orrery %[fFuU]$' "$entry" || fail "the Exec line passes no folder"
newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$root/share/metainfo/$id.metainfo.xml" | head -n 1)
[ "$newest" = "$version" ] || fail "metainfo's newest release is '$newest', the project is $version"

for page in orrery.1 orrery-scan.1; do
  zcat "$root/share/man/man1/$page.gz" | grep -q "^\.TH .* \"Orrery $version\"" ||
    fail "$page does not name version $version"
  warnings=$(zcat "$root/share/man/man1/$page.gz" | groff -man -ww -z 2>&1) || fail "$page: $warnings"
  [ -z "$warnings" ] || fail "$page: $warnings"
done

skipped=0
if command -v desktop-file-validate > /dev/null; then
  out=$(desktop-file-validate "$entry") || fail "$out"
  # Hints are advice; errors and warnings fail.
  if printf '%s\n' "$out" | grep -E ': (error|warning):'; then fail "desktop entry"; fi
else
  echo "desktop-file-validate not installed (package desktop-file-utils)"
  skipped=1
fi
if command -v appstreamcli > /dev/null; then
  appstreamcli validate-tree --no-net "$dest" || fail "appstreamcli validate-tree"
else
  echo "appstreamcli not installed (package appstream)"
  skipped=1
fi
[ $skipped = 0 ] || exit 77
echo "installed tree checked"
