# Driving the setup wizard by keys, for end-to-end tests on the LAN of lan.sh. Source it
# after lib.sh and lan.sh. Every function takes the machine number K; the game window of
# that machine must be up (lan_window K).
#
#   wizard_open K                  Enter on the title screen: the wizard's first page
#   wizard_host K NAME SESSION     name, keep the provider, "host", Next, session, Finish
#   wizard_join K NAME ADDRESS     name, "join", Next, ADDRESS (or "" for the LAN) in the
#                                  provider's prompt, then Finish on the first session found
#   wizard_title K                 the window title of machine K

wizard_key() {
  local k=$1
  shift
  local wid
  wid=$(lan_window "$k")
  xdotool windowraise "$wid" windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key --delay 80 "$@"
}

wizard_type() {
  local k=$1
  shift
  local wid
  wid=$(lan_window "$k")
  xdotool windowraise "$wid" windowfocus --sync "$wid" 2>/dev/null || true
  xdotool type --delay 60 "$@"
}

wizard_title() { xdotool getwindowname "$(lan_window "$1")"; }

wizard_shot() {
  local wid
  wid=$(lan_window "$1")
  xdotool windowraise "$wid" 2>/dev/null || true
  sleep 0.2
  import -window "$wid" "$2"
}

wizard_open() {
  wizard_key "$1" Return
  sleep 1
}

# On the connection page: the name field is the second stop of the tab order.
wizard_name() {
  local k=$1 name=$2
  wizard_key "$k" Tab
  if [ -n "$name" ]; then wizard_type "$k" "$name"; else wizard_key "$k" BackSpace; fi
  sleep 0.2
}

wizard_host() {
  local k=$1 name=$2 session=$3
  wizard_name "$k" "$name"
  wizard_key "$k" alt+h Return
  sleep 0.8
  # Tabbing into the session name selects it, so typing replaces any remembered name.
  wizard_key "$k" shift+Tab Tab
  wizard_type "$k" "$session"
  sleep 0.2
  wizard_key "$k" Return
  sleep 1
}

# Answers the provider's address prompt: the remembered text is selected, so typing
# replaces it; an empty address clears it.
wizard_prompt() {
  local k=$1 address=$2
  if [ -n "$address" ]; then wizard_type "$k" "$address"; else wizard_key "$k" BackSpace; fi
  sleep 0.2
  wizard_key "$k" Return
}

wizard_join() {
  local k=$1 name=$2 address=$3
  wizard_name "$k" "$name"
  wizard_key "$k" alt+j Return
  sleep 1
  wizard_prompt "$k" "$address"
  # The enumeration takes about a second; then the tree shows what was found.
  sleep 2.5
  wizard_key "$k" Return
  sleep 1.5
}
