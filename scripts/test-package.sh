#!/usr/bin/env bash
# Installs the built Debian package with dpkg, runs zok from PATH as an ordinary user,
# and removes the package again, checking that nothing of it is left. Run as root.
set -euo pipefail
dir=${1:?usage: test-package.sh <package build directory>}
[ "$(id -u)" -eq 0 ] || { echo "test-package: run as root (dpkg -i needs it)" >&2; exit 1; }
deb=$(ls -t "$dir"/zok_*.deb | head -n 1)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,/Description:/p'

if dpkg-query -W zok >/dev/null 2>&1; then
  echo "test-package: a zok package is installed already; remove it first" >&2
  exit 1
fi
dpkg -i "$deb"
trap 'dpkg -r zok >/dev/null 2>&1 || true' EXIT

fail() { echo "test-package: $*" >&2; exit 1; }
[ "$(command -v zok)" = /usr/bin/zok ] || fail "zok is not on PATH as /usr/bin/zok"
zok --version | grep -q '^ZOK ' || fail "zok --version printed no version line"
[ -f /usr/share/man/man1/zok.1.gz ] || [ -f /usr/share/man/man1/zok.1 ] || fail "no man page"

# An ordinary user in a scratch home: add, list, extract; the log lands in ~/.config/zok.
scratch=$(mktemp -d)
chmod 755 "$scratch"
home="$scratch/home"
mkdir -p "$home/work"
echo "hello from the package test" > "$home/work/HELLO.TXT"
chown -R nobody:nogroup "$home"
as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups env -i HOME="$home" PATH=/usr/bin:/bin "$@"; }
(cd "$home/work" && as_user zok a -y test HELLO.TXT >/dev/null) || fail "add failed"
(cd "$home/work" && as_user zok l test | grep -q HELLO.TXT) || fail "list does not show the file"
mkdir "$home/work/out" && chown nobody:nogroup "$home/work/out"
(cd "$home/work" && as_user zok x -y test out/ >/dev/null) || fail "extract failed"
cmp -s "$home/work/HELLO.TXT" "$home/work/out/HELLO.TXT" || fail "extracted file differs"
rm -rf "$scratch"

dpkg -r zok
trap - EXIT
[ ! -e /usr/bin/zok ] || fail "/usr/bin/zok is still there after dpkg -r"
[ ! -e /usr/share/doc/zok ] || [ -z "$(ls -A /usr/share/doc/zok)" ] || fail "documentation left behind"
echo "test-package: installed, ran from PATH and removed cleanly"
