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

e2e_start_x 1024x768
lan_setup 1
lan_start_game 1 QUARBO_TEST_HOST=e2e-play
E2E_WID=$(lan_window 1) || fail "no game window on the LAN machine"
xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
sleep 0.5
e2e_key Return
for i in $(seq 1 100); do
  [ "$(xdotool getwindowname "$E2E_WID" 2>/dev/null)" = "Quarbo (Host)" ] && break
  sleep 0.05
done
[ "$(xdotool getwindowname "$E2E_WID")" = "Quarbo (Host)" ] || fail "no game was hosted"
echo "ok: Enter hosted a session"
sleep 1

# --- The ship appears on the host's field ---
look start
[ "$(ship_in start)" != " none" ] || fail "no ship in the first frames"
[ "$(blocks_in start)" -ge 3 ] || fail "the new field has $(blocks_in start) blocks, not at least 3"
echo "ok: ship $(ship_in start), $(blocks_in start) blocks"

# --- Three headings: down, left, up. From any start, these three are reached. ---
hold Right 0.8
hold Down 0.8
sleep 0.5
look down
hold Left 0.8
sleep 0.5
look left
hold Up 0.8
sleep 0.5
look up
for h in down left up; do
  [ "$(ship_in $h)" != " none" ] || fail "no ship after steering $h"
done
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
  sleep 0.45  # the last shot has ended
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
rc=$(lan_wait_exit 1 10)
[ "$rc" = 0 ] || fail "Esc ended the game with $rc"
echo "ok: Esc ended the game with 0"
