#!/bin/bash
# A hit between machines of a private LAN: the host's ship shoots a joiner's ship, placed in
# line with it on an empty field. The victim bursts on all three machines, the shooter
# counts its return down, and about five seconds later it is back at a new place, the same
# everywhere. Then a killed program's ship goes from the others, and so do its four sounds.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/wizard_lib.sh"
source "$(dirname "$0")/lan_game.sh"

lan_setup 3

# Machine K holds the record of ID at exactly (X, Y), in play.
placed() {
  [ "$(dump_record "$1" "$2" alive)" = 1 ] && [ "$(dump_record "$1" "$2" x)" = "$3.00" ] &&
    [ "$(dump_record "$1" "$2" y)" = "$4.00" ]
}
# Four originals, and four copies for each ship held.
sounds_match() { [ "$(dump_field "$1" buffers)" = $((4 + 4 * $(dump_ids "$1" | wc -w))) ]; }

# The host points right at (450, 200): its shot starts at (472, 216) and runs into the
# victim's square at the right edge, (607, 200) to (639, 232), where it bounces and flies
# on inside the square for a while. The third ship is out of the way, the field empty.
EMPTY=$(printf '0%.0s' $(seq 1 300))
game_host 1 lanhit QUARBO_TEST_FIELD="$EMPTY" QUARBO_TEST_SPAWN=450,200,10
e2e_until 10 playing 1 || e2e_fail "the host did not start playing"
game_join 2 QUARBO_TEST_SPAWN=607,200,0
e2e_until 15 playing 2 || e2e_fail "machine 2 did not join"
game_join 3 QUARBO_TEST_SPAWN=100,400,20
e2e_until 15 playing 3 || e2e_fail "machine 3 did not join"
H=$(dump_field 1 local)
V=$(dump_field 2 local)
O=$(dump_field 3 local)
ALL=$(printf '%s\n' "$H" "$V" "$O" | sort -n | tr '\n' ' ' | sed 's/ $//')
echo "shooter $H, victim $V, onlooker $O"

echo "--- every machine holds the three ships where they were put"
for k in 1 2 3; do
  e2e_until 5 holds "$k" "$ALL" || e2e_fail "machine $k holds $(dump_ids "$k"), not $ALL"
  e2e_until 5 placed "$k" "$H" 450 200 || e2e_fail "machine $k: the shooter is not at (450, 200)"
  e2e_until 5 placed "$k" "$V" 607 200 || e2e_fail "machine $k: the victim is not at (607, 200)"
  e2e_until 5 placed "$k" "$O" 100 400 || e2e_fail "machine $k: the onlooker is not at (100, 400)"
  e2e_until 5 sounds_match "$k" ||
    e2e_fail "machine $k: $(dump_field "$k" buffers) sound buffers for $(dump_ids "$k")"
  [ "$(dump_field "$k" fragments)" = 0 ] || e2e_fail "machine $k shows fragments before any hit"
done
declare -A MARK
for k in 1 2 3; do MARK[$k]=$(dump_history "$k" "$V" | wc -l); done
# The dumps since the shot, and the victim's place there.
since() { dump_history "$1" "$V" | tail -n +$((MARK[$1] + 1)); }

echo "--- the host fires; its shot hits the victim"
down() { [ "$(dump_record "$1" "$V" alive)" = 0 ]; }
# A shot stopped by a block the host has just added, or one that a slow frame carried
# past the square, is followed by another.
for try in $(seq 1 6); do
  game_hold 1 150 space
  e2e_until 2 down 1 && break
done
down 1 || e2e_fail "the host's shots did not hit the victim"
echo "shot $try hit"
[ "$(dump_record 1 "$V" pending)" = 1 ] || e2e_fail "the host does not count the victim's return down"
[ "$(dump_record 1 "$H" alive)" = 1 ] || e2e_fail "the shooter was destroyed too"

echo "--- the victim bursts on every machine"
for k in 2 3; do
  e2e_until 5 down "$k" || e2e_fail "machine $k: the victim is still in play"
done
[ "$(dump_record 2 "$V" pending)" = 0 ] || e2e_fail "the victim counts its own return as another's"
[ "$(dump_record 3 "$V" pending)" = 0 ] || e2e_fail "the onlooker counts a return it did not cause"
burst() { since "$1" | awk '$2 > 0 { found = 1 } END { exit !found }'; }
for k in 1 2 3; do
  e2e_until 3 burst "$k" || e2e_fail "machine $k shows no fragments of the victim"
done

echo "--- about five seconds later it is back, at one new place on every machine"
up() { [ "$(dump_record "$1" "$V" alive)" = 1 ]; }
for k in 1 2 3; do
  e2e_until 15 up "$k" || e2e_fail "machine $k: the victim did not come back"
done
for k in 1 2 3; do
  # The time it was gone lies between the first and last dumps without it (inner) and the
  # dumps with it on either side of those (outer), whatever the gaps between dumps.
  inner='' outer=''
  read -r inner outer < <(dump_history "$k" "$V" | awk '
    $4 == 1 && !t0 { up = $1 } $4 == 0 && !back { if (!t0) t0 = $1; last = $1 }
    $4 == 1 && t0 && !back { back = $1; print last - t0, back - up }') || true
  echo "machine $k: the victim was gone for $inner to $outer ms"
  # The shooter and the victim count 5000 ms down themselves; the onlooker sees the time
  # between the victim's two messages, which their delays may shorten a little.
  least=4800
  [ "$k" != 3 ] || least=4000
  [ -n "$outer" ] && [ "$outer" -ge "$least" ] && [ "$inner" -le 7500 ] ||
    e2e_fail "machine $k: the victim was gone for '$inner' to '$outer' ms, not about 5000"
done
vx=$(dump_record 2 "$V" x | cut -d. -f1)
vy=$(dump_record 2 "$V" y | cut -d. -f1)
# A ship comes back at x 0..606: never where it was.
[ "$vx,$vy" != "607,200" ] || e2e_fail "the victim came back where it was"
for k in 1 3; do
  e2e_until 3 placed "$k" "$V" "$vx" "$vy" ||
    e2e_fail "machine $k sees the victim at ($(dump_record "$k" "$V" x), $(dump_record "$k" "$V" y)), not ($vx, $vy)"
done
echo "the victim is back at ($vx, $vy)"
for k in 1 2 3; do
  [ "$(dump_record "$k" "$V" sounds)" = 4 ] || e2e_fail "machine $k: the victim came back without its sounds"
  e2e_until 2 sounds_match "$k" || e2e_fail "machine $k: $(dump_field "$k" buffers) sound buffers after the hit"
done

echo "--- machine 3 is killed: the others drop its ship and its sounds"
before=$(dump_field 1 buffers)
[ -n "$(e2e_kill -KILL "$(cat "$E2E_TMP/m3/game.pid")")" ] || e2e_fail "machine 3 was not running"
ALL=$(printf '%s\n' "$H" "$V" | sort -n | tr '\n' ' ' | sed 's/ $//')
for k in 1 2; do
  e2e_until 10 holds "$k" "$ALL" || e2e_fail "machine $k still holds $(dump_ids "$k")"
done
for k in 1 2; do
  e2e_until 2 sounds_match "$k" ||
    e2e_fail "machine $k keeps $(dump_field "$k" buffers) sound buffers for $(dump_ids "$k")"
done
echo "the host's sound buffers: $before -> $(dump_field 1 buffers)"
echo "PASS"
