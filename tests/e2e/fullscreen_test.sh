#!/usr/bin/env bash
# F11 under a window manager (openbox): the window becomes borderless fullscreen on the
# screen with the title picture stretched over it, the screen's mode stays as it was, and
# F11 again gives the window back at its size and place. The game never sees F11: Esc still
# quits.
source "$(dirname "$0")/lib.sh"

SPLASH="${QUARBO_BUILD_DIR:?QUARBO_BUILD_DIR must name the build directory}/resources/generated/splash.bmp"
command -v openbox >/dev/null || e2e_fail "no openbox (tools/install-deps.sh --tests installs it)"

e2e_start_x 1024x768
openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
e2e_own $!
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
e2e_until 10 wm_up || e2e_fail "openbox did not start"
e2e_start_game
e2e_wait_window

# Where the window is on the screen, and its client size: "X Y WxH".
placed() {
  xwininfo -id "$E2E_WID" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w "x" h }'
}
placed_is() { [ "$(placed)" = "$1" ]; }
screen_mode() { xdpyinfo | awk '/dimensions:/ { print $2 }'; }
differing() {
  compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 | awk '{ printf "%d", $1; exit }' || true
}
# The screen shows the title picture stretched to it (nearest pixels may round the other
# way at the seams).
stretched_on_screen() {
  import -window root "$E2E_TMP/screen.png"
  n=$(differing "$E2E_TMP/screen.png" "$E2E_TMP/splash1024.png")
  [ -n "$n" ] && [ "$n" -le $((1024 * 768 / 20)) ]
}
convert "$SPLASH" -filter point -resize '1024x768!' "$E2E_TMP/splash1024.png"

client_is() { [ "$(e2e_window_size)" = "$1" ]; }
e2e_until 5 client_is 640x480 || e2e_fail "the window is $(placed) before F11"
windowed=$(placed)
e2e_key F11
e2e_until 5 placed_is "0 0 1024x768" || e2e_fail "after F11 the window is $(placed), not the whole screen"
[ "$(xprop -id "$E2E_WID" _NET_WM_STATE)" = "_NET_WM_STATE(ATOM) = _NET_WM_STATE_FULLSCREEN" ] ||
  e2e_fail "the window is not fullscreen: $(xprop -id "$E2E_WID" _NET_WM_STATE)"
e2e_until 5 stretched_on_screen || e2e_fail "the screen differs from the stretched title in $n pixels"
[ "$(screen_mode)" = 1024x768 ] || e2e_fail "the screen's mode became $(screen_mode)"
echo "ok: F11 fills the screen with the stretched title; the mode stays 1024x768"

e2e_key F11
e2e_until 5 placed_is "$windowed" || e2e_fail "after F11 again the window is $(placed), not $windowed"
echo "ok: F11 again gives the window back as it was ($windowed)"

e2e_key Escape
rc=$(e2e_wait_exit 10)
[ "$rc" = "0" ] || e2e_fail "the program did not end after Esc (exit $rc)"
echo "PASS fullscreen"
