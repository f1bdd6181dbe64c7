#!/usr/bin/env bash
# Makes every package with the commands of doc/building.md and checks each as a user
# would: the Debian package installs, runs and removes cleanly and lintian
# finds no error in it; the static binary runs alone; the Windows archive's
# program runs under wine. Prints each package's listing.
#
#   bash packaging/check.sh
#
# Needs dpkg, lintian and, for the Windows archive, mingw-w64 and wine; run
# as root, since it installs the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
sample=$PWD/examples/sample.ppm
expected=$(mktemp)
trap 'rm -f "$expected"' EXIT

echo "== Debian package =="
cmake -S . -B build-deb -DROWJITTER_TESTS=OFF >/dev/null && cmake --build build-deb -j2 >/dev/null && (cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/rowjitter_*_*.deb)
echo "$deb"
dpkg-deb -c "$deb"
lintian --fail-on error "$deb"
dpkg -i "$deb" >/dev/null
/usr/bin/rowjitter -seed 3 6 "$sample" > "$expected"
test -f /usr/share/man/man1/rowjitter.1.gz
/usr/bin/rowjitter -help | tail -1 | grep -qx 'The manual page tells more: man rowjitter'
dpkg -r rowjitter >/dev/null
for file in /usr/bin/rowjitter /usr/share/man/man1/rowjitter.1.gz /usr/share/doc/rowjitter; do
  if [ -e "$file" ]; then echo "left behind after removal: $file"; exit 1; fi
done
echo "installed, ran and removed cleanly; lintian found no error"

echo "== static Linux binary =="
cmake -S . -B build-static -DROWJITTER_STATIC=ON -DROWJITTER_TESTS=OFF >/dev/null && cmake --build build-static -j2 >/dev/null && (cd build-static && cpack -G TGZ >/dev/null)
tarball=$(ls build-static/rowjitter-*-static.tar.gz)
echo "$tarball"
tar tzf "$tarball"
unpacked=$(mktemp -d)
tar xzf "$tarball" -C "$unpacked"
binary=$(ls "$unpacked"/*/bin/rowjitter)
if ldd "$binary" >/dev/null 2>&1; then echo "the binary is not static"; exit 1; fi
"$binary" -seed 3 6 "$sample" | cmp - "$expected"
# Unpacked off the path, it names its manual page by the path.
"$binary" -help | tail -1 | grep -qx "The manual page tells more: man -l $(dirname "$binary")/../share/man/man1/rowjitter.1.gz"
# Its README's install line, run from the unpacked folder into a prefix,
# installs a program that runs, and its manual line names the manual.
readme=$(ls "$unpacked"/*/README)
(cd "$(dirname "$readme")" && HOME=$unpacked/home && mkdir -p "$HOME/.local" &&
  eval "$(grep -m1 'cp -r bin share' README)") || { echo "the static archive's install line failed"; exit 1; }
"$unpacked/home/.local/bin/rowjitter" -seed 3 6 "$sample" | cmp - "$expected"
grep -q 'man -l share/man/man1/rowjitter.1.gz' "$readme" && test -f "$(dirname "$readme")/share/man/man1/rowjitter.1.gz"
rm -rf "$unpacked"
echo "static, and its output is the Debian package's; its README installs it"

echo "== Windows archive =="
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || [ ! -x /usr/lib/wine/wine64 ]; then
  echo "skipped: the mingw-w64 compiler or wine is missing"
  exit 0
fi
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DROWJITTER_TESTS=OFF >/dev/null && cmake --build build-windows -j2 >/dev/null && (cd build-windows && cpack -G ZIP >/dev/null)
archive=$(ls build-windows/rowjitter-*-win64.zip)
echo "$archive"
unzip -l "$archive"
unpacked=$(mktemp -d)
(cd "$unpacked" && unzip -q "$OLDPWD/$archive")
export WINEPREFIX=$unpacked/wine WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
# wine's first start makes its folder; a program run during it may fail.
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
# The archive tells Windows users what they need, in lines that Notepad shows.
readme=$(ls "$unpacked"/*/README.txt)
grep -q 'Windows PowerShell 5.1' "$readme" || { echo "README.txt says nothing of PowerShell 5.1"; exit 1; }
if grep -qv $'\r$' "$readme"; then echo "README.txt has lines without CRLF"; exit 1; fi
if ls "$unpacked"/*/README.md >/dev/null 2>&1; then echo "the archive carries the Linux README"; exit 1; fi
/usr/lib/wine/wine64 "$(ls "$unpacked"/*/rowjitter.exe)" -version 2>/dev/null
/usr/lib/wine/wine64 "$(ls "$unpacked"/*/rowjitter.exe)" -help 2>/dev/null | tail -1
for server in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  if [ -x "$server" ]; then "$server" -k 2>/dev/null || true; break; fi
done
rm -rf "$unpacked"
echo "the program in the archive runs"
