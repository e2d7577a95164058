#!/usr/bin/env bash
# Soak: four machines of a private LAN (network namespaces made here) play one game with
# random keys for SOAK_SECONDS (600 unless set). Afterwards: no program's resident memory
# grew after the first minute, no box stopped a program, and the four block fields agree.
# Reports each player's traffic in bytes per second from the machines' interface counters,
# next to what the sending rules allow. Needs root for the namespaces; runs on its own
# (label "soak"), not with the other benchmarks.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/../tests/e2e/lan.sh"
source "$(dirname "$0")/../tests/e2e/wizard_lib.sh"
source "$(dirname "$0")/../tests/e2e/lan_game.sh"

# Ten minutes is long enough for a tidy-up of /tmp to take the files from under the run:
# keep them in the build directory instead.
SOAK_DIR=${QUARBO_BUILD_DIR:-$(dirname "$0")/../build}
mkdir -p "$SOAK_DIR"
rmdir "$E2E_TMP"
E2E_TMP=$(mktemp -d "$SOAK_DIR/soak.XXXXXX")

DURATION=${SOAK_SECONDS:-600}
SETTLE=60                # memory is compared from here on
[ "$DURATION" -gt "$SETTLE" ] || SETTLE=$((DURATION / 2))
GROWTH_LIMIT_KB=1024     # allocator noise; a leak per message grows far beyond this
MACHINES=4

lan_setup "$MACHINES"

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$(cat "$E2E_TMP/m$1/game.pid")/status"; }
counter() { lan_exec "$1" cat "/sys/class/net/eth0/statistics/$2"; }

game_host 1 soak
e2e_until 10 playing 1 || e2e_fail "the host did not start playing"
for k in $(seq 2 "$MACHINES"); do
  game_join "$k"
  e2e_until 15 playing "$k" || e2e_fail "machine $k did not join"
done

# Random keys on every machine: a steering, speed or fire key held for 50..500 ms.
KEYS=(Left Right Up Down Prior Next space Left Right space)
drive() {
  local k=$1 until=$2 key ms
  RANDOM=$((k * 7919))
  while [ "$(date +%s)" -lt "$until" ]; do
    key=${KEYS[$((RANDOM % ${#KEYS[@]}))]}
    ms=$((50 + RANDOM % 450))
    game_hold "$k" "$ms" "$key" >/dev/null 2>&1 || true
    sleep 0.0$((RANDOM % 10))
  done
}

start=$(date +%s)
end=$((start + DURATION))
declare -A tx0 rx0
for k in $(seq 1 "$MACHINES"); do
  tx0[$k]=$(counter "$k" tx_bytes)
  rx0[$k]=$(counter "$k" rx_bytes)
  drive "$k" "$end" &
  e2e_own $!
done

declare -A rss_settled rss_max dumps_settled
sleep "$SETTLE"
for k in $(seq 1 "$MACHINES"); do
  rss_settled[$k]=$(rss_kb "$k")
  rss_max[$k]=${rss_settled[$k]}
  dumps_settled[$k]=$(dumps "$k")
done
while [ "$(date +%s)" -lt "$end" ]; do
  sleep 10
  for k in $(seq 1 "$MACHINES"); do
    kill -0 "$(cat "$E2E_TMP/m$k/game.pid")" 2>/dev/null || e2e_fail "machine $k ended during the soak"
    r=$(rss_kb "$k")
    [ "$r" -gt "${rss_max[$k]}" ] && rss_max[$k]=$r
  done
done
elapsed=$(($(date +%s) - start))
declare -A tx rx
for k in $(seq 1 "$MACHINES"); do
  tx[$k]=$(($(counter "$k" tx_bytes) - tx0[$k]))
  rx[$k]=$(($(counter "$k" rx_bytes) - rx0[$k]))
done
sleep 1  # the drivers let go of their keys

failed=0
for k in $(seq 1 "$MACHINES"); do
  growth=$((rss_max[$k] - rss_settled[$k]))
  # A box stops the program's passes, and with them its dumps (two a second).
  written=$(($(dumps "$k") - dumps_settled[$k]))
  expected=$(((elapsed - SETTLE) * 3 / 2))
  echo "machine $k: resident ${rss_settled[$k]} kB after ${SETTLE} s, at most ${rss_max[$k]} kB later" \
    "(+${growth} kB); ${written} dumps since; lost=$(dump_field "$k" lost)"
  [ "$growth" -le "$GROWTH_LIMIT_KB" ] || { echo "FAIL: machine $k's memory grew by ${growth} kB" >&2; failed=1; }
  [ "$written" -ge "$expected" ] || { echo "FAIL: machine $k stood still (a box?)" >&2; failed=1; }
  [ "$(dump_field "$k" lost)" = 0 ] || { echo "FAIL: machine $k lost the session" >&2; failed=1; }
  [ "$(dump_ids "$k" | wc -w)" = "$MACHINES" ] || { echo "FAIL: machine $k holds $(dump_ids "$k")" >&2; failed=1; }
done
agree() {
  local k
  for k in $(seq 2 "$MACHINES"); do same_grid 1 "$k" || return 1; done
}
if e2e_until 5 agree; then
  echo "the four block fields agree: $(dump_blocks 1) blocks"
else
  echo "FAIL: the block fields differ at the end" >&2
  failed=1
fi

# Traffic. Each machine sends only its own player's messages (the host also the blocks);
# the interface counts IP, UDP and ENet overhead and the session's keep-alives too.
total=0
for k in $(seq 1 "$MACHINES"); do
  rate=$((tx[$k] / elapsed))
  total=$((total + rate))
  echo "machine $k: sends ${rate} B/s, receives $((rx[$k] / elapsed)) B/s"
done
peers=$((MACHINES - 1))
# What the sending rules allow one player, per other player and second, with every
# message in a datagram of its own (IP 20 + UDP 8 + ENet header 4 + command 6 bytes):
# a sync a second (24 bytes) and one per bounce, a control message at most every 40 ms
# (2 bytes). Bounces and block hits are not bounded by the rules; the figure leaves them out.
per_datagram=38
bound=$(((24 + per_datagram) + 25 * (2 + per_datagram)))
echo "per player: $((total / MACHINES)) B/s on the wire to ${peers} others," \
  "$((total / MACHINES / peers)) B/s per other player;" \
  "the sending rules allow about ${bound} B/s per other player without bounces"
exit "$failed"
