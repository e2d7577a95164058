#!/usr/bin/env bash
# CPU the program uses while the title screen sits idle: CPU time over wall time of one
# core, measured side by side over the same seconds. Goal: a few percent at most.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/cpu_share.sh"

SECONDS_MEASURED=${IDLE_SECONDS:-5}
GOAL=5

e2e_start_x 1024x768
e2e_start_game
e2e_wait_window
sleep 1.5  # let start-up settle: fonts, the title picture, the music

cpu_share_begin "$E2E_GAME_PID"
sleep "$SECONDS_MEASURED"
cpu_share_end "idle title screen" "$SECONDS_MEASURED" "$GOAL"
e2e_key Escape
e2e_wait_exit 3 >/dev/null
