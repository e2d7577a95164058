#!/usr/bin/env bash
# Play over loss: three machines of a private LAN (network namespaces made here), each on
# its own display, play one game at each of 0, 2, 5 and 10 % loss (nftables on the LAN's
# bridge drops that share of the datagrams between machines, each way, from before the
# game starts), every player steering and firing on a striped field for LOSS_SECONDS (30
# unless set). For each loss it reports, from the test program's dumps, how many of the
# unguaranteed messages sent never arrived (exact: the gaps in each link's numbering) and,
# by type, how many arrived of those sent (read from dumps up to half a second apart, so a
# position still on its way may count as missing); the bytes the machines sent per message
# and how many more that is than at no loss, the copies per message, and whether the three
# block fields agree at the end. Needs root for the namespaces. About a minute a loss.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/../tests/e2e/lan.sh"
source "$(dirname "$0")/../tests/e2e/wizard_lib.sh"
source "$(dirname "$0")/../tests/e2e/lan_game.sh"

PLAY=${LOSS_SECONDS:-30}
LOSSES=${LOSS_LEVELS:-0 2 5 10}
MACHINES=3
lan_setup "$MACHINES"

counter() { lan_exec "$1" cat /sys/class/net/eth0/statistics/tx_bytes; }
stop_games() {
  local k
  for k in $(seq 1 "$MACHINES"); do e2e_kill "$(cat "$E2E_TMP/m$k/game.pid")" >/dev/null; done
  for k in $(seq 1 "$MACHINES"); do
    [ "$(lan_wait_exit "$k" 10)" != timeout ] || e2e_fail "machine $k did not end"
  done
}

base=""
for loss in $LOSSES; do
  lan_loss "$loss"
  for k in $(seq 1 "$MACHINES"); do rm -f "$(game_err "$k")"; done
  echo "--- $loss % loss"
  game_many "$MACHINES" "loss$loss" QUARBO_TEST_FIELD="$(striped_field)"
  declare -A tx0=()
  for k in $(seq 1 "$MACHINES"); do tx0[$k]=$(counter "$k"); done
  net_shares $(seq 1 "$MACHINES") >"$E2E_TMP/before"
  start=$(date +%s.%N)
  until=$(($(date +%s) + PLAY))
  drivers=()
  for k in $(seq 1 "$MACHINES"); do
    game_drive "$k" "$until" &
    drivers+=($!)
    e2e_own $!
  done
  wait "${drivers[@]}" 2>/dev/null || true
  sent=0
  for k in $(seq 1 "$MACHINES"); do sent=$((sent + $(counter "$k") - tx0[$k])); done
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  agree=no
  e2e_until 10 fields_agree $(seq 1 "$MACHINES") && agree=yes
  # A second more, for the last messages and the dumps that count them.
  sleep 1
  net_shares $(seq 1 "$MACHINES") >"$E2E_TMP/after"
  line=$(awk -v loss="$loss" -v bytes="$sent" -v s="$seconds" -v m="$MACHINES" -v agree="$agree" \
    -v base="$base" '
    FNR == NR { s0[$1] = $2; g0[$1] = $3; next }
    NF == 2 { d[$1] = $2 - s0[$1]; next }
    { n = $2 - s0[$1]; got = $3 - g0[$1]; total += n; arrived += got
      if (n > 0) shares = shares sprintf(", %s %d/%d", $1, got, n) }
    END {
      per = total > 0 ? bytes / total : 0
      extra = (base != "" && base > 0) ? sprintf(" (%+.0f %% over no loss)", 100 * (per / base - 1)) : ""
      printf "%s %% loss: %d of %d messages never arrived%s; %.0f B/s per player and other player, %.0f B a message sent, %.1f copies a message%s; fields agree: %s|%.1f\n",
        loss, d["missed"], total, shares, bytes / s / m / (m - 1), per, (total > 0 ? d["copies"] / total : 0), extra, agree, per
    }' "$E2E_TMP/before" "$E2E_TMP/after" | tr '_' ' ')
  echo "${line%|*}"
  [ -n "$base" ] || base=${line##*|}
  stop_games
done
lan_loss 0
