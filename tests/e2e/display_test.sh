#!/usr/bin/env bash
# The title picture fills the game window, and is stretched to the new client area when
# the window is resized to 800 x 600. With QUARBO_SHOTS_DIR set, the title screenshot is
# kept there as title.png (the README's picture).
source "$(dirname "$0")/lib.sh"

SPLASH="${QUARBO_BUILD_DIR:-$(pwd)/build}/resources/generated/splash.bmp"
[ -f "$SPLASH" ] || e2e_fail "no title picture at $SPLASH"

# Pixels that differ by more than a few levels between two pictures of the same size.
differing() {
  compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 | sed 's/[^0-9.e+].*//' || true
}

e2e_start_x 1024x768
e2e_start_game
e2e_wait_window

[ "$(e2e_window_size)" = "640x480" ] || e2e_fail "window is $(e2e_window_size), not 640x480"
sleep 0.5
e2e_screenshot "$E2E_TMP/title.png"
convert "$SPLASH" "$E2E_TMP/splash.png"
n=$(differing "$E2E_TMP/title.png" "$E2E_TMP/splash.png")
[ "${n%.*}" -le 0 ] || e2e_fail "the title screen differs from the title picture in $n pixels"
if [ -n "${QUARBO_SHOTS_DIR:-}" ]; then cp "$E2E_TMP/title.png" "$QUARBO_SHOTS_DIR/title.png"; fi

xdotool windowsize "$E2E_WID" 800 600
for i in $(seq 1 40); do
  [ "$(e2e_window_size)" = "800x600" ] && break
  sleep 0.05
done
[ "$(e2e_window_size)" = "800x600" ] || e2e_fail "window did not become 800x600"
sleep 0.8
e2e_screenshot "$E2E_TMP/stretched.png"
convert "$E2E_TMP/splash.png" -filter point -resize '800x600!' "$E2E_TMP/splash800.png"
# Nearest-pixel stretching may round a row or column the other way at the seams.
n=$(differing "$E2E_TMP/stretched.png" "$E2E_TMP/splash800.png")
[ "${n%.*}" -le $((800 * 600 / 20)) ] ||
  e2e_fail "the stretched title differs from the stretched picture in $n pixels"

e2e_key Escape
rc=$(e2e_wait_exit 10)
[ "$rc" = "0" ] || e2e_fail "the program did not end cleanly after Esc (exit $rc)"
echo "PASS display"
