#!/bin/bash
# One game on three machines of a private LAN, each on its own display, whose bridge loses
# a tenth of the datagrams between them, each way, from the start: every player steers and
# fires for 60 s on a striped field (blocks shot away all the time, and one added every
# second or two by the host). Afterwards the three block fields are the same. What share
# of each message type arrived is reported.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/wizard_lib.sh"
source "$(dirname "$0")/lan_game.sh"

PLAY=${LOSS_PLAY_SECONDS:-60}
lan_setup 3
lan_loss 10

echo "--- three machines join a game over a LAN that loses 10 %"
game_many 3 lossy QUARBO_TEST_FIELD="$(striped_field)"

echo "--- every player steers and fires for $PLAY s"
until=$(($(date +%s) + PLAY))
drivers=()
for k in 1 2 3; do
  game_drive "$k" "$until" &
  drivers+=($!)
  e2e_own $!
done
wait "${drivers[@]}" 2>/dev/null || true

echo "--- the three fields agree"
for k in 1 2 3; do
  kill -0 "$(cat "$E2E_TMP/m$k/game.pid")" 2>/dev/null || e2e_fail "machine $k ended during play"
  [ "$(dump_field "$k" lost)" = 0 ] || e2e_fail "machine $k lost the session"
done
# The host adds a block now and then, and the dumps are half a second apart, so they may be
# taken on either side of one: the fields must come to agree within a few seconds.
if ! e2e_until 10 fields_agree 1 2 3; then
  net_shares 1 2 3
  for k in 1 2 3; do echo "machine $k: $(dump_blocks "$k") blocks: $(dump_grid "$k")"; done
  e2e_fail "the fields differ after $PLAY s at 10 % loss"
fi
net_shares 1 2 3 | awk 'NF == 3 { printf "%s: %d of %d arrived\n", $1, $3, $2 }
                        NF == 2 { printf "%s: %d\n", $1, $2 }' | tr '_' ' '
echo "each machine holds $(dump_blocks 1) blocks, the same"
echo "PASS"
