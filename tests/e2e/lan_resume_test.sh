#!/bin/bash
# Machines whose network blinks or moves in play, on a private LAN of a host and two
# joiners: a joiner unplugged for 10 s is back on every screen within 5 s of being
# plugged in, steering its ship and holding the host's field, without ever showing the
# disconnected box; a joiner whose address changes stays in; a host unplugged for 10 s
# is replaced by exactly one joiner, and shows the box once it is back.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/wizard_lib.sh"
source "$(dirname "$0")/lan_game.sh"

lan_setup 3

# Machine K writes a dump at least every 1.5 s for the next S seconds. The box is modal:
# while it is up, the machine writes none.
dumps_flow() {
  local k=$1 until=$((SECONDS + $2)) a b
  a=$(dumps "$k")
  while [ "$SECONDS" -lt "$until" ]; do
    sleep 1.5
    b=$(dumps "$k")
    [ "$b" -gt "$a" ] || { echo "machine $k wrote no dump for 1.5 s"; return 1; }
    a=$b
  done
}
# The grey box in the middle of machine K's window.
box_shown() {
  DISPLAY=${GAME_DISPLAY[$1]} import -window "${GAME_WID[$1]}" "$E2E_TMP/box$1.png"
  awk -v m="$(e2e_mean "$E2E_TMP/box$1.png" 200x40+220+225)" 'BEGIN { exit !(m > 0.5) }'
}
stalled() {
  local a
  a=$(dumps "$1")
  sleep 1.5
  [ "$(dumps "$1")" = "$a" ]
}
all_hold() {
  local k
  for k in "$@"; do holds "$k" "$ALL" || return 1; done
}
masks_agree() { same_grid 1 2 && same_grid 1 3; }
# Keeps a cable out until S seconds after it was pulled, at UNPLUGGED.
out_until() { while [ $((SECONDS - UNPLUGGED)) -lt "$1" ]; do sleep 0.2; done; }

game_three lanresume QUARBO_TEST_FIELD="$(striped_field)"
ALL=$(printf '%s\n' "$H" "$J2" "$J3" | sort -n | tr '\n' ' ' | sed 's/ $//')
e2e_until 4 all_hold 1 2 3 || e2e_fail "not every machine holds $ALL: $(dump_ids 1)/ $(dump_ids 2)/ $(dump_ids 3)"

echo "--- machine 2 is unplugged for 10 s: the others drop it, it plays on without a box"
lan_unplug 2
UNPLUGGED=$SECONDS
e2e_until 8 holds 1 "$H $J3" || e2e_fail "the host still holds $(dump_ids 1)"
dumps_flow 2 $((10 - (SECONDS - UNPLUGGED))) || e2e_fail "machine 2 stopped while unplugged: a box?"
out_until 10
lan_plug 2
start=$SECONDS
e2e_until 5 all_hold 1 2 3 || e2e_fail "machine 2 is not back everywhere: $(dump_ids 1)/ $(dump_ids 2)/ $(dump_ids 3)"
echo "machine 2 back on every screen $((SECONDS - start)) s after it was plugged in"
e2e_until 3 masks_agree || e2e_fail "the block fields differ"
steer_seen 2 "$J2" 1 3
[ "$(dump_field 2 lost)" = 0 ] || e2e_fail "machine 2 lost its session"
[ "$(dump_field 2 host)" = 0 ] || e2e_fail "machine 2 took itself for host"
dumps_flow 2 2 || e2e_fail "machine 2 shows a box"

echo "--- machine 3's address changes while it plays: it stays in, no box"
lan_exec 3 ip addr del 10.77.0.3/24 dev eth0
lan_exec 3 ip addr add 10.77.0.13/24 broadcast 10.77.0.255 dev eth0
dumps_flow 3 5 || e2e_fail "machine 3 stopped: a box?"
all_hold 1 2 3 || e2e_fail "a machine dropped machine 3: $(dump_ids 1)/ $(dump_ids 2)/ $(dump_ids 3)"
steer_seen 3 "$J3" 1 2
[ "$(dump_field 3 lost)" = 0 ] || e2e_fail "machine 3 lost its session"

echo "--- the host is unplugged for 10 s: one joiner takes over; back, the old host shows the box"
lan_unplug 1
UNPLUGGED=$SECONDS
e2e_until 10 one_host 2 3 || e2e_fail "not exactly one joiner became host"
out_until 10
lan_plug 1
e2e_until 10 stalled 1 || e2e_fail "the old host shows no box"
e2e_until 5 box_shown 1 || e2e_fail "the old host shows no box in its window"
one_host 2 3 || e2e_fail "not exactly one host among the joiners"
[ "$(dump_field 2 lost)" = 0 ] || e2e_fail "machine 2 lost its session"
[ "$(dump_field 3 lost)" = 0 ] || e2e_fail "machine 3 lost its session"
echo "PASS"
