#!/usr/bin/env bash
# Traffic of a real game: four machines of a private LAN (network namespaces made here),
# every player steering and firing, for TRAFFIC_SECONDS (60 unless set). Reports what each
# player sends to each other player from the machines' interface counters (goal: at most
# 300 B/s), and the session layer's own share of those bytes, its keep-alives, their
# acknowledgements and its control messages, sorted out of a capture on the LAN's bridge
# by lan_traffic_classify.py (goal: at most 15 %). Needs root for the namespaces.
# TRAFFIC_PCAP=FILE keeps the capture, with the run's start and stop in FILE.times.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/../tests/e2e/lan.sh"
source "$(dirname "$0")/../tests/e2e/wizard_lib.sh"
source "$(dirname "$0")/../tests/e2e/lan_game.sh"

DURATION=${TRAFFIC_SECONDS:-60}
MACHINES=4
GOAL_BYTES=300
GOAL_SHARE=15
command -v tcpdump >/dev/null || e2e_fail "no tcpdump (tools/install-deps.sh --tests)"

lan_setup "$MACHINES"

playing() { [ "$(dump_field "$1" state)" = 1 ]; }
counter() { lan_exec "$1" cat "/sys/class/net/eth0/statistics/$2"; }
now() { date +%s.%N; }

# Every frame that crosses the bridge, from before the first machine starts.
ip netns exec "$LAN_BRIDGE_NS" tcpdump -i br0 -s 0 -U -n -w "$E2E_TMP/lan.pcap" udp \
  2>"$E2E_TMP/tcpdump.err" &
CAPTURE=$!
e2e_own $CAPTURE
listening() { grep -q 'listening on' "$E2E_TMP/tcpdump.err"; }
e2e_until 10 listening || e2e_fail "tcpdump did not start: $(cat "$E2E_TMP/tcpdump.err")"

game_many "$MACHINES" traffic

# Every player steers and fires: a steering key held for a time drawn from TRAFFIC_HOLD_MS
# ("600 1600" unless set), again and again, with Space held too in TRAFFIC_FIRE_PERCENT (40)
# of the holds. What the game sends for its ship follows its rules: a control message for
# each shot launched (a new one each time the last ends while Space is held), each change
# of speed and each release of up or down; a position each second and at each bounce. With
# these defaults a player sends about 1.4 control messages and 1 to 2 positions a second,
# the mix of the game the traffic goal was set from; TRAFFIC_FIRE_PERCENT=100 fires without
# pause, a new shot every 400 ms.
read -r HOLD_LO HOLD_HI <<<"${TRAFFIC_HOLD_MS:-600 1600}"
FIRE_PERCENT=${TRAFFIC_FIRE_PERCENT:-40}
export GAME_HOLD_MS="$HOLD_LO $HOLD_HI" GAME_FIRE_PERCENT=$FIRE_PERCENT

declare -A tx0
start=$(now)
for k in $(seq 1 "$MACHINES"); do
  tx0[$k]=$(counter "$k" tx_bytes)
done
end_s=$(awk -v a="$start" -v d="$DURATION" 'BEGIN { printf "%d", a + d + 1 }')
for k in $(seq 1 "$MACHINES"); do
  game_drive "$k" "$end_s" &
  e2e_own $!
done
# The run itself is the measurement: it lasts until the end second.
while [ "$(date +%s)" -lt "$end_s" ]; do sleep 0.2; done
declare -A tx
for k in $(seq 1 "$MACHINES"); do
  tx[$k]=$(($(counter "$k" tx_bytes) - tx0[$k]))
done
stop=$(now)
for k in $(seq 1 "$MACHINES"); do
  kill -0 "$(cat "$E2E_TMP/m$k/game.pid")" 2>/dev/null || e2e_fail "machine $k ended during the run"
  [ "$(dump_field "$k" lost)" = 0 ] || e2e_fail "machine $k lost the session"
done
# Let the capture take the last frames of the window, then stop it.
sleep 0.5
kill -INT $(pgrep -P "$CAPTURE") "$CAPTURE" 2>/dev/null || true
wait "$CAPTURE" 2>/dev/null || true

seconds=$(awk -v a="$start" -v b="$stop" 'BEGIN { print b - a }')
peers=$((MACHINES - 1))
total=0
for k in $(seq 1 "$MACHINES"); do total=$((total + tx[$k])); done
per_peer=$(awk -v t="$total" -v s="$seconds" -v m="$MACHINES" -v p="$peers" 'BEGIN { printf "%.0f", t / s / m / p }')
if [ -n "${TRAFFIC_PCAP:-}" ]; then
  cp "$E2E_TMP/lan.pcap" "$TRAFFIC_PCAP"
  echo "$start $stop" >"$TRAFFIC_PCAP.times"
fi
python3 "$(dirname "$0")/lan_traffic_classify.py" "$E2E_TMP/lan.pcap" "$start" "$stop" "$MACHINES" \
  >"$E2E_TMP/classes" || e2e_fail "the capture could not be read"
awk -v s="$seconds" -v m="$MACHINES" -v hold="$HOLD_LO..$HOLD_HI" -v fire="$FIRE_PERCENT" -v pp="$per_peer" -v gb="$GOAL_BYTES" -v gs="$GOAL_SHARE" '
  $1 == "total" { total = $2; next }
  $1 == "own" { own = $2; next }
  { name[++n] = $1; count[n] = $2; bytes[n] = $3 }
  END {
    printf "%d machines, every player steering and firing for %.0f s (keys held %s ms, Space in %d %% of the holds)\n", m, s, hold, fire
    printf "per player and other player: %d B/s on the wire from the interface counters (goal <= %d: %s)\n",
      pp, gb, (pp <= gb) ? "met" : "MISSED"
    share = total > 0 ? 100 * own / total : 0
    printf "the session layer'"'"'s own bytes: %.1f %% of the %.0f B/s the capture holds per direction (goal <= %d %%: %s)\n",
      share, total, gs, (share <= gs) ? "met" : "MISSED"
    printf "per direction of a link and second:"
    for (i = 1; i <= n; i++) { gsub("_", " ", name[i]); printf "%s %.1f %s (%.0f B)", (i > 1) ? ";" : "", count[i], name[i], bytes[i] }
    printf "\n"
  }' "$E2E_TMP/classes"
for k in $(seq 1 "$MACHINES"); do
  echo "machine $k sends $(awk -v t="${tx[$k]}" -v s="$seconds" 'BEGIN { printf "%.0f", t / s }') B/s"
done
