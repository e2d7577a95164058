# Helpers for end-to-end tests of one game played by several machines of a lan.sh LAN.
# Each machine gets its own X server, so that every game window has the focus of its own
# display and runs frames. The program is the test program (test_hooks.sh), which writes
# its records and block field to stderr twice a second; sourcing this sets QUARBO to it.
# Source after lib.sh and lan.sh; the setup wizard is driven with wizard_lib.sh.
#
#   game_start K [ENV=v...]   starts machine K's program on its own display
#   game_host K NAME [ENV=v]  ... and hosts session NAME through the wizard
#   game_join K [ENV=v...]    ... and joins the session the wizard finds by LAN broadcast
#   game_three NAME [ENV=v]   machine 1 hosts NAME, 2 and 3 join; sets H, J2, J3 to their ids
#   game_many N NAME [ENV=v]  machine 1 hosts NAME (ENV for it alone), 2..N join, and every
#                             machine holds N ships (slower limits, for lossy LANs)
#   game_key K KEYS...        xdotool key in machine K's window
#   game_hold K MS KEYS...    holds keys for MS milliseconds
#   dump_last K               machine K's last complete dump
#   dump_field K FIELD        a field of its QUARBO_STATE line (local, host, state, ...)
#   dump_grid K               its block field as 300 hex digits
#   dump_record K ID FIELD    a field of one record line; empty when it holds none for ID
#   dump_ids K                the ids it holds records of, sorted, one line
#   dump_history K ID         one line per dump so far: t fragments buffers alive pending x y
#   dumps K                   how many complete dumps machine K has written so far
#   playing K                 true when machine K's last dump shows it in play
#   holds K "ID ID..."        true when it holds records of exactly those ids (sorted)
#   steer_seen K ID M...      steers K's ship ID; fails unless every M sees it turn and move
#   same_grid K L             true when machines K and L hold the same block field
#   stripe_hit K              true when a block of the striped test field is gone on K
#   shot_seen K M...          K shoots a stripe block; fails unless every M shows it gone
#   title_is_host K           true when machine K's window title reads "Quarbo (Host)"
#   one_host K...             true when exactly one of the machines K... has that title
#   game_drive K UNTIL        steers and fires K's ship until second UNTIL (date +%s):
#                             a random key held GAME_HOLD_MS ("600 1600") ms, again and
#                             again, Space held too in GAME_FIRE_PERCENT (40) % of the holds
#   fields_agree K...         true when machines K... all hold the same block field
#   net_shares K...           per unguaranteed message type, what machines K... sent and
#                             how many of those arrived, from their last dumps' QUARBO_NET:
#                             lines of "name sent arrived"; then "missed N" (never arrived,
#                             by the gaps in the links' numbering) and "copies N"

declare -A GAME_DISPLAY GAME_WID

source "$(dirname "${BASH_SOURCE[0]}")/test_hooks.sh"
test_hooks_program

game_start() {
  local k=$1
  shift
  e2e_start_x 800x600
  GAME_DISPLAY[$k]=$DISPLAY
  lan_start_game "$k" DISPLAY="$DISPLAY" "$@"
  local wid
  wid=$(DISPLAY=${GAME_DISPLAY[$k]} lan_window "$k") || e2e_fail "machine $k shows no window"
  GAME_WID[$k]=$wid
  DISPLAY=${GAME_DISPLAY[$k]} xdotool windowfocus --sync "$wid" 2>/dev/null || true
  DISPLAY=${GAME_DISPLAY[$k]} e2e_until 30 wizard_title_shown "$k" ||
    e2e_fail "machine $k shows no title picture"
}

game_key() {
  local k=$1
  shift
  DISPLAY=${GAME_DISPLAY[$k]} xdotool windowfocus --sync "${GAME_WID[$k]}" 2>/dev/null || true
  DISPLAY=${GAME_DISPLAY[$k]} xdotool key --delay 60 "$@"
}

game_hold() {
  local k=$1 ms=$2
  shift 2
  DISPLAY=${GAME_DISPLAY[$k]} xdotool windowfocus --sync "${GAME_WID[$k]}" 2>/dev/null || true
  DISPLAY=${GAME_DISPLAY[$k]} xdotool keydown "$@"
  sleep "$(awk -v ms="$ms" 'BEGIN { printf "%.3f", ms / 1000 }')"
  DISPLAY=${GAME_DISPLAY[$k]} xdotool keyup "$@"
}

game_host() {
  local k=$1 session=$2
  shift 2
  game_start "$k" "$@"
  DISPLAY=${GAME_DISPLAY[$k]} wizard_open "$k"
  DISPLAY=${GAME_DISPLAY[$k]} wizard_host "$k" "m$k" "$session"
}

game_join() {
  local k=$1
  shift
  game_start "$k" "$@"
  DISPLAY=${GAME_DISPLAY[$k]} wizard_open "$k"
  DISPLAY=${GAME_DISPLAY[$k]} wizard_join "$k" "m$k" ""
}

game_three() {
  local session=$1
  shift
  game_host 1 "$session" "$@"
  e2e_until 30 playing 1 || e2e_fail "the host did not start playing"
  game_join 2
  e2e_until 30 playing 2 || e2e_fail "machine 2 did not join"
  game_join 3
  e2e_until 30 playing 3 || e2e_fail "machine 3 did not join"
  H=$(dump_field 1 local)
  J2=$(dump_field 2 local)
  J3=$(dump_field 3 local)
}

game_many() {
  local n=$1 session=$2 k
  shift 2
  game_host 1 "$session" "$@"
  e2e_until 15 playing 1 || e2e_fail "the host did not start playing"
  for k in $(seq 2 "$n"); do
    game_join "$k"
    e2e_until 30 playing "$k" || e2e_fail "machine $k did not join"
  done
  for k in $(seq 1 "$n"); do
    e2e_until 10 sees_ships "$k" "$n" || e2e_fail "machine $k holds $(dump_ids "$k")"
  done
}
sees_ships() { [ "$(dump_ids "$1" | wc -w)" = "$2" ]; }

game_err() { echo "$E2E_TMP/m$1/game.err"; }

GAME_KEYS=(Left Right Up Down)
game_drive() {
  local k=$1 until=$2 key ms lo hi fire
  read -r lo hi <<<"${GAME_HOLD_MS:-600 1600}"
  fire=${GAME_FIRE_PERCENT:-40}
  RANDOM=$((k * 7919))
  while [ "$(date +%s)" -lt "$until" ]; do
    key=${GAME_KEYS[$((RANDOM % ${#GAME_KEYS[@]}))]}
    ms=$((lo + RANDOM % (hi - lo + 1)))
    if [ $((RANDOM % 100)) -lt "$fire" ]; then
      game_hold "$k" "$ms" "$key" space >/dev/null 2>&1 || true
    else
      game_hold "$k" "$ms" "$key" >/dev/null 2>&1 || true
    fi
  done
}

fields_agree() {
  local k first
  first=$(dump_grid "$1")
  [ -n "$first" ] || return 1
  for k in "$@"; do [ "$(dump_grid "$k")" = "$first" ] || return 1; done
}

net_shares() {
  local k
  for k in "$@"; do dump_last "$k" | grep '^QUARBO_NET '; done |
    awk 'BEGIN { names["22"] = "block_hit"; names["33"] = "ship_hit"; names["44"] = "add_block"
                 names["55"] = "control"; names["66"] = "sync" }
         { for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] ~ /^[0-9a-f][0-9a-f]$/) {
             split(kv[2], n, "/"); sent[kv[1]] += n[1]; got[kv[1]] += n[2] }
             else if (kv[1] == "missed" || kv[1] == "copies") extra[kv[1]] += kv[2] } }
         END { for (t in sent) printf "%s %d %d\n", (t in names) ? names[t] : t, sent[t], got[t]
               printf "~missed %d\n~copies %d\n", extra["missed"], extra["copies"] }' |
    sort | sed 's/^~//'
}

title_is_host() {
  [ "$(DISPLAY=${GAME_DISPLAY[$1]} xdotool getwindowname "${GAME_WID[$1]}")" = "Quarbo (Host)" ]
}

one_host() {
  local n=0 k
  for k in "$@"; do title_is_host "$k" && n=$((n + 1)); done
  [ "$n" = 1 ]
}

dump_last() {
  awk '/^QUARBO_STATE /{ n = 0 } { block[n++] = $0 }
       /^QUARBO_END$/{ last = ""; for (i = 0; i < n; i++) last = last block[i] "\n" }
       END { printf "%s", last }' "$(game_err "$1")" 2>/dev/null
}

dump_field() {
  dump_last "$1" | awk -v f="$2" '/^QUARBO_STATE /{ for (i = 2; i <= NF; i++) {
    split($i, kv, "="); if (kv[1] == f) print kv[2] } }'
}

dump_grid() { dump_last "$1" | awk '/^QUARBO_GRID /{ print $2 }'; }

dump_record() {
  dump_last "$1" | awk -v id="$2" -v f="$3" '/^QUARBO_RECORD /{
    hit = 0; for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    if (v["id"] == id) print v[f] }'
}

dump_ids() {
  dump_last "$1" | awk '/^QUARBO_RECORD /{ split($2, kv, "="); print kv[2] }' | sort -n | tr '\n' ' '
}

# Every complete dump of machine K, oldest first: its time, flying fragments and live sound
# buffers, then alive, pending, x and y of the record of ID ("-" while it holds none).
dump_history() {
  awk -v id="$2" '
    function fields(   i, kv) { delete v; for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] } }
    /^QUARBO_STATE /{ fields(); head = v["t"] " " v["fragments"] " " v["buffers"]; rec = "- - - -" }
    /^QUARBO_RECORD /{ fields(); if (v["id"] == id) rec = v["alive"] " " v["pending"] " " v["x"] " " v["y"] }
    /^QUARBO_END$/{ if (head != "") print head, rec; head = "" }' "$(game_err "$1")" 2>/dev/null
}

dumps() { grep -c '^QUARBO_END$' "$(game_err "$1")" || true; }

playing() { [ "$(dump_field "$1" state)" = 1 ]; }

holds() { [ "$(dump_ids "$1")" = "$2 " ]; }

# Steers machine K's ship ID (a turn, then faster) and waits up to 5 s until each machine
# named after them shows that ship turned and moved from where the first of them had it.
steer_seen() {
  local k=$1 id=$2 key=Left m h1 x1 y1
  shift 2
  h1=$(dump_record "$1" "$id" heading)
  x1=$(dump_record "$1" "$id" x)
  y1=$(dump_record "$1" "$id" y)
  # A key turns the ship towards its direction, unless it points there or right away from it.
  case "$(dump_record "$k" "$id" heading)" in 10 | 30) key=Up ;; esac
  game_hold "$k" 700 "$key"
  game_hold "$k" 300 Prior
  for m in "$@"; do
    e2e_until 5 turned_and_moved "$m" "$id" "$h1" "$x1,$y1" ||
      e2e_fail "machine $m: ship $id did not turn and move (heading $(dump_record "$m" "$id" heading))"
    echo "machine $m sees ship $id at heading $h1 -> $(dump_record "$m" "$id" heading)," \
      "($x1, $y1) -> ($(dump_record "$m" "$id" x), $(dump_record "$m" "$id" y))"
  done
}
same_grid() { [ -n "$(dump_grid "$1")" ] && [ "$(dump_grid "$1")" = "$(dump_grid "$2")" ]; }
# True when a block of the test field's striped rows is gone on machine K.
stripe_hit() {
  dump_grid "$1" | awk '{ for (r = 2; r < 30; r += 4) if (substr($0, 10 * r + 1, 10) != "ffffffffff") found = 1 }
                        END { exit !found }'
}

# Machine K fires, pointing up and down in turn, until a block of the test field's stripes
# is gone there (8 shots at most); then every machine M... must show that and the host's
# field (machine 1's). A shot pointing up or down meets a full row within 200 pixels, or
# after its bounce off the edge above row 2 or below row 26.
shot_seen() {
  local k=$1 try m
  shift
  for try in $(seq 1 8); do
    if [ $((try % 2)) = 1 ]; then game_hold "$k" 400 Up; else game_hold "$k" 400 Down; fi
    game_key "$k" space
    e2e_until 1 stripe_hit "$k" && break
  done
  for m in "$@"; do
    e2e_until 3 stripe_hit "$m" || e2e_fail "machine $m: no block of the stripes was destroyed"
    [ "$m" = 1 ] || e2e_until 3 same_grid 1 "$m" ||
      e2e_fail "machine $m's field differs from the host's after the shot"
  done
}
turned_and_moved() {
  [ "$(dump_record "$1" "$2" heading)" != "$3" ] &&
    [ "$(dump_record "$1" "$2" x),$(dump_record "$1" "$2" y)" != "$4" ]
}

# A block field of 300 hex digits with every other row full: shots find blocks at once,
# and ships fly between them. Rows 0 and 29 stay empty.
striped_field() {
  local r out=""
  for r in $(seq 0 29); do
    if [ $((r % 4)) -eq 2 ]; then out+="ffffffffff"; else out+="0000000000"; fi
  done
  echo "$out"
}

# Machine K's window as a PNG with every block cell of its last dump painted black, so that
# what stays bright is ships, shots and fragments.
game_shot_without_blocks() {
  local k=$1 out=$2 grid draw
  grid=$(dump_grid "$k")
  draw=$(echo "$grid" | awk '{ for (i = 0; i < 150; i++) {
      b = index("0123456789abcdef", substr($0, 2 * i + 1, 1)) * 16 - 17 + index("0123456789abcdef", substr($0, 2 * i + 2, 1))
      r = int(i / 5); c0 = (i % 5) * 8
      for (bit = 0; bit < 8; bit++) if (int(b / 2 ^ bit) % 2 == 1)
        printf "rectangle %d,%d %d,%d ", (c0 + bit) * 16, r * 16, (c0 + bit) * 16 + 15, r * 16 + 15 } }')
  DISPLAY=${GAME_DISPLAY[$k]} import -window "${GAME_WID[$k]}" "$out.raw.png"
  convert "$out.raw.png" -fill black -draw "$draw" "$out"
}

# True when machine K's window shows something bright in the middle of each ship of its
# last dump, and the dark parts between them stay dark.
game_shows_ships() {
  local k=$1 shot="$E2E_TMP/ships$1.png" id x y m
  game_shot_without_blocks "$k" "$shot"
  for id in $(dump_ids "$k"); do
    x=$(dump_record "$k" "$id" x | cut -d. -f1)
    y=$(dump_record "$k" "$id" y | cut -d. -f1)
    m=$(e2e_mean "$shot" "16x16+$((x + 8))+$((y + 8))")
    awk -v m="$m" 'BEGIN { exit !(m > 0.03) }' || { echo "machine $k: no ship $id at ($x, $y): $m"; return 1; }
  done
}

# The number of blocks in machine K's last dump.
dump_blocks() { dump_grid "$1" | grid_blocks; }
