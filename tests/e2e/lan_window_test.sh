#!/bin/bash
# A joiner's window on a private LAN: Alt+Enter rebuilds it, and the game goes on with the
# title "Quarbo" and every ship's sounds; without the focus it runs no frames, but its
# window timer still takes its messages once a second, and it picks up at once when the
# focus comes back.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/wizard_lib.sh"
source "$(dirname "$0")/lan_game.sh"

lan_setup 2

holds_both() { [ "$(dump_ids 2 | wc -w)" = 2 ] && [ "$(dump_ids 1 | wc -w)" = 2 ]; }

game_host 1 lanwindow
e2e_until 10 playing 1 || e2e_fail "the host did not start playing"
game_join 2
e2e_until 15 playing 2 || e2e_fail "machine 2 did not join"
e2e_until 4 holds_both || e2e_fail "the machines do not hold both ships"
H=$(dump_field 1 local)
J=$(dump_field 2 local)

echo "--- Alt+Enter on machine 2 rebuilds its window; the game goes on"
old=${GAME_WID[2]}
# Return is let go before Alt, as a player does: the rebuild comes with Return's release.
DISPLAY=${GAME_DISPLAY[2]} xdotool windowfocus --sync "$old" 2>/dev/null || true
DISPLAY=${GAME_DISPLAY[2]} xdotool keydown alt keydown Return
sleep 0.05
DISPLAY=${GAME_DISPLAY[2]} xdotool keyup Return keyup alt
new_window() {
  local w
  w=$(DISPLAY=${GAME_DISPLAY[2]} lan_window 2) || return 1
  [ "$w" != "$old" ] && GAME_WID[2]=$w
}
e2e_until 10 new_window || e2e_fail "machine 2 shows no new window"
title=$(DISPLAY=${GAME_DISPLAY[2]} xdotool getwindowname "${GAME_WID[2]}")
[ "$title" = Quarbo ] || e2e_fail "the rebuilt window's title is '$title'"
# Frames again: the own ship steps on from where a dump written after the rebuild had it.
d=$(dumps 2)
dumped() { [ "$(dumps 2)" -ge $((d + 2)) ]; }
e2e_until 20 dumped || e2e_fail "machine 2 writes no dumps after the rebuild"
t2=$(dump_record 2 "$J" tick)
stepped() { [ "$(dump_record 2 "$J" tick)" != "$t2" ]; }
e2e_until 20 stepped || e2e_fail "no frames after the rebuild"
playing 2 || e2e_fail "machine 2 stopped playing"
four_sounds() { [ "$(dump_record 2 "$1" sounds)" = 4 ]; }
for id in $H $J; do
  e2e_until 5 four_sounds "$id" || e2e_fail "ship $id has $(dump_record 2 "$id" sounds) sounds after the rebuild"
done
holds_both || e2e_fail "a machine lost a ship in the rebuild"

echo "--- machine 2's window loses the focus"
root=$(DISPLAY=${GAME_DISPLAY[2]} xdotool search --maxdepth 0 "" 2>/dev/null | head -n1)
DISPLAY=${GAME_DISPLAY[2]} xdotool windowfocus "$root"
sleep 1.5
t0=$(dump_record 2 "$J" tick)
d0=$(dumps 2)
h0=$(dump_record 2 "$H" heading)
# The host turns its ship; its syncs reach machine 2 only through its timer's passes.
# A key turns a ship towards its direction, unless it points there or right away from it.
key=Left
case "$(dump_record 1 "$H" heading)" in 10 | 30) key=Up ;; esac
game_hold 1 900 "$key"
sleep 4
t1=$(dump_record 2 "$J" tick)
d1=$(dumps 2)
h1=$(dump_record 2 "$H" heading)
echo "unfocused for 5 s: $((d1 - d0)) passes, own ship's last step $t0 -> $t1, host's heading $h0 -> $h1"
[ "$t1" = "$t0" ] || e2e_fail "machine 2 ran frames without the focus"
[ $((d1 - d0)) -ge 3 ] && [ $((d1 - d0)) -le 7 ] || e2e_fail "machine 2 did not take its messages once a second"
[ "$h1" != "$h0" ] || e2e_fail "machine 2 did not take the host's messages without the focus"

echo "--- the focus comes back: frames at once"
DISPLAY=${GAME_DISPLAY[2]} xdotool windowfocus --sync "${GAME_WID[2]}"
moved() { [ "$(dump_record 2 "$J" tick)" != "$t1" ]; }
e2e_until 1 moved || e2e_fail "machine 2 did not pick up when the focus came back"

echo "PASS"
