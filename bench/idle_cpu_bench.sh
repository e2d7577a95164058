#!/usr/bin/env bash
# CPU the program uses while the title screen sits idle: CPU time over wall time of one
# core, measured side by side over the same seconds. Goal: a few percent at most.
source "$(dirname "$0")/../tests/e2e/lib.sh"

SECONDS_MEASURED=${IDLE_SECONDS:-5}
GOAL=5

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

e2e_start_x 1024x768
e2e_start_game
e2e_wait_window
sleep 1.5  # let start-up settle: fonts, the title picture, the music

hz=$(getconf CLK_TCK)
t0=$(cpu_ticks "$E2E_GAME_PID")
w0=$(date +%s%N)
sleep "$SECONDS_MEASURED"
t1=$(cpu_ticks "$E2E_GAME_PID")
w1=$(date +%s%N)

percent=$(awk -v t=$((t1 - t0)) -v hz="$hz" -v w=$((w1 - w0)) 'BEGIN { printf "%.2f", 100 * (t / hz) / (w / 1e9) }')
verdict=$(awk -v p="$percent" -v g="$GOAL" 'BEGIN { print (p <= g) ? "met" : "MISSED" }')
echo "idle title screen: ${percent}% of one core over ${SECONDS_MEASURED}s (goal <= ${GOAL}%: $verdict)"
e2e_key Escape
e2e_wait_exit 3 >/dev/null
