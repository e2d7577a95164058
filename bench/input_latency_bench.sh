#!/usr/bin/env bash
# Input to photon: from a key press (an XTEST key event, as a real keyboard gives) to the
# first changed pixels of the window, read at several kHz with XShmGetImage. Measured side
# by side on one Xvfb against a bare SDL2 program of our own (input_latency_reference.c:
# the same software renderer, paced to 60 Hz, redrawing on the key), in alternating rounds.
# The game is a test-hooks build hosting alone on a machine of a private LAN, its ship
# slowed to a standstill, so that Left and Right in turn change its heading and nothing
# else. Reports the medians' difference in ms and in 60 Hz frames (goal: the game within
# 2 ms of the reference) and the presents per second of each, counted through DAMAGE (goal:
# 59 to 61). LATENCY_ROUNDS rounds (12) of LATENCY_TRIALS presses (20) for each program:
# where a press falls in the frame is chance, so that a median of 60 presses still moves
# by a millisecond or two from run to run, and of 240 by about half that.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/../tests/e2e/lan.sh"
source "$(dirname "$0")/../tests/e2e/test_hooks.sh"

ROUNDS=${LATENCY_ROUNDS:-12}
TRIALS=${LATENCY_TRIALS:-20}
GOAL_MS=2
BUILD_DIR=${QUARBO_BUILD_DIR:?QUARBO_BUILD_DIR must name the build directory (ctest sets it)}
PROBE="$BUILD_DIR/bench/input_latency_probe"
REFERENCE="$BUILD_DIR/bench/input_latency_reference"
[ -x "$PROBE" ] && [ -x "$REFERENCE" ] || e2e_fail "build the bench's programs first (ninja -C build)"
SHIP_X=304 SHIP_Y=224  # the ship's cell, 32 x 32, and the reference's square

test_hooks_program
e2e_start_x 1400x560
lan_setup 1
lan_start_game 1 DISPLAY="$DISPLAY" QUARBO_TEST_HOST=bench-latency \
  QUARBO_TEST_SPAWN="$SHIP_X,$SHIP_Y,0" QUARBO_TEST_FIELD="$(printf '0%.0s' $(seq 300))"
GAME=$(lan_window 1) || e2e_fail "no game window"
E2E_WID=$GAME
"$REFERENCE" 700 0 2>"$E2E_TMP/reference.err" &
e2e_own $!
REF=""
for i in $(seq 1 100); do
  REF=$(xdotool search --onlyvisible --name '^latency reference$' 2>/dev/null | head -n1 || true)
  [ -n "$REF" ] && break
  sleep 0.05
done
[ -n "$REF" ] || e2e_fail "no reference window"
read -r gw gh < <(xwininfo -id "$GAME" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
[ "$gw" = 640 ] && [ "$gh" = 480 ] || e2e_fail "the game window is ${gw}x${gh}, not 640x480"

focus() { xdotool windowfocus --sync "$1" 2>/dev/null || true; }
focus "$GAME"
e2e_key Return
for i in $(seq 1 100); do
  [ "$(xdotool getwindowname "$GAME")" = "Quarbo (Host)" ] && break
  sleep 0.05
done
[ "$(xdotool getwindowname "$GAME")" = "Quarbo (Host)" ] || e2e_fail "no game was hosted"
# Page Down scales the ship's speed by 0.9 each frame it is held: after two seconds a turn
# sets it going at a few millionths of a pixel a frame.
xdotool keydown Next
sleep 2
xdotool keyup Next

: >"$E2E_TMP/game.us"
: >"$E2E_TMP/reference.us"
polls=()
measure() {
  local wid=$1 out=$2
  focus "$wid"
  "$PROBE" latency "$wid" "$SHIP_X" "$SHIP_Y" 32 32 Left Right "$TRIALS" >"$E2E_TMP/probe.out" ||
    e2e_fail "the probe failed"
  grep -q '^trial timeout' "$E2E_TMP/probe.out" && e2e_fail "a key press changed nothing within 500 ms ($out)"
  awk '/^trial /{ print $2 }' "$E2E_TMP/probe.out" >>"$E2E_TMP/$out.us"
  polls+=("$(awk '/^polls /{ print $2 }' "$E2E_TMP/probe.out")")
}
for r in $(seq 1 "$ROUNDS"); do
  measure "$GAME" game
  measure "$REF" reference
done
focus "$GAME"
game_rate=$("$PROBE" rate "$GAME" 3 | awk '{ print $2 }')
focus "$REF"
ref_rate=$("$PROBE" rate "$REF" 3 | awk '{ print $2 }')

# The ship must still be where it was put, or the trials watched the wrong pixels.
focus "$GAME"
moved=$(awk -v x="$SHIP_X" -v y="$SHIP_Y" '/^QUARBO_RECORD /{ for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
  d = (v["x"] - x) ^ 2 + (v["y"] - y) ^ 2 } END { print (d > 1) ? "yes" : "no" }' "$E2E_TMP/m1/game.err")
[ "$moved" = no ] || e2e_fail "the ship moved during the trials"

median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
game_us=$(median "$E2E_TMP/game.us")
ref_us=$(median "$E2E_TMP/reference.us")
n=$(wc -l <"$E2E_TMP/game.us")
least_polls=$(printf '%s\n' "${polls[@]}" | sort -n | head -n1)
awk -v g="$game_us" -v r="$ref_us" -v n="$n" -v goal="$GOAL_MS" -v gr="$game_rate" -v rr="$ref_rate" \
  -v p="$least_polls" 'BEGIN {
  d = (g - r) / 1000
  printf "key press to changed pixels, median of %d presses each: game %.1f ms, reference %.1f ms;", n, g / 1000, r / 1000
  printf " game less reference %.1f ms, %.2f frames of 60 Hz (goal <= %d ms: %s)\n", d, d / (1000 / 60), goal, (d <= goal) ? "met" : "MISSED"
  printf "presents per second: game %.1f, reference %.1f (goal 59 to 61: %s)\n", gr, rr,
    (gr >= 59 && gr <= 61 && rr >= 59 && rr <= 61) ? "met" : "MISSED"
  printf "the window read %.1f thousand times a second at least (goal >= 5)\n", p / 1000 }'
e2e_key Escape
lan_wait_exit 1 5 >/dev/null
