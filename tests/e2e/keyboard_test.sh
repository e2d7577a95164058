#!/bin/bash
# Keys held in the game window become the controls: a trace build of the program prints
# CurrentControls to stderr whenever they change, and xdotool holds keys in its window.
# The shipped program prints nothing of the kind.
source "$(dirname "$0")/lib.sh"

SOURCE_DIR=${QUARBO_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
BUILD_DIR=${QUARBO_BUILD_DIR:-$SOURCE_DIR/build}
TRACE_DIR="$BUILD_DIR/trace"
SHIPPED=$QUARBO

echo "building the trace build in $TRACE_DIR"
cmake -S "$SOURCE_DIR" -B "$TRACE_DIR" -G Ninja -DQUARBO_TRACE_CONTROLS=ON -DQUARBO_TESTS=OFF \
  >"$E2E_TMP/cmake.log" 2>&1 || { cat "$E2E_TMP/cmake.log" >&2; e2e_fail "configuring the trace build"; }
ninja -C "$TRACE_DIR" -j8 quarbo >"$E2E_TMP/ninja.log" 2>&1 ||
  { tail -n 40 "$E2E_TMP/ninja.log" >&2; e2e_fail "building the trace build"; }

# The controls last printed, as two hex digits; 00 before the first change.
last_controls() {
  local v
  v=$(grep -o 'CurrentControls 0x[0-9A-F]*' "$E2E_TMP/game.err" 2>/dev/null | tail -n1 || true)
  if [ -z "$v" ]; then echo 00; else echo "${v#CurrentControls 0x}"; fi
}

# Waits up to 5 s for the controls to become $1.
wait_controls() {
  local want=$1 i
  for i in $(seq 1 100); do
    [ "$(last_controls)" = "$want" ] && return 0
    sleep 0.05
  done
  return 1
}

# Holds the keys, checks the controls read, lets go and checks they are 00 again.
check_held() {
  local want=$1
  shift
  xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
  xdotool keydown "$@"
  wait_controls "$want" || { xdotool keyup "$@"; e2e_fail "holding $* gave controls $(last_controls), not $want"; }
  xdotool keyup "$@"
  wait_controls 00 || e2e_fail "letting go of $* left controls $(last_controls)"
  echo "ok: $* -> $want"
}

# The shipped program reads no keys on the title screen and prints no controls.
e2e_start_x
QUARBO=$SHIPPED
e2e_start_game
e2e_wait_window
xdotool keydown Up space
sleep 0.5
xdotool keyup Up space
e2e_key Escape
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "the shipped program did not end with Esc"
if grep -q CurrentControls "$E2E_TMP/game.err"; then e2e_fail "the shipped program printed controls"; fi
echo "ok: the shipped program prints no controls"

QUARBO="$TRACE_DIR/quarbo"
e2e_start_game
e2e_wait_window

check_held 10 Up
check_held 02 Down
check_held 04 Left
check_held 08 Right
check_held 10 KP_Up
check_held 02 KP_Down
check_held 04 KP_Left
check_held 08 KP_Right
check_held 01 space
check_held 20 Prior
check_held 40 Next
# An arrow and its keypad key give the bit once; up and down together give both.
check_held 10 Up KP_Up
check_held 04 Left KP_Left
check_held 12 Up Down
check_held 12 KP_Up KP_Down
check_held 25 Left space Prior

# No other key moves the ship.
xdotool keydown a Home KP_Begin Shift_L
sleep 0.5
xdotool keyup a Home KP_Begin Shift_L
[ "$(last_controls)" = 00 ] || e2e_fail "keys outside the table changed the controls to $(last_controls)"
echo "ok: other keys leave the controls alone"

# The about box takes the window out of the foreground; once it closes the keyboard is
# taken back and keys are read again.
e2e_key F1
sleep 0.5
e2e_key Return
sleep 0.5
check_held 08 Right

e2e_key Escape
[ "$(e2e_wait_exit 10)" = 0 ] || e2e_fail "the trace build did not end with Esc"
echo "PASS"
