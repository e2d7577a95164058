#!/usr/bin/env bash
# The setup wizard with the keyboard alone, on a LAN of three machines in network
# namespaces: hosting, joining by the LAN broadcast and by a typed address, cancelling on
# every page, Enter held on the title, the address prompt back after a typed address that
# no game answered, and what the next start offers again.
# With QUARBO_SHOTS_DIR set, pictures of each page are kept there for the README.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/wizard_lib.sh"

lan_setup 3
e2e_start_x 1024x768

shot() {
  wizard_shot "$1" "$E2E_TMP/$2.png"
  if [ -n "${QUARBO_SHOTS_DIR:-}" ]; then cp "$E2E_TMP/$2.png" "$QUARBO_SHOTS_DIR/$2.png"; fi
}
start() {
  lan_start_game "$1"
  lan_window "$1" >/dev/null || e2e_fail "machine $1 shows no window"
  e2e_until 10 wizard_title_shown "$1" || e2e_fail "machine $1 shows no title picture"
}
quit_and_check() {
  local k=$1 what=$2 rc
  rc=$(lan_wait_exit "$k" 8)
  [ "$rc" = 0 ] || { tail -n 20 "$E2E_TMP/m$k/game.err" >&2; e2e_fail "$what: the program ended with '$rc'"; }
}
# Any page of the wizard, or its prompt, is up.
wizard_up() { [ "$(wizard_state "$1")" != title-or-play ]; }
setting_is() { [ "$(setting "$1" "$2")" = "$3" ]; }
title_is() { [ "$(wizard_title "$1")" = "$2" ]; }
setting() { grep -P "\t$2\tsz\t" "$E2E_TMP/m$1/config/quarbo/registry.txt" | cut -f4; }
# The selected item of the join page's tree lies below the one selected at first, $2.
selection_below() {
  local box
  box=$(wizard_selection "$1")
  [ "$box" != "0x0+0+0" ] && [ "${box##*+}" -gt "${2##*+}" ]
}

# --- cancelling on each page closes the program with 0; Enter held starts one wizard.
start 3
# Held for 0.8 s, long enough for the key to repeat.
xdotool keydown --window "$(lan_window 3)" Return
sleep 0.8
xdotool keyup --window "$(lan_window 3)" Return
e2e_until 5 wizard_up 3 || e2e_fail "Enter did not open the wizard"
wizard_key 3 Escape
quit_and_check 3 "Esc on the connection page"
echo "ok: Enter held opens one wizard; Esc on the connection page ends the program with 0"

# Enter twice quickly: one wizard; the second Enter is refused by the title or pressed in it.
start 3
xdotool windowfocus --sync "$(lan_window 3)"
xdotool key --delay 0 Return Return
e2e_until 5 wizard_up 3 || e2e_fail "Enter did not open the wizard"
wizard_key 3 Escape
quit_and_check 3 "Esc after Enter twice"
echo "ok: Enter twice quickly opens one wizard; Esc cancels it"

start 3
wizard_open 3
wizard_key 3 Return
wizard_wait 3 host || e2e_fail "Next did not lead to the host page"
wizard_key 3 Escape
quit_and_check 3 "Esc on the host page"
echo "ok: Esc on the host page"

start 3
wizard_open 3
wizard_key 3 alt+j Return
wizard_wait 3 prompt || e2e_fail "Next to the join page asked for no address"
wizard_key 3 Escape        # the provider's prompt: no search at all
wizard_wait 3 join || e2e_fail "Esc on the prompt did not lead back to the join page"
wizard_key 3 Escape        # the join page
quit_and_check 3 "Esc on the join page"
echo "ok: Esc on the provider's prompt and on the join page"

# The local network, where no game runs yet: the join page stays, empty, and the prompt
# does not come back.
start 3
wizard_open 3
wizard_key 3 alt+j Return
wizard_wait 3 prompt || e2e_fail "Next to the join page asked for no address"
wizard_prompt 3 ""
e2e_until 10 wizard_searched_empty 3 ||
  e2e_fail "the search of the local network did not end on the join page (it shows $(wizard_state 3))"
wizard_key 3 Escape
quit_and_check 3 "Esc on the empty join page"
echo "ok: the local network finding nothing leaves the join page empty"

# --- machine 1 hosts.
start 1
wizard_open 1
wizard_name 1 Alice
wizard_key 1 alt+h
shot 1 wizard_connection
wizard_key 1 Return
wizard_wait 1 host || e2e_fail "Next did not lead to the host page"
wizard_type 1 "Arena"
shot 1 wizard_host
wizard_key 1 Return
e2e_until 10 title_is 1 "Quarbo (Host)" || e2e_fail "the host's title is '$(wizard_title 1)'"
e2e_until 5 setting_is 1 SessionName Arena || e2e_fail "the session name was not remembered"
# Alt+N moved to the name and typed no "n" into it.
setting_is 1 PlayerName Alice || e2e_fail "the name typed after Alt+N was saved as '$(setting 1 PlayerName)'"
echo "ok: machine 1 hosts \"Arena\" as Alice, typed after Alt+N, and its title reads Quarbo (Host)"

# --- machine 2 finds it by the LAN broadcast and joins through the player item.
start 2
wizard_open 2
wizard_name 2 Bob
wizard_key 2 alt+j Return
wizard_wait 2 prompt || e2e_fail "Next to the join page asked for no address"
shot 2 wizard_prompt
wizard_prompt 2 ""
e2e_until 10 wizard_found 2 || e2e_fail "the join page lists no session"
session_box=$(wizard_selection 2)
wizard_key 2 Right Down     # open the session, select its player
e2e_until 5 selection_below 2 "$session_box" ||
  e2e_fail "no player under the session ($session_box, $(wizard_selection 2))"
shot 2 wizard_join
wizard_key 2 Return
wizard_wait 2 title-or-play || e2e_fail "Finish on the player item did not join"
[ "$(wizard_title 2)" = "Quarbo" ] || e2e_fail "the joiner's title is '$(wizard_title 2)'"
kill -0 "$(cat "$E2E_TMP/m2/game.pid")" || e2e_fail "machine 2 ended"
echo "ok: machine 2 found the session by broadcast, with its player, and joined it"

# --- machine 3 types a wrong address first, then the host's.
start 3
wizard_open 3
wizard_name 3 Carol
wizard_key 3 alt+j Return
wizard_wait 3 prompt || e2e_fail "Next to the join page asked for no address"
wizard_prompt 3 "no-such-host.invalid"
e2e_until 10 wizard_reason_shown 3 || e2e_fail "the prompt did not say why the address does not work"
wizard_shot 3 "$E2E_TMP/badaddress.png"
# The prompt stays with its message; its text is selected again by Ctrl+A.
wizard_key 3 ctrl+a
# Machine 2 plays but hosts nothing: no game answers there, and the prompt comes back.
wizard_prompt 3 "$(lan_addr 2)"
e2e_until 10 wizard_notice_shown 3 ||
  e2e_fail "the prompt did not come back with its notice (it shows $(wizard_state 3))"
shot 3 wizard_notice
wizard_key 3 ctrl+a
wizard_prompt 3 "$(lan_addr 1)"
e2e_until 10 wizard_found 3 || e2e_fail "the typed address found no session"
wizard_key 3 Return
wizard_wait 3 title-or-play || e2e_fail "machine 3 did not join by the typed address"
e2e_until 5 setting_is 3 HostAddress "$(lan_addr 1)" || e2e_fail "the typed address was not remembered"
echo "ok: a wrong address keeps the prompt; one where no game answers brings it back, saying so;"
echo "ok: machine 3 joined at the typed address"

# --- the next start offers the remembered name, provider, session name and address.
for k in 1 2 3; do wizard_key "$k" Escape; quit_and_check "$k" "Esc in the game"; done
start 1
wizard_open 1
wizard_key 1 Return      # Next with the offered name and provider: the host page
wizard_wait 1 host || e2e_fail "Next did not lead to the host page"
wizard_key 1 Return      # Finish works only with the offered session name
e2e_until 10 title_is 1 "Quarbo (Host)" || e2e_fail "the remembered session name was not offered"
[ "$(setting 1 PlayerName)" = "Alice" ] || e2e_fail "the remembered name was not offered"
start 3
wizard_open 3
wizard_key 3 alt+j Return
wizard_wait 3 prompt || e2e_fail "Next to the join page asked for no address"
wizard_key 3 Return      # the prompt offers the remembered address
# Return again as soon as the prompt is gone, while the search still runs (about a
# second): the key waits for the page as the search leaves it, with the session found.
wizard_wait 3 join 5 || e2e_fail "the prompt did not give way to the join page"
wizard_key 3 Return
wizard_wait 3 title-or-play || e2e_fail "Return typed during the search did not join"
[ "$(setting 3 PlayerName)" = "Carol" ] || e2e_fail "machine 3's name was not offered"
echo "ok: the next start offers name, provider, session name and address again"
