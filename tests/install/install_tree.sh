#!/bin/bash
# install_tree.sh BUILD UNINSTALL_SCRIPT ICON_FILES APP_ID VERSION - installs
# the built toy into a DESTDIR as `make install` does and checks it: exactly
# the expected files under the prefix, the desktop entry and the AppStream
# metadata passing their validators and naming each other, the icons as the
# drawing code draws them; then the uninstall script takes every file away.
set -u

build=$1 uninstall=$2 icon_files=$3 id=$4 version=$5
prefix=/usr/local
work=$(mktemp -d /tmp/brisomel_install.XXXXXX)
root=$work/root
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is missing; make test installs it (scripts/install-deps test)"; exit 1; }
done

# The component holds every install rule; installing it alone keeps the
# manifest of a real `make install` (install_manifest.txt) untouched.
if ! DESTDIR=$root cmake --install "$build" --component brisomel --prefix "$prefix" >"$work/log" 2>&1; then
  cat "$work/log"
  echo "FAIL: cmake --install"
  exit 1
fi

expected="$prefix/bin/brisomel
$prefix/share/applications/$id.desktop
$prefix/share/doc/brisomel/changelog.gz
$prefix/share/doc/brisomel/copyright
$prefix/share/man/man1/brisomel.1.gz"
for size in 16 32 48 64 128 256; do
  expected+=$'\n'"$prefix/share/icons/hicolor/${size}x$size/apps/$id.png"
done
expected+=$'\n'"$prefix/share/metainfo/$id.metainfo.xml"
installed=$(cd "$root" && find . ! -type d | sed 's/^\.//' | LC_ALL=C sort)
expected=$(LC_ALL=C sort <<<"$expected")
[ "$installed" = "$expected" ] ||
  fail "installed files differ from the expected ones:"$'\n'"$(diff <(echo "$expected") <(echo "$installed"))"
[ -x "$root$prefix/bin/brisomel" ] || fail "bin/brisomel is not executable"

desktop=$root$prefix/share/applications/$id.desktop
metainfo=$root$prefix/share/metainfo/$id.metainfo.xml

# desktop-file-validate prints every error and warning; silence is a pass.
out=$(desktop-file-validate "$desktop" 2>&1)
echo "desktop-file-validate: ${out:-(no output)}"
[ -z "$out" ] || fail "desktop-file-validate reports problems"

# The metainfo alone, then the tree as a catalogue sees it (the launchable
# desktop entry and the icons next to it).
for args in "validate --no-net $metainfo" "validate-tree --no-net $root$prefix"; do
  # shellcheck disable=SC2086
  out=$(appstreamcli $args 2>&1)
  status=$?
  echo "appstreamcli ${args%% *}: $out"
  [ $status -eq 0 ] || fail "appstreamcli ${args%% *} exits with $status"
  ! grep -qE '^(E|W):' <<<"$out" || fail "appstreamcli ${args%% *} reports errors or warnings"
done

# The names the desktop joins the window, the menu entry and the icon by.
for line in "Exec=brisomel" "Icon=$id" "StartupWMClass=$id" "Terminal=false" "Name=Brisomel"; do
  grep -qx "$line" "$desktop" || fail "$id.desktop lacks the line $line"
done
grep -q '^Comment\[ja\]=' "$desktop" || fail "$id.desktop has no Japanese Comment"
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
zcat "$root$prefix/share/doc/brisomel/changelog.gz" | head -n1 | grep -q "^brisomel ($version) " ||
  fail "the changelog's latest entry is not version $version"

"$icon_files" "$root$prefix/share/icons/hicolor" "$id" || fail "installed icons differ from the drawing"

out=$(DESTDIR=$root cmake -DMANIFEST="$build/install_manifest_brisomel.txt" -P "$uninstall" 2>&1) ||
  fail "uninstall: $out"
left=$(cd "$root" && find . ! -type d)
[ -z "$left" ] || fail "uninstall left files behind: $left"
[ ! -e "$root$prefix/share/doc/brisomel" ] || fail "uninstall left share/doc/brisomel"

[ $failures -eq 0 ] && echo "PASS"
exit $((failures > 0))
