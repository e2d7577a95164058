# Shared helpers of the install tests: the build and source directories, a scratch
# directory removed on exit, and the version the about box shows.
set -euo pipefail

BUILD=${QUARBO_BUILD_DIR:?QUARBO_BUILD_DIR must name the build directory}
SRC=${QUARBO_SOURCE_DIR:?QUARBO_SOURCE_DIR must name the source directory}
CMAKE=${CMAKE_COMMAND:-cmake}
CPACK=${CPACK_COMMAND:-cpack}
export LC_ALL=C.UTF-8
TMP=$(mktemp -d /tmp/quarbo-install.XXXXXX)
trap 'rm -rf "$TMP"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (tools/install-deps.sh --tests installs it)"
  done
}

VERSION=$(sed -n 's/.*"Quarbo Ver\. \([0-9.]*\)".*/\1/p' "$SRC/resources/quarbo.rc")
[ -n "$VERSION" ] || fail "no \"Quarbo Ver. N.NN\" in resources/quarbo.rc"
ICON_SIZES="16 32 48 64 128 256"

# The one value of a key in a desktop entry.
desktop_value() {
  sed -n "s/^$2=//p" "$1"
}

# The root mean square difference of two pictures of one size, 0..1. (compare ends with 1
# when they differ at all.)
rmse() {
  local out
  out=$(compare -metric RMSE "$1" "$2" null: 2>&1) || true
  [[ "$out" =~ \(([0-9.e-]+)\) ]] || fail "compare $1 $2: $out"
  echo "${BASH_REMATCH[1]}"
}

# Checks the icons of a hicolor tree: PNGs of the right size with alpha; from 48 pixels up
# the same emblem as the 32-pixel icon when reduced to 32, yet not the 32-pixel icon
# enlarged.
check_icons() {
  local icons=$1 s ref="$TMP/icon-ref.png"
  for s in $ICON_SIZES; do
    local f="$icons/${s}x${s}/apps/quarbo.png"
    [ -f "$f" ] || fail "no ${s}x${s} icon"
    file -b "$f" | grep -q "^PNG image data, $s x $s, 8-bit/color RGBA" ||
      fail "the ${s}x${s} icon is $(file -b "$f")"
  done
  convert "$icons/32x32/apps/quarbo.png" -background black -alpha remove "$ref"
  for s in 48 64 128 256; do
    local f="$icons/${s}x${s}/apps/quarbo.png" same enlarged
    convert "$f" -background black -alpha remove -resize 32x32 "$TMP/icon-down.png"
    same=$(rmse "$TMP/icon-down.png" "$ref")
    awk -v d="$same" 'BEGIN { exit !(d < 0.08) }' || fail "the ${s}x${s} icon is not the emblem (RMSE $same)"
    convert "$ref" -resize "${s}x${s}" "$TMP/icon-up.png"
    convert "$f" -background black -alpha remove "$TMP/icon-flat.png"
    enlarged=$(rmse "$TMP/icon-up.png" "$TMP/icon-flat.png")
    awk -v d="$enlarged" 'BEGIN { exit !(d > 0.06) }' ||
      fail "the ${s}x${s} icon is the 32-pixel one enlarged (RMSE $enlarged)"
  done
}
