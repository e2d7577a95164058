#!/bin/bash
# A game controller flies the ship, end to end: the test program plugs in-memory pads in
# and out as commands on a fifo tell it (QUARBO_TEST_PAD, testhooks/virtual_pad.cpp), and
# the game sees them as SDL sees a real pad. The test program hosts a game alone
# (QUARBO_TEST_HOST) on a machine of a private LAN. Checked:
#   - the shipped program carries no in-memory pad and no command reader, and its --help
#     lists the controller beside the keys;
#   - Start on the title sets up the game (here: hosts it), but in a box it presses nothing;
#   - the left stick turns the ship (its heading in the state dump changes), A fires it
#     (the dump shows its shot), the d-pad and the trigger give their controls;
#   - two pads steer together, and one pulled out while holding lets go of its keys;
#   - a pad no mapping covers is named once on stderr and steers nothing;
#   - with a remembered name and session, the pad alone hosts through the setup wizard:
#     the d-pad moves the focus, A presses, Start presses nothing in a dialog.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/test_hooks.sh"
source "$(dirname "$0")/wizard_lib.sh"

SHIPPED=$QUARBO
TRACE="$E2E_TMP/m1/game.err"
# The conditions waited for read a trace; they are cheap enough to poll often.
E2E_POLL_HZ=20
FIFO="$E2E_TMP/pad.fifo"

fail() {
  echo "--- program stderr ---" >&2
  grep -v '^QUARBO_\(GRID\|RECORD\|STATE\|NET\|END\)' "$TRACE" 2>/dev/null | tail -n 20 >&2 || true
  e2e_fail "$@"
}

expect_controls() {
  e2e_until 20 controls_are "$1" || fail "$2: controls $(last_controls), not $1"
  echo "ok: $2 -> $1"
}

# One command to the test program, answered on its stderr ($2: the answer to wait for).
pad() {
  local answer
  case "$1" in
    attach) answer="QUARBO_PAD attached" ;;
    *) answer="QUARBO_PAD ok $*" ;;
  esac
  local before
  before=$(grep -cE "^$answer( |\$)" "$TRACE" 2>/dev/null || true)
  echo "$*" >&7
  e2e_until 30 answered "$answer" $((before + 1)) || fail "the test program did not do: $*"
}
answered() { [ "$(grep -cE "^$1( |\$)" "$TRACE" 2>/dev/null || true)" -ge "$2" ]; }
# The pad the last attach made.
last_pad() { grep -o '^QUARBO_PAD attached [0-9]*' "$TRACE" | tail -n1 | awk '{ print $3 }'; }

in_play() { grep -q '^QUARBO_STATE .* state=1 ' "$TRACE" 2>/dev/null; }
heading_is_not() { local h; h=$(local_field heading); [ -n "$h" ] && [ "$h" != "$1" ]; }
shot_flying() { [ "$(local_field shot)" = 1 ]; }
# The about box: the dialog face colour at the centre of the window.
about_shown() {
  import -window "$E2E_WID" "$E2E_TMP/about.png" 2>/dev/null &&
    [ "$(e2e_pixel "$E2E_TMP/about.png" 320 240)" = "srgb(212,208,200)" ]
}
about_gone() { ! about_shown; }

# The shipped program holds neither the in-memory pads nor their command reader.
for text in "Quarbo Test Pad" QUARBO_TEST_PAD QUARBO_PAD; do
  if grep -qaF "$text" "$SHIPPED"; then e2e_fail "the shipped program contains \"$text\""; fi
done
nm -C --defined-only "$SHIPPED" >"$E2E_TMP/shipped.nm"
nm -C --defined-only "$QUARBO_TESTHOOKS" >"$E2E_TMP/testhooks.nm"
grep -q 'platform::AttachVirtualPadForTest' "$E2E_TMP/testhooks.nm" ||
  e2e_fail "the test program has no in-memory pads"
if grep -q 'VirtualPadForTest' "$E2E_TMP/shipped.nm"; then
  e2e_fail "the shipped program defines the in-memory pads"
fi
echo "ok: the shipped program has no in-memory pads"

# --help lists the controller beside the keys it stands for.
help=$(HOME="$E2E_TMP" XDG_CONFIG_HOME="$E2E_TMP/config" "$SHIPPED" --help) || e2e_fail "--help failed"
for row in '^  Start +Enter$' '^  d-pad, left stick +arrows' '^  A \(south button\) +Space$' \
  '^  right shoulder, trigger +Page Up$' '^  left shoulder, trigger +Page Down$'; do
  grep -Eq -- "$row" <<<"$help" || e2e_fail "--help has no line $row"
done
echo "ok: --help lists the controller"

e2e_start_x
test_hooks_program
lan_setup 1
mkfifo "$FIFO"
# Held open for reading and writing, so that neither end waits for the other.
exec 7<>"$FIFO"
lan_start_game 1 QUARBO_TEST_HOST=e2e-pad QUARBO_TEST_PAD="$FIFO"
E2E_WID=$(lan_window 1) || fail "no game window on the LAN machine"
# SDL passes controller input to a program only while one of its windows has the focus.
xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$E2E_WID" ]; }
e2e_until 30 focused || fail "the game window never had the focus"

pad attach
P=$(last_pad)
# The program may learn of the focus a little after X gives it, and SDL drops a press it
# sees before: a player presses again, and so does the test, three times at most.
for try in 1 2 3; do
  pad set "$P" start 1
  pad set "$P" start 0
  e2e_until 10 in_play && break
done
in_play || fail "Start on the title did not host a game"
echo "ok: Start on the title hosts the game"
e2e_until 20 has_heading || fail "no record of the local ship in the dump"

# The left stick turns the ship: its heading moves on while the stick is held. Left does
# nothing to a ship that already faces left (30) or right (10), so such a ship is turned up.
H=$(local_field heading)
if [ "$H" = 10 ] || [ "$H" = 30 ]; then axis=lefty way=up flag=10; else axis=leftx way=left flag=04; fi
pad set "$P" "$axis" -32768
expect_controls "$flag" "left stick held $way"
e2e_until 20 heading_is_not "$H" || fail "the ship kept heading $H with the stick held $way"
echo "ok: the stick turned the ship from heading $H to $(local_field heading)"
pad set "$P" "$axis" 0
expect_controls 00 "left stick let go"

# A fires: the dump shows the ship's shot flying.
pad set "$P" a 1
expect_controls 01 "A held"
e2e_until 20 shot_flying || fail "no shot in the dump with A held"
echo "ok: A fired a shot"
pad set "$P" a 0
expect_controls 00 "A let go"

pad set "$P" dpright 1
expect_controls 08 "d-pad right"
pad set "$P" dpright 0
pad set "$P" righttrigger 32767
expect_controls 20 "right trigger"
pad set "$P" righttrigger 0
expect_controls 00 "right trigger let go"

# A second pad steers with the first; pulled out while holding, it lets go of its keys.
pad attach
Q=$(last_pad)
pad set "$P" dpup 1
pad set "$Q" a 1
pad set "$Q" leftshoulder 1
expect_controls 51 "up on one pad, A and the left shoulder on another"
pad detach "$Q"
expect_controls 10 "the second pad pulled out while holding"
pad set "$P" dpup 0
expect_controls 00 "up let go"

# A pad that no mapping covers: one line names it, and it steers nothing.
pad attach unknown
U=$(last_pad)
pad set "$U" a 1
pad set "$P" dpleft 1
expect_controls 04 "left on the known pad beside an unknown one holding its first button"
pad set "$P" dpleft 0
expect_controls 00 "left let go"
[ "$(grep -c 'Quarbo Odd Stick' "$TRACE")" = 1 ] ||
  fail "the unknown pad was not named once: $(grep 'Quarbo Odd Stick' "$TRACE")"
echo "ok: the unknown pad is named once and ignored"
if grep -q 'Quarbo Test Pad' "$TRACE"; then fail "a known pad was reported: $(grep 'Quarbo Test Pad' "$TRACE")"; fi

# Start is Enter for the game window only: in a box it does not press the default button.
e2e_key F1
e2e_until 20 about_shown || fail "F1 showed no about box in play"
pad set "$P" start 1
pad set "$P" start 0
# The box would close within a frame or two of the press; a second on it is still up.
for i in 1 2 3 4 5; do
  sleep 0.2
  about_shown || fail "Start pressed the about box's button"
done
e2e_key Return
e2e_until 20 about_gone || fail "Enter did not close the about box"
echo "ok: Start in the about box presses nothing"

xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
e2e_key Escape
[ "$(lan_wait_exit 1 30)" = 0 ] || fail "the test program did not end with Esc"

# From the couch: with a remembered name and session, the pad alone hosts through the
# wizard. Start opens it; in the wizard Start presses nothing (the page stays, and the
# d-pad still moves the focus on it), the d-pad moves as Tab does and A presses.
mkdir -p "$E2E_TMP/m1/config/quarbo"
printf 'quarbo-registry 1\n%s\tPlayerName\tsz\tPad\n%s\tSessionName\tsz\tCouch\nend\n' \
  'Software\\Tavin\\Quarbo' 'Software\\Tavin\\Quarbo' >"$E2E_TMP/m1/config/quarbo/registry.txt"
lan_start_game 1 QUARBO_TEST_PAD="$FIFO"
E2E_WID=$(lan_window 1) || fail "no game window for the couch"
xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
e2e_until 30 focused || fail "the game window never had the focus"
pad attach
P=$(last_pad)
# A press is held for a few frames, as a thumb does: one set and let go between two of
# the program's reads of the pad would be no press at all.
press() { pad set "$P" "$1" 1; sleep 0.4; pad set "$P" "$1" 0; }
# The connection page's name field shows its text selected: the focus is there.
name_selected() {
  local shot="$E2E_TMP/couch.png" box
  import -window "$E2E_WID" "$shot" 2>/dev/null || return 1
  [ "$(wizard_state_of "$shot")" = connection ] || return 1
  box=$(convert "$shot" -crop 340x14+108+125 +repage -fill black +opaque "#0A246A" -fill white \
    -opaque "#0A246A" -format "%@" info: 2>/dev/null)
  [ "${box%%+*}" != 0x0 ]
}
for try in 1 2 3; do
  press start
  wizard_wait 1 connection 10 2>/dev/null && break
done
wizard_wait 1 connection 20 || fail "Start on the title did not open the wizard"
press start                            # nothing in a dialog
press dpdown; press dpdown; press dpdown  # the list, the two radio buttons, the name
e2e_until 20 name_selected || fail "the d-pad did not reach the name field (or Start left the page)"
press dpdown; press a                  # Next
wizard_wait 1 host 20 || fail "A on Next did not lead to the host page"
press dpdown; press dpdown; press a    # from the session name round to Back, then Finish
title_is() { [ "$(wizard_title 1)" = "$1" ]; }
e2e_until 30 title_is "Quarbo (Host)" || fail "A on Finish did not host: the title is '$(wizard_title 1)'"
echo "ok: the pad alone hosts through the wizard; Start presses nothing in it"
xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
e2e_key Escape
[ "$(lan_wait_exit 1 30)" = 0 ] || fail "the test program did not end with Esc after hosting"
exec 7>&-
echo "PASS"
