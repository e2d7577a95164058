#!/usr/bin/env bash
# Frames a second of a game host that a member floods with two-byte malformed messages as
# fast as it can (the session test peer, on another machine of a private LAN in network
# namespaces), next to the same host before the flood. Goal: at least 55 a second under
# the flood. Needs root for the namespaces.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/../tests/e2e/lan.sh"
source "$(dirname "$0")/../tests/e2e/wizard_lib.sh"
source "$(dirname "$0")/../tests/e2e/lan_game.sh"

SECONDS_MEASURED=${FLOOD_SECONDS:-6}
GOAL=55
PEER=${QUARBO_SESSION_PEER:-${QUARBO_BUILD_DIR:-$(dirname "$0")/../build}/tests/session/session_peer}
[ -x "$PEER" ] || e2e_fail "no session test peer at $PEER"
lan_setup 2

unknown() {
  awk '/^Unknown message type [0-9]/{ n++ } /^Unknown message types: /{ n += $4 } END { print n + 0 }' \
    "$(game_err "$1")" 2>/dev/null
}
# Frames a second of machine 1 over SECONDS_MEASURED, from its dumps' frame counts.
fps() {
  local f0 s0 f1 s1
  f0=$(dump_field 1 frames)
  s0=$(dump_field 1 t)
  sleep "$SECONDS_MEASURED"
  f1=$(dump_field 1 frames)
  s1=$(dump_field 1 t)
  awk -v f=$((f1 - f0)) -v ms=$((s1 - s0)) 'BEGIN { printf "%.1f", (ms > 0) ? 1000 * f / ms : 0 }'
}

game_host 1 benchflood
e2e_until 10 playing 1 || e2e_fail "the host did not start playing"
H=$(dump_field 1 local)
sleep 1
idle=$(fps)

mkfifo "$E2E_TMP/peer.in"
lan_exec 2 "$PEER" --app F6482AA0-3878-11D0-9C47-004026171A4E --host-address "$(lan_addr 1)" <"$E2E_TMP/peer.in" >"$E2E_TMP/peer.out" 2>&1 &
e2e_own $!
exec 7>"$E2E_TMP/peer.in"
echo "join benchflood" >&7
echo "create flooder" >&7
peer_ready() { grep -q '^ok create' "$E2E_TMP/peer.out"; }
e2e_until 15 peer_ready || e2e_fail "the flooder did not join"
u0=$(unknown 1)
echo "send $H u 100000000 2 0" >&7
flooding() { [ "$(unknown 1)" -gt $((u0 + 1000)) ]; }
e2e_until 10 flooding || e2e_fail "the flood does not arrive"
u1=$(unknown 1)
w0=$(date +%s%N)
flooded=$(fps)
w1=$(date +%s%N)
rate=$(awk -v n=$(($(unknown 1) - u1)) -v w=$((w1 - w0)) 'BEGIN { printf "%.0f", n / (w / 1e9) }')
verdict=$(awk -v f="$flooded" -v g="$GOAL" 'BEGIN { print (f >= g) ? "met" : "MISSED" }')
echo "a host flooded by a member with ${rate} malformed messages a second: ${flooded} frames a second" \
  "(${idle} before the flood; goal >= ${GOAL}: $verdict)"
