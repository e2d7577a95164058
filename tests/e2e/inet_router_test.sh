#!/bin/bash
# Router mapping against what the devices of a home network may do, over the internet of
# namespaces (inet.sh). A fake UPnP gateway that answers discovery first is not believed:
# the host names router 1's address and router 1 forwards. When router 1's miniupnpd
# restarts on another port the mapping comes back. A gateway that dribbles its answers
# cannot keep the program from ending within a second of Esc. Forged NAT-PMP answers that
# name another address are checked against a STUN server, and the host says so instead of
# naming an address that does not work.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/inet.sh"
inet_check
source "$(dirname "$0")/wizard_lib.sh"
source "$(dirname "$0")/lan_game.sh"

inet_setup 3

notice() { grep -h '^Quarbo: ' "$E2E_TMP/m$1/game.out" 2>/dev/null | tail -n1; }
has_notice() { [ -n "$(notice "$1")" ]; }
mapped() { [ -n "$(inet_mappings "$1")" ]; }
unmapped() { [ -z "$(inet_mappings "$1")" ]; }
upnp_on() { grep -q "HTTP listening on port $2" "$E2E_TMP/r$1/miniupnpd.log" 2>/dev/null; }
# Esc on machine K; the program must end with 0 within LIMIT seconds of the key.
quit_within() {
  local k=$1 limit=$2 started rc took
  GAME_WID[$k]=$(DISPLAY=${GAME_DISPLAY[$k]} lan_window "$k") || e2e_fail "machine $k shows no window"
  DISPLAY=${GAME_DISPLAY[$k]} xdotool windowfocus --sync "${GAME_WID[$k]}" 2>/dev/null || true
  started=$(date +%s.%N)
  # Through the focus (XTEST), as a player's key: the program may end on the press, and a
  # release sent to its window by name would then be an X error.
  DISPLAY=${GAME_DISPLAY[$k]} xdotool key Escape
  rc=$(lan_wait_exit "$k" 30)
  took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  echo "machine $k ended $took s after Esc"
  [ "$rc" = 0 ] || e2e_fail "machine $k did not end with 0 ($rc)"
  awk -v t="$took" -v l="$limit" 'BEGIN { exit !(t <= l) }' || e2e_fail "machine $k took $took s to end"
}

echo "--- home 1: a fake UPnP gateway answers discovery at once, miniupnpd on router 1 later"
inet_device 1 3
inet_fake "${LAN_TAG}-d1" igd 192.168.1.3 198.51.100.66 "$E2E_TMP/fake1.log"
inet_upnp_start 1 2001 no
e2e_until 10 upnp_on 1 2001 || e2e_fail "miniupnpd did not start: $(tail -n 5 "$E2E_TMP/r1/miniupnpd.log")"
# A lease of 70 s: the host renews after about 35 s.
game_host 1 fakeigd QUARBO_TEST_LEASE=70
e2e_until 10 playing 1 || e2e_fail "the host did not start playing"
e2e_until 15 has_notice 1 || e2e_fail "the host printed no line on where friends join"
echo "host: $(notice 1)"
notice 1 | grep -q "join at $(inet_public 1)\$" || e2e_fail "the host does not name $(inet_public 1)"
e2e_until 5 mapped 1 || e2e_fail "router 1 forwards nothing"
grep -q "search from 192.168.1.2" "$E2E_TMP/fake1.log" || e2e_fail "the fake gateway saw no search"
grep -q HTTP "$E2E_TMP/fake1.log" && e2e_fail "the host asked the fake gateway: $(grep HTTP "$E2E_TMP/fake1.log")"

echo "--- router 1's miniupnpd restarts on another port; the mapping comes back"
inet_upnp_stop 1
# A router that restarts forgets its forwardings.
for chain in "filter miniupnpd" "nat prerouting_miniupnpd" "nat postrouting_miniupnpd"; do
  inet_router 1 nft flush chain inet $chain
done
unmapped 1 || e2e_fail "router 1 still forwards after it restarted"
inet_upnp_start 1 2002 no
e2e_until 10 upnp_on 1 2002 || e2e_fail "miniupnpd did not start again"
e2e_until 60 mapped 1 || e2e_fail "the mapping did not come back: $(tail -n 5 "$E2E_TMP/r1/miniupnpd.log")"
echo "router 1: $(inet_mappings 1 | sed 's/^ *//')"
quit_within 1 1.0
e2e_until 5 unmapped 1 || e2e_fail "router 1 still forwards after the host left: $(inet_mappings 1)"

echo "--- home 2: the gateway dribbles its answers, one byte every 2 s"
inet_fake "${LAN_TAG}-r2" dribble 192.168.2.1 "$E2E_TMP/dribble.log"
dribble_up() { inet_router 2 ss -ltn | grep -q '192.168.2.1:5000'; }
e2e_until 5 dribble_up || e2e_fail "the dribbling gateway did not start"
game_host 2 dribble
e2e_until 10 playing 2 || e2e_fail "machine 2 did not start playing"
dribbling() { grep -q open "$E2E_TMP/dribble.log" 2>/dev/null; }
e2e_until 10 dribbling || e2e_fail "machine 2 did not ask the dribbling gateway"
grep -q closed "$E2E_TMP/dribble.log" && e2e_fail "machine 2 gave up on the gateway before Esc"
quit_within 2 1.0

echo "--- home 3: a LAN device forges the gateway's NAT-PMP answers; the router ignores NAT-PMP"
inet_device 3 3
inet_router 3 nft add rule inet filter input udp dport 5351 drop
# It knows which ports machine 3 asks from: a hundred of them.
lan_exec 3 sysctl -qw net.ipv4.ip_local_port_range="40000 40099"
inet_fake "${LAN_TAG}-d3" spoof 192.168.3.1 192.168.3.2 47624 40000 40099
game_host 3 spoofed QUARBO_STUN=203.0.113.254:3478
e2e_until 10 playing 3 || e2e_fail "machine 3 did not start playing"
e2e_until 20 has_notice 3 || e2e_fail "machine 3 printed no line on where friends join"
echo "host: $(notice 3)"
notice 3 | grep -q "join at" && e2e_fail "machine 3 names an address that does not work"
notice 3 | grep -q "reach 198.51.100.77, but the internet sees this machine at $(inet_public 3);" ||
  e2e_fail "machine 3 does not say that the router's answer and STUN disagree"
quit_within 3 1.0
echo "PASS"
