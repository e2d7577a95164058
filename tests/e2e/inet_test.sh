#!/bin/bash
# One game over a small internet of namespaces (inet.sh): the host sits behind a home
# router that runs miniupnpd with a second machine of its home, which joins at the host's
# LAN address and has the router forward another port to it; two joiners behind routers
# without UPnP type its public address. All four play the same game, the joiners' traffic
# to each other goes straight between their routers and to the second machine through its
# own forwarding, and when the host leaves one machine takes over. The host's forwarding
# is gone from its router after it exits. A joiner behind a router that gives every
# destination a new port and one behind a carrier's NAT cannot reach each other: they
# play through the host, say so in their route lines, and steer and shoot as the others
# do; both reach the second machine of home 1 directly, at its forwarding, and when the
# host leaves they play on through that machine, one of the three taking over. With UPnP off
# the host says which port to forward, and a joiner that types its address finds nothing:
# the address prompt comes back and says so.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/inet.sh"
inet_check
source "$(dirname "$0")/wizard_lib.sh"
source "$(dirname "$0")/lan_game.sh"

INET_SECOND=1 INET_CGN=5 inet_setup 6
inet_symmetric 4
PUBLIC=$(inet_public 1)

ids() { printf '%s\n' "$@" | sort -n | tr '\n' ' ' | sed 's/ $//'; }
notice() { grep -h '^Quarbo: ' "$E2E_TMP/m$1/game.out" 2>/dev/null | grep -v '^Quarbo: machine ' | tail -n1; }
routes() { grep -h '^Quarbo: machine ' "$E2E_TMP/m$1/game.out" 2>/dev/null; }
dump_routes() { dump_last "$1" | sed -n 's/^QUARBO_ROUTE //p'; }
relayed() { dump_routes "$1" | grep -q "relayed through machine"; }
has_notice() { [ -n "$(notice "$1")" ]; }
mapped() { [ -n "$(inet_mappings 1)" ]; }
unmapped() { [ -z "$(inet_mappings 1)" ]; }
join_at() {
  game_start "$1"
  DISPLAY=${GAME_DISPLAY[$1]} wizard_open "$1"
  DISPLAY=${GAME_DISPLAY[$1]} wizard_join "$1" "m$1" "$2"
}
# Name, "join", Next and the address typed: the join page searches.
join_page() {
  wizard_name "$1" "m$1"
  wizard_key "$1" alt+j Return
  wizard_wait "$1" prompt || e2e_fail "Next on machine $1 did not ask for an address"
  wizard_prompt "$1" "$2"
}
# The message box over the wizard: its active caption where the sheet's is inactive.
box_shown() {
  local shot="$E2E_TMP/box$1.png"
  import -window "$(lan_window "$1")" "$shot" 2>/dev/null || return 1
  convert "$shot" -format '%[fx:int(255*p{244,200}.r)] %[fx:int(255*p{244,200}.b)] %[fx:int(255*p{64,80}.r)]' info: |
    awk '{ exit !($1 < 40 && $2 > 90 && $3 > 60) }'
}
quit() {
  game_key "$1" Escape
  [ "$(lan_wait_exit "$1" 10)" = 0 ] || e2e_fail "machine $1 did not end with 0"
}

echo "--- router 1 runs miniupnpd; the host in home 1 hosts through the wizard"
inet_upnp_start 1
upnp_up() { grep -q "Listening for NAT-PMP" "$E2E_TMP/r1/miniupnpd.log"; }
e2e_until 10 upnp_up || e2e_fail "miniupnpd did not start: $(tail -n 5 "$E2E_TMP/r1/miniupnpd.log")"
game_host 1 inetplay QUARBO_TEST_FIELD="$(striped_field)"
e2e_until 10 playing 1 || e2e_fail "the host did not start playing"
e2e_until 15 has_notice 1 || e2e_fail "the host printed no line on where friends join"
echo "host: $(notice 1)"
notice 1 | grep -q "join at $PUBLIC\$" || e2e_fail "the host does not name $PUBLIC"
e2e_until 5 mapped || e2e_fail "router 1 forwards nothing"
echo "router 1: $(inet_mappings 1 | sed 's/^ *//')"
H=$(dump_field 1 local)

echo "--- the second machine of home 1 types the host's LAN address"
join_at 7 192.168.1.2
e2e_until 15 playing 7 || e2e_fail "machine 7 did not join"
J7=$(dump_field 7 local)

echo "--- joiners in homes 2 and 3 type router 1's public address"
join_at 2 "$PUBLIC"
e2e_until 20 playing 2 || e2e_fail "machine 2 did not join: $(tail -n 3 "$(game_err 2)")"
join_at 3 "$PUBLIC"
e2e_until 20 playing 3 || e2e_fail "machine 3 did not join: $(tail -n 3 "$(game_err 3)")"
J2=$(dump_field 2 local)
J3=$(dump_field 3 local)
ALL=$(ids "$H" "$J7" "$J2" "$J3")
for k in 1 7 2 3; do
  e2e_until 4 holds "$k" "$ALL" || e2e_fail "machine $k holds records of $(dump_ids "$k"), not $ALL"
done
for k in 1 7 2 3; do
  e2e_until 3 game_shows_ships "$k" || e2e_fail "machine $k does not show every ship"
done
for k in 7 2 3; do
  e2e_until 3 same_grid 1 "$k" || e2e_fail "machine $k's field differs from the host's"
done
# Every machine reaches every other without a relay: the second machine of home 1 from
# outside at its own forwarding on router 1, another port than the host's (where its
# punches come from too, as router 1 sends what it sends from there).
route_of() { dump_routes "$1" | grep "($2)" | tail -n1; }
three_routes() { [ "$(dump_routes "$1" | grep -c .)" = 3 ]; }
reaches_m7() { dump_routes "$1" | grep -q "(m7)"; }
for k in 1 7 2 3; do
  e2e_until 10 three_routes "$k" || e2e_fail "machine $k has $(dump_routes "$k" | grep -c .) route lines"
  echo "machine $k: $(dump_routes "$k" | tr '\n' ';')"
  dump_routes "$k" | grep -q relayed && e2e_fail "machine $k reaches a machine through a relay"
done
route_of 2 m7 | grep -q "punched" || e2e_fail "machine 2 does not reach machine 7 directly: $(route_of 2 m7)"
route_of 7 m2 | grep -q "punched" || e2e_fail "machine 7 does not reach machine 2 directly: $(route_of 7 m2)"
own=$(inet_mappings 1 | grep "to 192.168.1.3:" | grep -o 'dport [0-9]*' | cut -d' ' -f2)
[ -n "$own" ] || e2e_fail "machine 7 has no forwarding of its own: $(inet_mappings 1)"
[ "$own" != 47624 ] || e2e_fail "machine 7's forwarding took the host's port: $(inet_mappings 1)"
echo "machine 7's own forwarding: router 1 port $own"
for k in 2 3; do
  route_of "$k" m7 | grep -q " at $PUBLIC:$own: " ||
    e2e_fail "machine $k does not reach machine 7 at its forwarding $PUBLIC:$own: $(route_of "$k" m7)"
done
before=$(inet_forwarded 1)
through() { [ $(($(inet_forwarded 1) - before)) -ge 4 ]; }
e2e_until 10 through || e2e_fail "router 1 lets nothing in through machine 7's forwarding ($(inet_forwarded 1))"
echo "router 1 let in $before -> $(inet_forwarded 1) packets through machine 7's forwarding"

echo "--- a ship steered in home 2 turns and moves in the others"
steer_seen 2 "$J2" 1 3

echo "--- a shot in home 3 destroys a block in all three"
shot_seen 3 1 2 3

echo "--- the joiners' traffic goes straight between routers 2 and 3"
read -r to_a from_a <<<"$(inet_between 2 3)"
# Every datagram a router forwards to or from another home router is the joiners' own:
# the host is behind router 1. Keep-alives and syncs go at least once a second each way.
grown() {
  read -r to_b from_b <<<"$(inet_between 2 3)"
  [ $((to_b - to_a)) -ge 4 ] && [ $((from_b - from_a)) -ge 4 ]
}
e2e_until 10 grown || e2e_fail "machines 2 and 3 do not talk directly ($(inet_between 2 3))"
read -r to_b from_b <<<"$(inet_between 2 3)"
echo "router 2 forwarded to router 3: $to_a -> $to_b packets, from router 3: $from_a -> $from_b"

echo "--- the host leaves with Esc; exactly one joiner becomes the host"
quit 1
e2e_until 5 one_host 7 2 3 || e2e_fail "not exactly one joiner's title reads Quarbo (Host)"
sleep 1
one_host 7 2 3 || e2e_fail "a second joiner became the host"
ALL=$(ids "$J7" "$J2" "$J3")
for k in 7 2 3; do
  e2e_until 5 holds "$k" "$ALL" || e2e_fail "machine $k holds $(dump_ids "$k") after the host left"
  playing "$k" || e2e_fail "machine $k stopped playing"
done
# The second machine of home 1 keeps its own forwarding while it plays.
host_unmapped() { ! inet_mappings 1 | grep -q "to 192.168.1.2:"; }
e2e_until 5 host_unmapped || e2e_fail "router 1 still forwards to the host: $(inet_mappings 1)"
echo "router 1 forwards nothing to the host after it left"
quit 7
quit 2
quit 3
e2e_until 5 unmapped || e2e_fail "router 1 still forwards: $(inet_mappings 1)"

echo "--- home 4 sits behind a router that gives each destination a new port, home 5 behind a carrier's NAT"
game_host 1 inetsym QUARBO_TEST_FIELD="$(striped_field)"
e2e_until 10 playing 1 || e2e_fail "the host did not start playing again"
e2e_until 10 mapped || e2e_fail "router 1 forwards nothing for the second game"
H=$(dump_field 1 local)
join_at 7 192.168.1.2
e2e_until 15 playing 7 || e2e_fail "machine 7 did not join the second game"
J7=$(dump_field 7 local)
join_at 4 "$PUBLIC"
e2e_until 15 playing 4 || e2e_fail "machine 4 did not join (it reaches the host through its mapping)"
J4=$(dump_field 4 local)
e2e_until 4 holds 1 "$(ids "$H" "$J7" "$J4")" || e2e_fail "the host holds $(dump_ids 1)"
# Machine 5 dials machine 4 in vain, and the join goes on without that link.
started=$(date +%s.%N)
join_at 5 "$PUBLIC"
e2e_until 40 playing 5 || e2e_fail "machine 5 did not join: $(tail -n 3 "$(game_err 5)")"
took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
echo "machine 5 plays $took s after its program started"
drops() { inet_router "$1" nft list chain inet filter input | grep -o 'packets [0-9]*' | cut -d' ' -f2; }
carrier_drops() {
  ip netns exec "${LAN_TAG}-c$1" nft list chain inet filter input | grep -o 'packets [0-9]*' | cut -d' ' -f2
}
echo "router 4 dropped $(drops 4) datagrams from outside, carrier 5 $(carrier_drops 5)"
[ "$(carrier_drops 5)" -ge 1 ] || e2e_fail "machine 4 sent machine 5 no punch"
J5=$(dump_field 5 local)
ALL=$(ids "$H" "$J7" "$J4" "$J5")
for k in 1 7 4 5; do
  e2e_until 10 holds "$k" "$ALL" || e2e_fail "machine $k holds records of $(dump_ids "$k"), not $ALL"
  e2e_until 3 game_shows_ships "$k" || e2e_fail "machine $k does not show every ship"
done
# No punch opens a way to the second machine of home 1 for a joiner behind a router that
# gives each destination a new port: machines 4 and 5 reach it only at its own forwarding.
own=$(inet_mappings 1 | grep "to 192.168.1.3:" | grep -o 'dport [0-9]*' | cut -d' ' -f2)
[ -n "$own" ] || e2e_fail "machine 7 has no forwarding of its own in the second game"
before=$(inet_forwarded 1)
for k in 4 5; do
  e2e_until 10 reaches_m7 "$k" || e2e_fail "machine $k has no route to machine 7: $(dump_routes "$k")"
  route_of "$k" m7 | grep -q " at $PUBLIC:$own: punched" ||
    e2e_fail "machine $k does not reach machine 7 at its forwarding $PUBLIC:$own: $(route_of "$k" m7)"
  echo "machine $k: $(route_of "$k" m7)"
done
e2e_until 10 through || e2e_fail "router 1 lets nothing in through machine 7's forwarding ($(inet_forwarded 1))"
echo "router 1 let in $before -> $(inet_forwarded 1) packets through machine 7's forwarding"
for k in 4 5; do
  e2e_until 5 relayed "$k" || e2e_fail "machine $k's dump names no relay: $(dump_routes "$k")"
  echo "machine $k: $(routes "$k" | grep relayed | tail -n1)"
done
routes 4 | grep -q "relayed through machine" || e2e_fail "machine 4 printed no relayed route"

echo "--- a ship steered in home 5 moves in home 4, through the host"
steer_seen 5 "$J5" 4 1
echo "--- a shot in home 4 destroys a block in all three"
shot_seen 4 1 5
echo "router 4 forwarded to and from router 5: $(inet_between 4 5) packets (dials and punches)"
[ "$(dump_field 4 lost)" = 0 ] && [ "$(dump_field 5 lost)" = 0 ] || e2e_fail "a relayed machine lost its session"

echo "--- the host, their relay, leaves with Esc; the pair moves to machine 7"
# Machine 7's node id as machines 4 and 5 name it in their route lines.
M7=$(route_of 4 m7 | sed -n 's/^Quarbo: machine \([0-9]*\) .*/\1/p')
[ -n "$M7" ] || e2e_fail "machine 4 names no node for machine 7: $(route_of 4 m7)"
via_m7() { route_of "$1" "$2" | grep -q "relayed through machine $M7,"; }
quit 1
e2e_until 5 one_host 7 4 5 || e2e_fail "not exactly one joiner's title reads Quarbo (Host)"
sleep 1
one_host 7 4 5 || e2e_fail "a second joiner became the host"
for k in 7 4 5; do title_is_host "$k" && echo "machine $k's title reads Quarbo (Host)"; done
ALL=$(ids "$J7" "$J4" "$J5")
for k in 7 4 5; do
  e2e_until 10 holds "$k" "$ALL" || e2e_fail "machine $k holds $(dump_ids "$k") after the host left"
  playing "$k" || e2e_fail "machine $k stopped playing"
done
for pair in "4 m5" "5 m4"; do
  set -- $pair
  e2e_until 10 via_m7 "$1" "$2" || e2e_fail "machine $1 does not reach $2 through machine 7: $(route_of "$1" "$2")"
  echo "machine $1: $(routes "$1" | grep "($2)" | tr '\n' ';')"
done
for k in 4 5; do
  route_of "$k" m7 | grep -q " at $PUBLIC:$own: punched" ||
    e2e_fail "machine $k no longer reaches machine 7 at its forwarding: $(route_of "$k" m7)"
done
for k in 4 5; do
  e2e_until 5 same_grid 7 "$k" || e2e_fail "machine $k's field differs from machine 7's after the host left"
done
echo "--- a ship steered in home 4 moves in home 5, through machine 7"
steer_seen 4 "$J4" 5 7
[ "$(dump_field 4 lost)" = 0 ] && [ "$(dump_field 5 lost)" = 0 ] || e2e_fail "a relayed machine lost its session"
quit 7
quit 5
quit 4

echo "--- with UPnP off on router 1 the host says which port to forward"
inet_upnp_stop 1
e2e_until 5 unmapped || e2e_fail "router 1 still forwards after miniupnpd ended"
rm -f "$E2E_TMP/m1/game.out"
game_host 1 inetoff
e2e_until 10 playing 1 || e2e_fail "the host did not start playing without UPnP"
H1=$(dump_field 1 local)
e2e_until 20 has_notice 1 || e2e_fail "the host printed nothing without UPnP"
echo "host: $(notice 1)"
notice 1 | grep -q "forward" || e2e_fail "the host does not say which port to forward"
unmapped || e2e_fail "router 1 forwards something without miniupnpd"
# Home 6 has not played with home 1 before: no connection tracking entry of an earlier
# game lets it in.
echo "--- and a joiner in home 6 that types its address finds no session"
game_start 6
DISPLAY=${GAME_DISPLAY[6]} wizard_open 6
DISPLAY=${GAME_DISPLAY[6]} join_page 6 "$PUBLIC"
# No game answered there: the provider's prompt comes back and says so; Esc on it leaves
# the join page, empty.
DISPLAY=${GAME_DISPLAY[6]} e2e_until 10 wizard_notice_shown 6 ||
  e2e_fail "machine 6's prompt did not come back with its notice (it shows $(DISPLAY=${GAME_DISPLAY[6]} wizard_state 6))"
DISPLAY=${GAME_DISPLAY[6]} wizard_key 6 Escape
DISPLAY=${GAME_DISPLAY[6]} e2e_until 10 wizard_searched_empty 6 || e2e_fail "machine 6's search did not end"
sleep 2
DISPLAY=${GAME_DISPLAY[6]} wizard_shot 6 "$E2E_TMP/up6.png"
selection=$(DISPLAY=${GAME_DISPLAY[6]} wizard_selection 6 "$E2E_TMP/up6.png")
[ "${selection%%+*}" = 0x0 ] || e2e_fail "machine 6 lists a session ($selection)"
listed=$(e2e_mean "$E2E_TMP/up6.png" 150x14+118+134)
awk -v m="$listed" 'BEGIN { exit !(m > 0.99) }' || e2e_fail "machine 6 lists a session ($listed)"
playing 6 && e2e_fail "machine 6 plays without a way to the host"
holds 1 "$H1" || e2e_fail "the host holds $(dump_ids 1)"
echo "PASS"
