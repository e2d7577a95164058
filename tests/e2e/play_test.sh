#!/bin/bash
# A game hosted alone, end to end: a test build in which QUARBO_TEST_HOST makes Enter on
# the title host a session as the wizard would. Hosting opens real sockets and
# broadcasts, so the program runs on a machine of a private LAN in network namespaces
# (lan.sh), never on the real network. Checked with screenshots of the window:
#   - the ship appears, and the host adds blocks over time;
#   - the arrow keys turn it (three headings, three different pictures) and it moves;
#   - its shots destroy blocks;
#   - Esc ends the program with 0.
# QUARBO_SHOTS_DIR=<dir> keeps a screenshot of the game in play there as play.png.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/test_hooks.sh"

ANALYSE="$(dirname "$0")/playfield.awk"
test_hooks_program
# The test program's state dumps, read for the ship's heading and shot.
TRACE="$E2E_TMP/m1/game.err"

fail() {
  echo "--- program stderr ---" >&2
  tail -n 40 "$E2E_TMP/m1/game.err" >&2 || true
  e2e_fail "$@"
}

# Screenshot $1 of the window, and what is in play in it into $1.txt.
look() {
  e2e_screenshot "$E2E_TMP/$1.png"
  convert "$E2E_TMP/$1.png" -depth 8 txt:- | awk -f "$ANALYSE" >"$E2E_TMP/$1.txt"
}
blocks_in() { awk '$1 == "blocks" { print $2 }' "$E2E_TMP/$1.txt"; }
cells_in() { awk '$1 == "cells" { for (i = 2; i <= NF; i++) print $i }' "$E2E_TMP/$1.txt" | sort; }
ship_in() { awk '$1 == "ship" { $1 = ""; print }' "$E2E_TMP/$1.txt"; }
# The ship's picture checksum, and the centre of its box as "x y".
ship_sig() { ship_in "$1" | awk '{ print $5 }'; }
ship_centre() { ship_in "$1" | awk '{ print $1 + $3 / 2, $2 + $4 / 2 }'; }

# Holds a key for $2 seconds.
hold() {
  xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}
# Holds a key until the dump shows the ship at heading $2 (up to 20 s, however slowly the
# frames come), then looks at it as $3 once the window shows a ship.
steer_to() {
  xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
  xdotool keydown "$1"
  e2e_until 20 heading_is "$2" || { xdotool keyup "$1"; fail "holding $1 left the ship at heading $(local_field heading), not $2"; }
  xdotool keyup "$1"
  E2E_POLL_HZ=2 e2e_until 20 ship_shown "$3" || fail "no ship after steering $3"
}
heading_is() { [ "$(local_field heading)" = "$1" ]; }
ship_shown() { look "$1" && [ "$(ship_in "$1")" != " none" ]; }
title_shown() {
  e2e_screenshot "$E2E_TMP/title.png" && awk -v m="$(e2e_mean "$E2E_TMP/title.png")" 'BEGIN { exit !(m > 0.1) }'
}
hosted() { [ "$(xdotool getwindowname "$E2E_WID" 2>/dev/null)" = "Quarbo (Host)" ]; }
# The ship's shot has ended: a dump written after the keys were let go shows none.
shot_ended() { [ "$(dumps_in_trace)" -gt "$1" ] && [ "$(local_field shot)" = 0 ]; }

e2e_start_x 1024x768
lan_setup 1
lan_start_game 1 QUARBO_TEST_HOST=e2e-play
E2E_WID=$(lan_window 1) || fail "no game window on the LAN machine"
xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
E2E_POLL_HZ=2 e2e_until 30 title_shown || fail "the title picture did not show"
e2e_key Return
e2e_until 30 hosted || fail "no game was hosted"
echo "ok: Enter hosted a session"

# --- The ship appears on the host's field, which starts with at least 3 blocks (the first
# dump in play tells; the window may show fewer while the ship covers one) ---
first_grid() { awk '/^QUARBO_STATE .* state=1 /{ p = 1; next } p && /^QUARBO_GRID /{ print $2; exit }' "$TRACE"; }
dumped_in_play() { [ -n "$(first_grid)" ]; }
e2e_until 30 dumped_in_play || fail "no dump of the game in play"
[ "$(first_grid | grid_blocks)" -ge 3 ] || fail "the new field has $(first_grid | grid_blocks) blocks, not at least 3"
start_shown() { ship_shown start && [ "$(blocks_in start)" -ge 3 ]; }
E2E_POLL_HZ=2 e2e_until 30 start_shown || {
  [ "$(ship_in start)" != " none" ] || fail "no ship in the first frames"
  fail "the window shows $(blocks_in start) blocks of the new field, not at least 3"
}
echo "ok: ship $(ship_in start), $(blocks_in start) blocks"

# --- Three headings: down (20), left (30), up (0). A ship pointing up is turned right
# first, since Down does nothing to it. ---
e2e_until 20 has_heading || fail "no record of the ship in the dump"
[ "$(local_field heading)" != 0 ] || steer_to Right 10 right
steer_to Down 20 down
steer_to Left 30 left
steer_to Up 0 up
sigs=$(printf '%s\n' "$(ship_sig down)" "$(ship_sig left)" "$(ship_sig up)" | sort -u | wc -l)
[ "$sigs" = 3 ] || fail "steering down, left and up did not give three pictures of the ship"
echo "ok: three headings, three pictures"
read -r x0 y0 <<<"$(ship_centre down)"
read -r x1 y1 <<<"$(ship_centre up)"
moved=$(awk -v a="$x0" -v b="$y0" -v c="$x1" -v d="$y1" 'BEGIN { dx = a - c; dy = b - d; print (dx * dx + dy * dy >= 16) ? 1 : 0 }')
[ "$moved" = 1 ] || fail "the ship did not move between ($x0, $y0) and ($x1, $y1)"
echo "ok: the ship moved from ($x0, $y0) to ($x1, $y1)"

# --- Faster, then fly and fire in turn up, right, down and left while the host adds
# blocks, until shots have destroyed some ---
hold Prior 0.4
destroyed=0
before=start
directions=(Up Right Down Left Right Up Left Down)
for round in $(seq 1 ${PLAY_ROUNDS:-40}); do
  key=${directions[$((round % ${#directions[@]}))]}
  xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
  xdotool keydown "$key" space
  sleep 0.5
  xdotool keyup "$key" space
  n=$(dumps_in_trace)
  e2e_until 10 shot_ended "$n" || fail "the ship's shot did not end"
  look "r$round"
  # A block cell of the previous look that is empty now was shot, unless the ship's box
  # overlaps it (the ship shows through the tile's transparent corners).
  read -r bx by bw bh _ <<<"$(ship_in "r$round")"
  for cell in $(comm -23 <(cells_in "$before") <(cells_in "r$round")); do
    c=${cell%,*}
    r=${cell#*,}
    clear=$(awk -v c="$c" -v r="$r" -v x="$bx" -v y="$by" -v w="$bw" -v h="$bh" \
      'BEGIN { print (x == "none" || c * 16 >= x + w || c * 16 + 16 <= x || r * 16 >= y + h || r * 16 + 16 <= y) ? 1 : 0 }')
    [ "$clear" = 1 ] && destroyed=$((destroyed + 1))
  done
  before="r$round"
  [ "$destroyed" -gt 0 ] && [ "$round" -ge 10 ] && break
done
[ "$destroyed" -gt 0 ] || fail "no shot destroyed a block in $round rounds"
echo "ok: shots destroyed $destroyed block(s) in $round rounds"
added=$(comm -13 <(cells_in start) <(cells_in "$before") | wc -l)
[ "$added" -gt 0 ] || fail "the host added no block in $round rounds"
echo "ok: the host added $added block(s)"

if [ -n "${QUARBO_SHOTS_DIR:-}" ]; then
  mkdir -p "$QUARBO_SHOTS_DIR"
  hold Right 0.3
  xdotool key space
  sleep 0.12
  e2e_screenshot "$QUARBO_SHOTS_DIR/play.png"
  echo "kept $QUARBO_SHOTS_DIR/play.png"
fi

e2e_key Escape
rc=$(lan_wait_exit 1 30)
[ "$rc" = 0 ] || fail "Esc ended the game with $rc"
echo "ok: Esc ended the game with 0"
