#!/bin/bash
# Machines leaving a game on a private LAN the hard ways: a killed program disappears
# from the others, and a machine whose cable stays pulled is dropped by the others, tries
# for a minute to get back in, then shows "You have been disconnected from the session"
# once and plays on alone.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/wizard_lib.sh"
source "$(dirname "$0")/lan_game.sh"

lan_setup 3


game_three lanleave
for k in 1 2 3; do
  e2e_until 4 holds "$k" "$H $J2 $J3" || e2e_fail "machine $k holds $(dump_ids "$k")"
done

echo "--- machine 3 is killed: the others drop it"
[ -n "$(e2e_kill -KILL "$(cat "$E2E_TMP/m3/game.pid")")" ] || e2e_fail "machine 3 was not running"
for k in 1 2; do
  e2e_until 8 holds "$k" "$H $J2" || e2e_fail "machine $k still holds $(dump_ids "$k")"
done
for k in 1 2; do
  [ "$(dump_field "$k" lost)" = 0 ] || e2e_fail "machine $k lost its session"
done

echo "--- machine 2's cable is pulled: the host drops it, and after a minute it shows string 44 once"
lan_unplug 2
pulled=$SECONDS
e2e_until 8 holds 1 "$H" || e2e_fail "the host still holds $(dump_ids 1)"
# The box is modal: while it is up, machine 2 writes no dumps.
stalled() {
  local a
  a=$(dumps 2)
  sleep 1.5
  [ "$(dumps 2)" = "$a" ]
}
e2e_until 75 stalled || e2e_fail "machine 2 shows no box"
[ $((SECONDS - pulled)) -ge 60 ] || e2e_fail "machine 2 gave up after $((SECONDS - pulled)) s"
kill -0 "$(cat "$E2E_TMP/m2/game.pid")" || e2e_fail "machine 2 ended"
# The grey box in the middle of the window.
box_area() {
  DISPLAY=${GAME_DISPLAY[2]} import -window "${GAME_WID[2]}" "$E2E_TMP/box.png"
  e2e_mean "$E2E_TMP/box.png" 200x40+220+225
}
shown=$(box_area)
awk -v m="$shown" 'BEGIN { exit !(m > 0.5) }' || e2e_fail "machine 2 shows no box in its window ($shown)"
game_key 2 Return
lost() { [ "$(dump_field 2 lost)" = 1 ]; }
e2e_until 5 lost || e2e_fail "machine 2 did not go on with the session lost"
# No second box: dumps keep coming, seven more of them (about three and a half seconds).
a=$(dumps 2)
more_dumps() { [ $(($(dumps 2) - a)) -ge 7 ]; }
e2e_until 30 more_dumps || e2e_fail "machine 2 stopped again ($a -> $(dumps 2) dumps): a second box?"
[ "$(dump_field 2 state)" = 1 ] || e2e_fail "machine 2 stopped playing"
gone=$(box_area)
awk -v m="$gone" 'BEGIN { exit !(m < 0.3) }' || e2e_fail "machine 2 still shows a box ($gone)"
[ "$(dump_field 1 lost)" = 0 ] || e2e_fail "the host lost its session"
echo "PASS"
