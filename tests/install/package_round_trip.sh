#!/bin/bash
# package_round_trip.sh BUILD INSTALLED_WINDOW APP_ID VERSION - the Debian
# package as a second machine gets it: built with CPack from this build tree,
# checked by lintian, installed with apt-get for real, the installed
# /usr/bin/brisomel started from a fresh directory under Xvfb and closed (see
# installed_window.cpp), then purged, leaving none of its files.
#
# Needs root (exit 77, a skip, otherwise). Whatever fails, the package is
# purged again on the way out. It does not touch a brisomel already on the
# machine: it skips instead.
set -u

build=$1 window_check=$2 id=$3 version=$4
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing the package on this machine needs root (CI runs make test as root)"
  exit 77
fi
if dpkg-query -W -f='${db:Status-Abbrev}' brisomel 2>/dev/null | grep -q '^.[^n]' ||
   [ -e /usr/bin/brisomel ]; then
  echo "SKIP: brisomel is already on this machine; the round trip would replace and remove it."
  echo "      Remove it first (apt-get purge brisomel) to run this test."
  exit 77
fi
for tool in cpack lintian dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is missing; make test installs it (scripts/install-deps test)"; exit 1; }
done

work=$(mktemp -d /tmp/brisomel_package.XXXXXX)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
apt_quiet() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; return 1; }
}
cleanup() {
  if dpkg-query -W -f='${db:Status-Abbrev}' brisomel 2>/dev/null | grep -q '^.[^n]'; then
    dpkg --purge brisomel >/dev/null 2>&1 || echo "WARNING: could not purge brisomel; run: dpkg --purge brisomel"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

deb=$work/brisomel_${version}_amd64.deb
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || [ ! -f "$deb" ]; then
  cat "$work/cpack.log"
  echo "FAIL: cpack did not make $(basename "$deb")"
  exit 1
fi
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
for needed in fonts-ipafont-gothic libdecor-0-plugin-1-cairo libdecor-0-0 libwayland-cursor0 libsdl2-2.0-0 libfreetype6 libfontconfig1 libpng16-16 libjpeg62-turbo libsystemd0; do
  dpkg-deb -f "$deb" Depends | grep -qE "(^|, )$needed( |,|$)" || fail "Depends lacks $needed"
done

out=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges')
echo "lintian: ${out:-(no output)}"
! grep -q '^E:' <<<"$out" || fail "lintian reports errors"

# Every file (not directory) the package holds, as installed paths.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }' >"$work/files"
grep -qx /usr/bin/brisomel "$work/files" || fail "the package does not hold /usr/bin/brisomel"

if ! apt_quiet install --no-install-recommends "$deb"; then
  echo "FAIL: apt-get install $deb"
  exit 1
fi
dpkg-query -W -f='${db:Status-Abbrev}' brisomel | grep -q '^ii' || fail "brisomel is not installed"
while read -r f; do [ -e "$f" ] || fail "installed package lacks $f"; done <"$work/files"

"$window_check" /usr/bin/brisomel "/usr/share/applications/$id.desktop" \
  "/usr/share/icons/hicolor/32x32/apps/$id.png" || fail "the installed toy under Xvfb"

apt_quiet purge brisomel || fail "apt-get purge brisomel"
dpkg-query -W -f='${db:Status-Abbrev}' brisomel 2>/dev/null | grep -q '^.[^n]' &&
  fail "dpkg still holds something of brisomel after the purge"
while read -r f; do [ ! -e "$f" ] || fail "$f is left after the purge"; done <"$work/files"
[ ! -e /usr/share/doc/brisomel ] || fail "/usr/share/doc/brisomel is left after the purge"

[ $failures -eq 0 ] && echo "PASS"
exit $((failures > 0))
