#!/usr/bin/env bash
# The title picture fills the game window, and is stretched to the new client area when
# the window is resized to 800 x 600. With QUARBO_SHOTS_DIR set, the title screenshot is
# kept there as title.png (the README's picture).
source "$(dirname "$0")/lib.sh"

SPLASH="${QUARBO_BUILD_DIR:?QUARBO_BUILD_DIR must name the build directory}/resources/generated/splash.bmp"
[ -f "$SPLASH" ] || e2e_fail "no title picture at $SPLASH"

# Pixels that differ by more than a few levels between two pictures of the same size.
differing() {
  compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 | awk '{ printf "%d", $1; exit }' || true
}

e2e_start_x 1024x768
e2e_start_game
e2e_wait_window

[ "$(e2e_window_size)" = "640x480" ] || e2e_fail "window is $(e2e_window_size), not 640x480"
convert "$SPLASH" "$E2E_TMP/splash.png"
# Screenshots until one matches (or 5 s pass): the first paint may still be on its way.
matches() {
  local shot=$1 want=$2 limit=$3 i
  for i in $(seq 1 25); do
    e2e_screenshot "$shot"
    n=$(differing "$shot" "$want")
    [ -n "$n" ] && [ "$n" -le "$limit" ] && return 0
    sleep 0.2
  done
  return 1
}
matches "$E2E_TMP/title.png" "$E2E_TMP/splash.png" 0 ||
  e2e_fail "the title screen differs from the title picture in $n pixels"
if [ -n "${QUARBO_SHOTS_DIR:-}" ]; then cp "$E2E_TMP/title.png" "$QUARBO_SHOTS_DIR/title.png"; fi

xdotool windowsize "$E2E_WID" 800 600
for i in $(seq 1 40); do
  [ "$(e2e_window_size)" = "800x600" ] && break
  sleep 0.05
done
[ "$(e2e_window_size)" = "800x600" ] || e2e_fail "window did not become 800x600"
convert "$E2E_TMP/splash.png" -filter point -resize '800x600!' "$E2E_TMP/splash800.png"
# Nearest-pixel stretching may round a row or column the other way at the seams.
matches "$E2E_TMP/stretched.png" "$E2E_TMP/splash800.png" $((800 * 600 / 20)) ||
  e2e_fail "the stretched title differs from the stretched picture in $n pixels"

e2e_key Escape
rc=$(e2e_wait_exit 10)
[ "$rc" = "0" ] || e2e_fail "the program did not end cleanly after Esc (exit $rc)"
echo "PASS display"
