#!/bin/bash
# Keys held in the game window become the controls: the test program prints CurrentControls
# to stderr whenever the controls the game reads change, and xdotool holds keys in its
# window. The game reads the keyboard only in play, so the test program hosts a game alone
# (QUARBO_TEST_HOST) on a machine of a private LAN. The shipped program prints nothing of
# the kind.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/test_hooks.sh"

SHIPPED=$QUARBO
TRACE="$E2E_TMP/m1/game.err"
# Most conditions waited for read the trace; they are cheap enough to poll often.
E2E_POLL_HZ=20

# Holds the keys, checks the controls read, lets go and checks they are 00 again.
check_held() {
  local want=$1
  shift
  xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
  xdotool keydown "$@"
  e2e_until 20 controls_are "$want" || { xdotool keyup "$@"; e2e_fail "holding $* gave controls $(last_controls), not $want"; }
  xdotool keyup "$@"
  e2e_until 20 controls_are 00 || e2e_fail "letting go of $* left controls $(last_controls)"
  echo "ok: $* -> $want"
}

# The about box: the dialog face colour at the centre of the window.
about_shown() {
  e2e_screenshot "$E2E_TMP/about.png"
  [ "$(e2e_pixel "$E2E_TMP/about.png" 320 240)" = "srgb(212,208,200)" ]
}
about_gone() { ! about_shown; }
in_play() { grep -q '^QUARBO_STATE .* state=1 ' "$TRACE" 2>/dev/null; }

# The shipped program prints no controls. The keys reach it before Esc does.
e2e_start_x
QUARBO=$SHIPPED
e2e_start_game
e2e_wait_window
xdotool keydown Up space
xdotool keyup Up space
e2e_key Escape
[ "$(e2e_wait_exit 30)" = 0 ] || e2e_fail "the shipped program did not end with Esc"
if grep -q CurrentControls "$E2E_TMP/game.err"; then e2e_fail "the shipped program printed controls"; fi
echo "ok: the shipped program prints no controls"

test_hooks_program
lan_setup 1
lan_start_game 1 QUARBO_TEST_HOST=e2e-keys
E2E_WID=$(lan_window 1) || e2e_fail "no game window on the LAN machine"
xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true

# On the title the game reads no keys, and so the trace shows none: keys held there, across
# the about box coming and going, leave nothing by the time the game is in play.
xdotool keydown Up space
e2e_key F1
e2e_until 20 about_shown || { xdotool keyup Up space; e2e_fail "F1 showed no about box on the title"; }
e2e_key Return
e2e_until 20 about_gone || { xdotool keyup Up space; e2e_fail "the about box did not close"; }
xdotool keyup Up space
e2e_key Return
e2e_until 30 in_play || e2e_fail "Enter did not host a game"
grep -q CurrentControls "$TRACE" && e2e_fail "the title screen read the keyboard: $(grep CurrentControls "$TRACE" | head -n3)"
echo "ok: no keys are read on the title"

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
# No other key moves the ship: held first, they add nothing to the Up that follows.
check_held 10 a Home KP_Begin Shift_L Up
echo "ok: other keys leave the controls alone"

# The about box takes the window out of the foreground; once it closes the keyboard is
# taken back and keys are read again.
e2e_key F1
e2e_until 20 about_shown || e2e_fail "F1 showed no about box in play"
e2e_key Return
e2e_until 20 about_gone || e2e_fail "the about box did not close"
check_held 08 Right

e2e_key Escape
[ "$(lan_wait_exit 1 30)" = 0 ] || e2e_fail "the test program did not end with Esc"
echo "PASS"
