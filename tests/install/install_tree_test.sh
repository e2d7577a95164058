#!/usr/bin/env bash
# cmake --install into scratch DESTDIRs. Under /usr: the installed tree, file by file; the
# desktop entry and the metainfo validate; the installed program answers --version; the
# manual page renders without a warning and tells the ports, the settings file and the
# exit status; the list of installed files removes every one. Under prefixes of one's own
# the program goes to bin/ and the desktop entry starts it there.
source "$(dirname "$0")/lib.sh"
need desktop-file-validate appstreamcli man file convert compare

manifest="$BUILD/install_manifest_Unspecified.txt"
real_manifest() { cksum "$BUILD/install_manifest.txt" 2>/dev/null || echo none; }
real_before=$(real_manifest)

# Installs the build into $1 (the DESTDIR) for prefix $2, as the Debian package's files.
install_into() {
  DESTDIR=$1 "$CMAKE" --install "$BUILD" --prefix "$2" --component Unspecified >"$TMP/install.log" 2>&1 ||
    { cat "$TMP/install.log"; fail "cmake --install --prefix $2 failed"; }
}

# --- under /usr
root="$TMP/root"
install_into "$root" /usr
metainfo=$(cd "$root" && ls usr/share/metainfo/*.metainfo.xml)
expected=$(
  {
    echo usr/games/quarbo
    echo usr/share/applications/quarbo.desktop
    for s in $ICON_SIZES; do echo "usr/share/icons/hicolor/${s}x${s}/apps/quarbo.png"; done
    echo "$metainfo"
    echo usr/share/man/man6/quarbo.6.gz
    echo usr/share/doc/quarbo/copyright
    echo usr/share/doc/quarbo/changelog.gz
  } | sort
)
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "installed tree differs:
$(diff <(echo "$expected") <(echo "$actual"))"
echo "ok: the tree under /usr"

file -b "$root/usr/games/quarbo" | grep -q "ELF 64-bit .* executable" || fail "the program is $(file -b "$root/usr/games/quarbo")"
[ -x "$root/usr/games/quarbo" ] || fail "the program is not executable"
# Installed as the README says, without --strip, the program has no debugging information.
[[ "$(file -b "$root/usr/games/quarbo")" == *", stripped"* ]] || fail "the installed program is not stripped: $(file -b "$root/usr/games/quarbo")"
[[ "$(file -b "$BUILD/quarbo")" == *"not stripped"* ]] || fail "the build's own program lost its debugging information"
echo "ok: the installed program is stripped ($(stat -c %s "$root/usr/games/quarbo") bytes, the build's $(stat -c %s "$BUILD/quarbo"))"

desktop="$root/usr/share/applications/quarbo.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects quarbo.desktop"
[ "$(desktop_value "$desktop" Exec)" = /usr/games/quarbo ] || fail "Exec is $(desktop_value "$desktop" Exec)"
[ "$(desktop_value "$desktop" TryExec)" = /usr/games/quarbo ] || fail "TryExec is $(desktop_value "$desktop" TryExec)"
[ "$(desktop_value "$desktop" Categories)" = "Game;ArcadeGame;" ] || fail "Categories is $(desktop_value "$desktop" Categories)"
[ "$(desktop_value "$desktop" Icon)" = quarbo ] || fail "Icon is $(desktop_value "$desktop" Icon)"
echo "ok: desktop entry"

check_icons "$root/usr/share/icons/hicolor"
echo "ok: icons at $ICON_SIZES"

appstreamcli validate --no-net "$root/$metainfo" >"$TMP/appstream.log" 2>&1 ||
  { cat "$TMP/appstream.log"; fail "appstreamcli validate rejects $metainfo"; }
grep -q '<launchable type="desktop-id">quarbo.desktop</launchable>' "$root/$metainfo" || fail "the metainfo does not launch quarbo.desktop"
grep -q "<release version=\"$VERSION\"" "$root/$metainfo" || fail "the metainfo's release is not $VERSION"
for tag in summary description content_rating; do
  grep -q "<$tag" "$root/$metainfo" || fail "the metainfo has no <$tag>"
done
grep -q '<project_license>MIT</project_license>' "$root/$metainfo" || fail "the metainfo's licence is not MIT"
echo "ok: metainfo"

# The package's copyright: the MIT licence (Debian's Expat) with the permission text of
# LICENSE, held by whom LICENSE names.
copyright="$root/usr/share/doc/quarbo/copyright"
holder=$(sed -n 's/^Copyright (c) [-0-9]* //p' "$SRC/LICENSE")
[ -n "$holder" ] || fail "LICENSE names no copyright holder"
grep -qE "^Copyright: [0-9]{4}(-[0-9]{4})? $holder$" "$copyright" || fail "the copyright is not held by $holder: $(cat "$copyright")"
[ "$(grep -c '^License: Expat$' "$copyright")" = 2 ] || fail "the copyright does not give the Expat licence: $(cat "$copyright")"
text=$(awk 'seen == 2 { sub(/^ /, ""); if ($0 == ".") $0 = ""; print } /^License: Expat$/ { seen++ }' "$copyright")
[ "$text" = "$(sed -n '/^Permission/,$p' "$SRC/LICENSE")" ] || fail "the copyright's licence text is not LICENSE's:
$(diff <(sed -n '/^Permission/,$p' "$SRC/LICENSE") <(echo "$text"))"
# No home page or contact that the game does not have.
placeholders=$(grep -rlE 'https?://[^/" ]*\.example|@[^ >]*quarbo\.example' "$root/usr/share" || true)
[ -z "$placeholders" ] || fail "placeholder addresses in $placeholders"
! grep -q '<url' "$root/$metainfo" || fail "the metainfo names a home page: $(grep '<url' "$root/$metainfo")"
echo "ok: MIT licence, no placeholder addresses"

rc=0
out=$("$root/usr/games/quarbo" --version 2>"$TMP/version.err") || rc=$?
[ "$rc" = 0 ] || fail "installed quarbo --version ended with $rc: $(cat "$TMP/version.err")"
[[ "$out" =~ ^Quarbo\ Ver\.\ ${VERSION//./\\.}\ \(built\ .+\)$ ]] || fail "installed quarbo --version says '$out'"
echo "ok: installed program: $out"

page="$root/usr/share/man/man6/quarbo.6.gz"
warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l warns: $warnings"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings -l warns: $warnings"
MANWIDTH=80 man -l "$page" 2>/dev/null | tr -s ' \n' ' ' >"$TMP/page.txt"
# The ports are the session layer's: the first and the count of its provider settings.
first=$(sed -n 's/.*portFirst = \([0-9]*\);.*/\1/p' "$SRC/platform/dplay/settings.h")
count=$(sed -n 's/.*portCount = \([0-9]*\);.*/\1/p' "$SRC/platform/dplay/settings.h")
[ -n "$first" ] && [ -n "$count" ] || fail "no port settings in platform/dplay/settings.h"
grep -q "$first.*$((first + count - 1))" "$TMP/page.txt" || fail "the page does not give the ports $first to $((first + count - 1))"
# The settings file is where --help says it is.
settings=$("$root/usr/games/quarbo" --help | grep -o '\$XDG_CONFIG_HOME/[^ ]*')
[ -n "$settings" ] || fail "--help names no settings file"
grep -qF "$settings" "$TMP/page.txt" || fail "the page does not name $settings"
for word in ALSOFT_DRIVERS DISPLAY "EXIT STATUS" KEYS "Page Up" Alt+Enter --version --help -h wizard \
  "INTERNET PLAY" QUARBO_PORT_MAPPING "forward that port" internet; do
  grep -qF -- "$word" "$TMP/page.txt" || fail "the page does not mention $word"
done
echo "ok: manual page"

# Uninstalling: every file in the install's list, and nothing else is left.
[ -s "$manifest" ] || fail "no list of installed files"
sed "s|^|$root|" "$manifest" | xargs -d '\n' rm --
left=$(find "$root" -type f -o -type l)
[ -z "$left" ] || fail "left after removing the listed files: $left"
echo "ok: the list of installed files removes them all"

# --- prefixes of one's own: bin/, and the desktop entry starts the program there.
for prefix in /home/player/.local "/opt/quarbo games"; do
  root="$TMP/own"
  rm -rf "$root"
  install_into "$root" "$prefix"
  [ -x "$root$prefix/bin/quarbo" ] || fail "no $prefix/bin/quarbo"
  [ ! -e "$root$prefix/games" ] || fail "games/ under $prefix"
  desktop="$root$prefix/share/applications/quarbo.desktop"
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects quarbo.desktop under $prefix"
  want="$prefix/bin/quarbo"
  [[ "$want" == *" "* ]] && want="\"$want\""
  [ "$(desktop_value "$desktop" Exec)" = "$want" ] || fail "Exec under $prefix is $(desktop_value "$desktop" Exec)"
  "$root$prefix/bin/quarbo" --version >/dev/null || fail "$prefix/bin/quarbo --version failed"
  echo "ok: under $prefix the program is in bin/"
done

[ "$(real_manifest)" = "$real_before" ] || fail "the test changed build/install_manifest.txt"
