#!/usr/bin/env bash
# The Debian package from cpack: its files, its control data with the dependencies that
# dpkg-shlibdeps found and the dialog font, all of them present on this machine; and it
# installs into and removes from a scratch dpkg root, where its program runs.
source "$(dirname "$0")/lib.sh"
need dpkg-deb dpkg-shlibdeps desktop-file-validate file

real_manifest() { cksum "$BUILD/install_manifest.txt" 2>/dev/null || echo none; }
real_before=$(real_manifest)

(cd "$BUILD" && "$CPACK" -G DEB -B "$TMP/out" >"$TMP/cpack.log" 2>&1) || { cat "$TMP/cpack.log"; fail "cpack failed"; }
debs=("$TMP"/out/quarbo_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single quarbo_*.deb: $(ls "$TMP/out")"
deb=${debs[0]}
echo "ok: $(basename "$deb")"

# Lintian, when it is installed, finds no error in the package (with --fail-on error it
# ends with a non-zero status when it finds one or cannot check).
if command -v lintian >/dev/null; then
  rc=0
  lintian --fail-on error "$deb" >"$TMP/lintian.log" 2>&1 || rc=$?
  [ "$rc" = 0 ] || { cat "$TMP/lintian.log"; fail "lintian reports errors (status $rc)"; }
  echo "ok: lintian finds no error ($(grep -c '^W: ' "$TMP/lintian.log") warnings)"
else
  echo "skip: lintian is not installed (tools/install-deps.sh --tests installs it)"
fi

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$TMP/contents"
for f in usr/games/quarbo usr/share/applications/quarbo.desktop usr/share/man/man6/quarbo.6.gz \
  usr/share/doc/quarbo/copyright usr/share/doc/quarbo/changelog.gz; do
  grep -qx "$f" "$TMP/contents" || fail "the package lacks $f"
done
for s in $ICON_SIZES; do
  grep -qx "usr/share/icons/hicolor/${s}x${s}/apps/quarbo.png" "$TMP/contents" || fail "the package lacks the ${s}x${s} icon"
done
grep -qx 'usr/share/metainfo/.*\.metainfo\.xml' "$TMP/contents" || fail "the package lacks the metainfo"
echo "ok: contents"


field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quarbo ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version is $(field Version), the about box says $VERSION"
[ "$(field Section)" = games ] || fail "Section is $(field Section)"
[ -z "$(field Homepage)" ] || fail "the package names a home page the game does not have: $(field Homepage)"
depends=$(field Depends)
info=$(dpkg-deb -I "$deb")
grep -q "^ Depends: $depends$" <<<"$info" || fail "dpkg-deb -I shows other Depends: $info"
for want in 'libsdl2-2\.0-0' 'libsdl2-ttf-2\.0-0' 'libopenal1' 'libenet[0-9]+' 'fonts-ipafont-gothic'; do
  [[ ", $depends," =~ ,\ $want[\ ,] ]] || fail "Depends lacks $want: $depends"
done
# Every dependency is met by what this machine has installed, so the package installs here.
IFS=',' read -r -a deps <<<"$depends"
for d in "${deps[@]}"; do
  d=$(echo "$d" | sed 's/^ *//; s/ *$//')
  name=${d%% *}
  have=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null | sed -n 's/^install ok installed //p')
  [ -n "$have" ] || fail "$name, which the package depends on, is not installed here"
  if [[ "$d" =~ \((.*)\ (.*)\) ]]; then
    dpkg --compare-versions "$have" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" || fail "$name $have does not meet $d"
  fi
done
echo "ok: Depends: $depends"

# A scratch dpkg root: install, run, remove, and nothing of the package is left.
root="$TMP/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkgr() { dpkg --root="$root" --log=/dev/null --force-not-root --force-depends "$@" >>"$TMP/dpkg.log" 2>&1; }
dpkgr -i "$deb" || { cat "$TMP/dpkg.log"; fail "dpkg -i into a scratch root failed"; }
file -b "$root/usr/games/quarbo" | grep -q "stripped$" || fail "the packaged program is not stripped: $(file -b "$root/usr/games/quarbo")"
file -b "$root/usr/games/quarbo" | grep -q "not stripped" && fail "the packaged program is not stripped"
out=$("$root/usr/games/quarbo" --version) || fail "the packaged program's --version failed"
[[ "$out" == "Quarbo Ver. $VERSION "* ]] || fail "the packaged program says '$out'"
desktop-file-validate "$root/usr/share/applications/quarbo.desktop" || fail "the packaged desktop entry does not validate"
[ "$(desktop_value "$root/usr/share/applications/quarbo.desktop" Exec)" = /usr/games/quarbo ] ||
  fail "the packaged desktop entry starts $(desktop_value "$root/usr/share/applications/quarbo.desktop" Exec)"
echo "ok: installs into a dpkg root and runs: $out"
dpkgr --purge quarbo || { cat "$TMP/dpkg.log"; fail "dpkg --purge failed"; }
left=$(cd "$root" && find . -path ./var -prune -o \( -type f -o -type l \) -print)
[ -z "$left" ] || fail "left after removing the package: $left"
echo "ok: removes cleanly"

[ "$(real_manifest)" = "$real_before" ] || fail "cpack changed build/install_manifest.txt"
