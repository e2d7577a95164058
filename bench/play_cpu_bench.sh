#!/usr/bin/env bash
# CPU the program uses in play: a game hosted alone (the test-hooks build, on a machine of
# a private LAN in network namespaces) under Xvfb, the ship turning, moving and firing.
# CPU time of all its threads over wall time, in percent of one core. Goal: at most 15 %.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/../tests/e2e/lan.sh"
source "$(dirname "$0")/../tests/e2e/test_hooks.sh"
source "$(dirname "$0")/cpu_share.sh"

SECONDS_MEASURED=${PLAY_SECONDS:-6}
GOAL=15

test_hooks_program
e2e_start_x 1024x768
lan_setup 1
lan_start_game 1 QUARBO_TEST_HOST=bench-play
E2E_WID=$(lan_window 1) || e2e_fail "no game window"
xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
sleep 0.5
e2e_key Return
sleep 1.5
pid=$(cat "$E2E_TMP/m1/game.pid")
[ -n "$pid" ] || e2e_fail "no game process"
[ "$(xdotool getwindowname "$E2E_WID")" = "Quarbo (Host)" ] || e2e_fail "no game was hosted"

cpu_share_begin "$pid"
end=$((SECONDS + SECONDS_MEASURED))
keys=(Up Right Down Left)
i=0
while [ "$SECONDS" -lt "$end" ]; do
  xdotool keydown "${keys[$((i % 4))]}" space
  sleep 0.5
  xdotool keyup "${keys[$((i % 4))]}" space
  i=$((i + 1))
done
cpu_share_end "a game hosted alone, in play" "$SECONDS_MEASURED" "$GOAL"
e2e_key Escape
lan_wait_exit 1 5 >/dev/null
