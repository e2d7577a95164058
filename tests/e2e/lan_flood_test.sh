#!/bin/bash
# A member of the session floods one machine with messages, malformed ones among them:
# that machine's receive passes still end and its frames go on.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/wizard_lib.sh"
source "$(dirname "$0")/lan_game.sh"

PEER=${QUARBO_SESSION_PEER:?QUARBO_SESSION_PEER must name the session test peer (ctest sets it)}
[ -x "$PEER" ] || e2e_fail "no session test peer at $PEER"
lan_setup 2

unknown() { grep -c '^Unknown message type' "$(game_err "$1")" || true; }

game_host 1 lanflood
e2e_until 10 playing 1 || e2e_fail "the host did not start playing"
H=$(dump_field 1 local)

# Machine 2 is the flooder: the session test peer in the game's session.
mkfifo "$E2E_TMP/peer.in"
lan_exec 2 "$PEER" --app F6482AA0-3878-11D0-9C47-004026171A4E --host-address "$(lan_addr 1)" <"$E2E_TMP/peer.in" >"$E2E_TMP/peer.out" 2>&1 &
E2E_PIDS+=($!)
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
t0=$(dump_record 1 "$H" tick)
sleep 8
d1=$(dumps 1)
t1=$(dump_record 1 "$H" tick)
u1=$(unknown 1)
echo "under the flood: $((d1 - d0)) dumps in 8 s, the host's ship moved on by $((t1 - t0)) ms," \
  "$((u1 - u0)) malformed messages dropped"
[ $((u1 - u0)) -gt 5000 ] || e2e_fail "too little of the flood arrived to tell"
# Each pass takes what had arrived when it began, up to the session's whole inbox, and
# writes a debug line for each malformed message: passes are long (a second on an idle
# machine), but they end, and a frame follows each. A pass that never ended would show no
# dump and no step at all.
[ $((d1 - d0)) -ge 2 ] || e2e_fail "the host's passes stalled under the flood"
[ $((t1 - t0)) -ge 2000 ] || e2e_fail "the host's frames stalled under the flood"
grep -q '^ok send' "$E2E_TMP/peer.out" && echo "note: the flood ended early"
echo "PASS"
