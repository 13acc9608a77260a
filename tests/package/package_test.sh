#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks what it holds and
# what lintian says of it:
#   package_test.sh BUILD_DIR SOURCE_DIR
# Exits 77 (skipped) when a packaging tool is missing.
set -euo pipefail
build=$1
source=$2

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog desktop-file-validate lintian man; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is missing (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

fail() {
  echo "$@"
  exit 1
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
  cat "$out/cpack.log"
  exit 1
fi
deb=$(ls "$out"/tavrel_*.deb)
echo "built $(basename "$deb")"

doc=./usr/share/doc/tavrel
contents=$(dpkg-deb --contents "$deb")
expected=(./usr/bin/tavrel ./usr/bin/tavrel-cli
  ./usr/share/applications/tavrel.desktop
  ./usr/share/icons/hicolor/scalable/apps/tavrel.svg
  ./usr/lib/udev/rules.d/70-tavrel.rules
  ./lib/systemd/system/tavrel-dashboard.service
  ./usr/share/man/man1/tavrel.1.gz ./usr/share/man/man1/tavrel-cli.1.gz
  $doc/changelog.gz $doc/copyright
  ./etc/tavrel/tavrel.conf)
for sample in "$source"/samples/sn-folder/*; do
  expected+=("$doc/examples/sn-folder/$(basename "$sample")")
done
for file in "${expected[@]}"; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file" $'\n'"$contents"
done

# Root may edit the configuration, everybody reads it.
grep -q '^-rw-r--r-- root/root .* ./etc/tavrel/tavrel.conf$' <<<"$contents" ||
  fail "/etc/tavrel/tavrel.conf is not 0644 root:root: $(grep tavrel.conf <<<"$contents")"

# Its Debian dependencies were found, and the configuration is a conffile.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libhidapi-hidraw0 libsqlite3-0 libcpp-httplib libjs-chart.js; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/tavrel/tavrel.conf ||
  fail "/etc/tavrel/tavrel.conf is no conffile"

# A synopsis and an extended description below it.
description=$(dpkg-deb --field "$deb" Description)
(($(wc -l <<<"$description") > 2)) || fail "no extended description: $description"

mkdir "$out/root"
dpkg-deb --extract "$deb" "$out/root"
desktop-file-validate "$out/root/usr/share/applications/tavrel.desktop"
grep -q 'TAG+="uaccess"' "$out/root/usr/lib/udev/rules.d/70-tavrel.rules"
# The dashboard's service runs as a user of its own, on a read-only system.
unit="$out/root/lib/systemd/system/tavrel-dashboard.service"
for setting in DynamicUser=yes ProtectSystem=strict NoNewPrivileges=yes ConfigurationDirectory=tavrel; do
  grep -qx "$setting" "$unit" || fail "tavrel-dashboard.service lacks $setting"
done
if command -v systemd-analyze >/dev/null; then
  # The programs are not installed here: what it says of them is expected.
  verdict=$(systemd-analyze verify "$unit" 2>&1 || true)
  others=$(grep -v 'tavrel-cli' <<<"$verdict" || true)
  [[ -z $others ]] || fail "systemd-analyze verify: $verdict"
fi
cmp "$source/config/tavrel.conf" "$out/root/etc/tavrel/tavrel.conf"
for sample in "$source"/samples/sn-folder/*; do
  cmp "$sample" "$out/root/$doc/examples/sn-folder/$(basename "$sample")"
done
"$out/root/usr/bin/tavrel-cli" --version >/dev/null

# The changelog's latest entry is this version.
version=$(dpkg-deb --field "$deb" Version)
logged=$(gzip -dc "$out/root/$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[[ $logged == "$version" ]] || fail "changelog.gz names $logged, the package is $version"

# The manual pages render without a warning, on a UTF-8 terminal and on a
# plain one, and each option's tag stays on its own line.
for locale in C C.UTF-8; do
  for page in tavrel tavrel-cli; do
    rendered=$(MANWIDTH=80 LANG= LC_ALL=$locale man --warnings -l \
      "$out/root/usr/share/man/man1/$page.1.gz" 2>"$out/man.err")
    [[ ! -s $out/man.err ]] || fail "man $page warns ($locale):" $'\n'"$(cat "$out/man.err")"
    echo "$rendered" >"$out/$page.txt"
  done
done
for tag in 'read a0|a2 [-o FILE [--force]]' 'ddm [--watch [--count N]]' \
  'record [--csv] [-o FILE [--force]] [--summary]'; do
  grep -qxF "       $tag" "$out/tavrel-cli.txt" || fail "tavrel-cli(1) breaks the tag \"$tag\""
done
for tag in '--demo [TYPE]' '--screenshot DIR'; do
  grep -qxF "       $tag" "$out/tavrel.txt" || fail "tavrel(1) breaks the tag \"$tag\""
done

# Lintian finds no error and no warning, and the binaries are hardened
# (fortified, bound at start); some informational notes may remain.
status=0
lintian -I --pedantic "$deb" >"$out/lintian.log" 2>&1 || status=$?
cat "$out/lintian.log"
((status == 0)) || fail "lintian failed (exit status $status)"
! grep -qE '^[EW]: ' "$out/lintian.log" || fail "lintian reports errors or warnings"
! grep -q 'hardening-' "$out/lintian.log" || fail "the binaries are not fully hardened"

echo "package test passed"
