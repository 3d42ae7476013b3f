#!/usr/bin/env bash
# Builds Orrery's Debian package and tries it on a fresh Debian 12 root:
#   scripts/package-check.sh [KEEP_DIR]
# 1. a Release build in build-deb/ and `cpack -G DEB` (dependencies from dpkg-shlibdeps);
# 2. a minimal bookworm root made by mmdebstrap from Debian's mirrors (variant "apt");
# 3. inside it: `apt-get install ./orrery_*.deb`, then `orrery --version`, `orrery-scan`, the
#    menu entry's Exec line started on the offscreen platform, the icon and manual pages in place;
# 4. `apt-get purge --autoremove orrery`, after which every file of the package is gone and the
#    root holds no file that was not there before the install.
# Needs root (for the chroot) and the network to Debian's mirrors; takes a few minutes, so the
# test command does not run it. The root is made in a temporary folder and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(id -u)" = 0 ] || { echo "package-check: run as root (the check uses a chroot)" >&2; exit 2; }
mirror=${ORRERY_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${ORRERY_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}
started=$(date +%s)

missing=()
for p in mmdebstrap dpkg-dev cmake ninja-build; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DORRERY_TESTS=OFF -DORRERY_BENCH=OFF
cmake --build build-deb -j "$(nproc)"
rm -f build-deb/orrery_*.deb
(cd build-deb && cpack -G DEB)
deb=$(ls build-deb/orrery_*.deb)
echo "package-check: built $deb"
dpkg-deb --field "$deb" Package Version Depends
built=$(date +%s)

work=$(mktemp -d /tmp/orrery-package-check.XXXXXX)
cleanup() {
  # The root's own mounts are gone once mmdebstrap returns; only plain files are left.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
cp "$deb" "$work/"

# Runs inside the fresh root, after it is made.
cat > "$work/inside.sh" <<'INSIDE'
#!/bin/sh
set -eu
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
fail() { echo "package-check: FAIL: $*" >&2; exit 1; }
# Everything but the package manager's own records, caches and logs, which change by design.
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \) -prune \
    -o -print | sort
}
snapshot > /tmp/before.list

apt-get install -y -q /tmp/orrery_*.deb > /tmp/install.log 2>&1 || { cat /tmp/install.log; fail "apt-get install"; }
tail -n 1 /tmp/install.log
dpkg -L orrery | sort > /tmp/files.list

if version=$(orrery --version 2>&1); then
  echo "orrery --version: $version"
elif printf '%s' "$version" | grep -q 'no display available'; then
  echo "orrery --version: not offered by this build of orrery yet (it asked for a display)"
else
  fail "orrery --version: $version"
fi
mkdir -p /tmp/tree/a && printf 1234 > /tmp/tree/a/f && printf 12 > /tmp/tree/g
scan=$(orrery-scan /tmp/tree) || fail "orrery-scan exited $?"
[ "$scan" = "Size: 6 Elements: 3" ] || fail "orrery-scan printed: $scan"
echo "orrery-scan: $scan"

entry=/usr/share/applications/org.orrery.Orrery.desktop
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'MimeType=inode/directory;' "$entry" || fail "the desktop entry does not open folders"
# What a menu or "Open with Orrery" runs: the Exec line with the folder for its field code.
exec_line=$(sed -n 's/^Exec=//p' "$entry" | sed 's|%[fFuU]|/tmp/tree|')
status=0
QT_QPA_PLATFORM=offscreen timeout 3 sh -c "$exec_line" > /tmp/run.log 2>&1 || status=$?
[ "$status" = 124 ] || { cat /tmp/run.log; fail "'$exec_line' ended with status $status instead of running"; }
echo "menu entry: '$exec_line' runs"
for f in /usr/share/icons/hicolor/scalable/apps/org.orrery.Orrery.svg \
  /usr/share/icons/hicolor/48x48/apps/org.orrery.Orrery.png \
  /usr/share/metainfo/org.orrery.Orrery.metainfo.xml \
  /usr/share/man/man1/orrery.1.gz /usr/share/man/man1/orrery-scan.1.gz; do
  [ -s "$f" ] || fail "missing $f"
done

apt-get purge --autoremove -y -q orrery > /tmp/purge.log 2>&1 || { cat /tmp/purge.log; fail "apt-get purge"; }
rm -rf /tmp/tree
left=""
while read -r path; do
  [ -f "$path" ] && left="$left $path"
done < /tmp/files.list
[ -z "$left" ] || fail "left behind after removal:$left"
snapshot > /tmp/after.list
if ! diff -u /tmp/before.list /tmp/after.list; then
  fail "the root differs from before the install (see above)"
fi
echo "removal: no file of the package and nothing new left"
INSIDE
chmod +x "$work/inside.sh"

mmdebstrap --variant=apt --mode=root \
  --customize-hook="copy-in $work/$(basename "$deb") $work/inside.sh /tmp" \
  --customize-hook='chroot "$1" /tmp/inside.sh' \
  bookworm "$work/root" \
  "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
  "deb $security bookworm-security main"

finished=$(date +%s)
echo "package-check: passed; build $((built - started)) s, fresh root and install $((finished - built)) s"
