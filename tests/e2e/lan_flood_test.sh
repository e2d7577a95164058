#!/bin/bash
# A member of the session floods the host with messages, malformed ones among them, as
# fast as it can: the host's frames go on, and an honest member's messages still reach it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/wizard_lib.sh"
source "$(dirname "$0")/lan_game.sh"

PEER=${QUARBO_SESSION_PEER:?QUARBO_SESSION_PEER must name the session test peer (ctest sets it)}
[ -x "$PEER" ] || e2e_fail "no session test peer at $PEER"
lan_setup 3

# Malformed messages the machine dropped: one debug line each for the first few of a
# second, then one line with the count of the rest.
unknown() {
  awk '/^Unknown message type [0-9]/{ n++ } /^Unknown message types: /{ n += $4 } END { print n + 0 }' \
    "$(game_err "$1")" 2>/dev/null
}
knows() { [ -n "$(dump_record "$1" "$2" heading)" ]; }

echo "--- a host, and an honest member on machine 3"
game_host 1 lanflood
e2e_until 10 playing 1 || e2e_fail "the host did not start playing"
H=$(dump_field 1 local)
game_join 3
e2e_until 15 playing 3 || e2e_fail "machine 3 did not join"
J=$(dump_field 3 local)
e2e_until 5 knows 1 "$J" || e2e_fail "the host holds no record of machine 3's ship $J"

# Machine 2 is the flooder: the session test peer in the game's session.
mkfifo "$E2E_TMP/peer.in"
lan_exec 2 "$PEER" --app F6482AA0-3878-11D0-9C47-004026171A4E --host-address "$(lan_addr 1)" <"$E2E_TMP/peer.in" >"$E2E_TMP/peer.out" 2>&1 &
e2e_own $!
exec 7>"$E2E_TMP/peer.in"
echo "join lanflood" >&7
echo "create flooder" >&7
peer_ready() { grep -q '^ok create' "$E2E_TMP/peer.out"; }
e2e_until 15 peer_ready || { cat "$E2E_TMP/peer.out" >&2; e2e_fail "the flooder did not join"; }

echo "--- flooding the host with two-byte messages"
u0=$(unknown 1)
echo "send $H u 2000000 2 0" >&7
flooding() { [ "$(unknown 1)" -gt $((u0 + 1000)) ]; }
e2e_until 10 flooding || e2e_fail "the flood does not arrive"
d0=$(dumps 1)
f0=$(dump_field 1 frames)
s0=$(dump_field 1 t)
t0=$(dump_record 1 "$H" tick)

echo "--- machine 3 steers its ship during the flood"
h0=$(dump_record 1 "$J" heading)
key=Left
case "$(dump_record 3 "$J" heading)" in 10 | 30) key=Up ;; esac
game_hold 3 700 "$key"
turned() { [ "$(dump_record 1 "$J" heading)" != "$h0" ]; }
e2e_until 4 turned || e2e_fail "the host never saw machine 3's ship turn (heading $h0)"
echo "the host sees ship $J turn from heading $h0 to $(dump_record 1 "$J" heading)"

# Four seconds of the host's own clock, however slowly its dumps come.
measured() { [ $(($(dump_field 1 t) - s0)) -ge 4000 ]; }
e2e_until 30 measured || e2e_fail "the host's dumps stalled under the flood"
d1=$(dumps 1)
f1=$(dump_field 1 frames)
s1=$(dump_field 1 t)
t1=$(dump_record 1 "$H" tick)
u1=$(unknown 1)
fps=$(awk -v f=$((f1 - f0)) -v ms=$((s1 - s0)) 'BEGIN { printf "%.1f", (ms > 0) ? 1000 * f / ms : 0 }')
echo "under the flood: $((d1 - d0)) dumps, $((f1 - f0)) frames in $((s1 - s0)) ms ($fps a second)," \
  "the host's ship moved on by $((t1 - t0)) ms, $((u1 - u0)) malformed messages dropped"
[ $((u1 - u0)) -gt 5000 ] || e2e_fail "too little of the flood arrived to tell"
# Frames went on: an idle host shows about 65 a second, one whose passes take the whole
# flood a few. The figure against its goal is bench/lan_flood_bench.sh's.
[ $((s1 - s0)) -ge 4000 ] || e2e_fail "the host's dumps stalled under the flood"
[ $((d1 - d0)) -ge 8 ] || e2e_fail "the host's passes stalled under the flood"
awk -v f="$fps" 'BEGIN { exit !(f >= 30) }' || e2e_fail "the host's frames nearly stopped under the flood ($fps a second)"
# The ship's tick is that of its last frame, up to a frame or two behind the dump's clock.
[ $((t1 - t0)) -ge $((s1 - s0 - 100)) ] || e2e_fail "the host's ship stalled under the flood"
grep -q '^ok send' "$E2E_TMP/peer.out" && echo "note: the flood ended early"
echo "PASS"
