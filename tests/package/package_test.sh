#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks what it holds:
#   package_test.sh BUILD_DIR SOURCE_DIR
# Exits 77 (skipped) when a packaging tool is missing.
set -euo pipefail
build=$1
source=$2

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is missing (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
  cat "$out/cpack.log"
  exit 1
fi
deb=$(ls "$out"/tavrel_*.deb)
echo "built $(basename "$deb")"

contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/tavrel ./usr/bin/tavrel-cli \
  ./usr/share/applications/tavrel.desktop \
  ./usr/share/icons/hicolor/scalable/apps/tavrel.svg \
  ./usr/lib/udev/rules.d/70-tavrel.rules \
  ./usr/share/man/man1/tavrel-cli.1.gz \
  ./etc/tavrel/tavrel.conf; do
  if ! grep -q " $file\$" <<<"$contents"; then
    echo "the package lacks $file"
    echo "$contents"
    exit 1
  fi
done

# Its Debian dependencies were found, and the configuration is a conffile.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libhidapi-hidraw0 libsqlite3-0; do
  if ! grep -q "$library" <<<"$depends"; then
    echo "Depends lacks $library: $depends"
    exit 1
  fi
done
if ! dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/tavrel/tavrel.conf; then
  echo "/etc/tavrel/tavrel.conf is no conffile"
  exit 1
fi

mkdir "$out/root"
dpkg-deb --extract "$deb" "$out/root"
desktop-file-validate "$out/root/usr/share/applications/tavrel.desktop"
grep -q 'TAG+="uaccess"' "$out/root/usr/lib/udev/rules.d/70-tavrel.rules"
cmp "$source/config/tavrel.conf" "$out/root/etc/tavrel/tavrel.conf"
"$out/root/usr/bin/tavrel-cli" --version >/dev/null

echo "package test passed"
