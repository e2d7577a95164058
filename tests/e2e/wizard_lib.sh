# Driving the setup wizard by keys, for end-to-end tests on the LAN of lan.sh. Source it
# after lib.sh and lan.sh. Every function takes the machine number K; the game window of
# that machine must be up (lan_window K). Every step waits, up to a few seconds, for what
# it leads to to show in the window before the next key is sent.
#
#   wizard_open K                  Enter on the title screen: the wizard's first page
#   wizard_host K NAME SESSION     name, keep the provider, "host", Next, session, Finish
#   wizard_join K NAME ADDRESS     name, "join", Next, ADDRESS (or "" for the LAN) in the
#                                  provider's prompt, then Finish on the first session found
#   wizard_title K                 the window title of machine K
#   wizard_state K                 what the window shows: title-or-play, connection, host,
#                                  join, prompt (the provider's address prompt), notice (the
#                                  prompt back after a search that no game answered) or sheet
#   wizard_wait K STATE [SECONDS]  waits until wizard_state is STATE (default 10 s)
#   wizard_found K                 true when the join page's tree has an item selected and
#                                  Finish is enabled
#   wizard_reason_shown K          true when the prompt shows why an address does not work
#   wizard_notice_shown K          true when the prompt is back with its three-line notice
#   wizard_searched_empty K        true when the join page's search has ended finding nothing
#   wizard_title_shown K           true when the title picture is up, without a dialog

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

# A screenshot of machine K's window into $2, taken once two in a row are the same, so
# that a page being drawn is not caught half way (at most about 2 s).
wizard_shot() {
  local wid i
  wid=$(lan_window "$1")
  xdotool windowraise "$wid" 2>/dev/null || true
  import -window "$wid" "$2"
  for i in $(seq 1 20); do
    import -window "$wid" "$2.next.png"
    if cmp -s <(convert "$2" rgb:-) <(convert "$2.next.png" rgb:-); then break; fi
    mv "$2.next.png" "$2"
  done
  rm -f "$2.next.png"
}

# The dialogs are drawn inside the game window (640 x 480), always at the same place: an
# active caption starts with this blue at its left end; the wizard's sheet has its caption
# at (63..66, 73..92), the address prompt at (118..120, 171..190), and when it is back with
# its notice, two lines taller, at (118..120, 159..178). Each page has a white
# box of its own: the connection page its name field at (250, 132), the host page its
# session name field at (250, 152) and the join page its tree, which reaches (380, 250).
WIZARD_CAPTION="srgb(10,36,106)"
WIZARD_WHITE="srgb(255,255,255)"

wizard_state_of() {
  local px prompt sheet name session tree notice
  px=$(convert "$1" -format '%[pixel:p{119,180}] %[pixel:p{64,80}] %[pixel:p{250,132}] %[pixel:p{250,152}] %[pixel:p{380,250}] %[pixel:p{119,168}]' info:)
  read -r prompt sheet name session tree notice <<<"$px"
  if [ "$prompt" = "$WIZARD_CAPTION" ]; then echo prompt
  elif [ "$notice" = "$WIZARD_CAPTION" ]; then echo notice
  elif [ "$sheet" != "$WIZARD_CAPTION" ]; then echo title-or-play
  elif [ "$tree" = "$WIZARD_WHITE" ]; then echo join
  elif [ "$session" = "$WIZARD_WHITE" ] && [ "$name" != "$WIZARD_WHITE" ]; then echo host
  elif [ "$name" = "$WIZARD_WHITE" ]; then echo connection
  else echo sheet
  fi
}

wizard_state() {
  local shot="$E2E_TMP/state$1.png"
  import -window "$(lan_window "$1")" "$shot" 2>/dev/null || { echo none; return; }
  wizard_state_of "$shot"
}

wizard_wait() {
  local k=$1 want=$2 limit=${3:-10} i state=""
  for i in $(seq 1 $((limit * 5))); do
    state=$(wizard_state "$k")
    [ "$state" = "$want" ] && return 0
    sleep 0.2
  done
  echo "machine $k shows '$state', not '$want', after ${limit} s" >&2
  return 1
}

# Bounding box "WxH+X+Y" of the selection colour in the join page's tree (0x0+... when
# nothing is selected); of the file $2 when given, else of a new screenshot.
wizard_selection() {
  local shot=${2:-$E2E_TMP/selection$1.png}
  [ -n "${2:-}" ] || wizard_shot "$1" "$shot"
  convert "$shot" -crop 640x300+0+100 +repage -fill black +opaque "#0A246A" -fill white \
    -opaque "#0A246A" -format "%@" info: 2>/dev/null
}

# Finish is shown in the place of Next, and enabled (or disabled, grey, when the search
# found nothing): the dark text in (382..459, 383..392)
# is "完了", about 20 pixels wide; "次へ(N) >" is 50, and a disabled button's text is grey.
# The page shows Finish only once the search has ended and keys are taken again.
wizard_finish_enabled() {
  local box w
  box=$(convert "$1" -crop 78x10+382+383 +repage -colorspace Gray -threshold 35% -negate \
    -format "%@" info: 2>/dev/null)
  w=${box%%x*}
  [ -n "$w" ] && [ "$w" -ge 10 ] && [ "$w" -le 30 ]
}

wizard_searched_empty() {
  local shot="$E2E_TMP/searched$1.png"
  wizard_shot "$1" "$shot"
  [ "$(wizard_state_of "$shot")" = join ] &&
    [ "$(wizard_selection "$1" "$shot" | cut -d+ -f1)" = 0x0 ] &&
    convert "$shot" -crop 78x10+382+383 +repage -colorspace Gray -format '%[fx:minima]' info: |
    awk '{ exit !($1 > 0.3) }'
}

wizard_found() {
  local shot="$E2E_TMP/state$1.png"
  [ "$(wizard_state "$1")" = join ] && [ "$(wizard_selection "$1" "$shot")" != "0x0+0+0" ] &&
    wizard_finish_enabled "$shot"
}

# The prompt's line under the address field holds text (anything but the dialog face).
wizard_reason_shown() {
  local shot="$E2E_TMP/reason$1.png" box
  import -window "$(lan_window "$1")" "$shot"
  box=$(convert "$shot" -crop 400x16+120+268 +repage -fill white +opaque "srgb(212,208,200)" \
    -fill black -opaque "srgb(212,208,200)" -format "%@" info: 2>/dev/null)
  [ "$(wizard_state_of "$shot")" = prompt ] && [ "${box%%+*}" != 0x0 ]
}

# The prompt is back, and its notice under the address field fills three lines of text.
wizard_notice_shown() {
  local shot="$E2E_TMP/notice$1.png" box h
  import -window "$(lan_window "$1")" "$shot"
  box=$(convert "$shot" -crop 390x48+122+254 +repage -fill white +opaque "srgb(212,208,200)" \
    -fill black -opaque "srgb(212,208,200)" -format "%@" info: 2>/dev/null)
  h=${box#*x}
  h=${h%%+*}
  [ "$(wizard_state_of "$shot")" = notice ] && [ "${h:-0}" -ge 30 ]
}

# The title picture is up: the window is bright, and shows no dialog.
wizard_title_shown() {
  local shot="$E2E_TMP/title$1.png"
  import -window "$(lan_window "$1")" "$shot" 2>/dev/null &&
    [ "$(wizard_state_of "$shot")" = title-or-play ] &&
    awk -v m="$(e2e_mean "$shot")" 'BEGIN { exit !(m > 0.1) }'
}

wizard_open() {
  wizard_key "$1" Return
  wizard_wait "$1" connection || e2e_fail "Enter on machine $1's title opened no wizard"
}

# On the connection page: Alt+N, the letter its caption underlines, moves to the name field
# and selects its text, so that typing replaces it.
wizard_name() {
  local k=$1 name=$2
  wizard_key "$k" alt+n
  if [ -n "$name" ]; then wizard_type "$k" "$name"; else wizard_key "$k" BackSpace; fi
}

wizard_host() {
  local k=$1 name=$2 session=$3
  wizard_name "$k" "$name"
  wizard_key "$k" alt+h Return
  wizard_wait "$k" host || e2e_fail "Next on machine $k did not lead to the host page"
  # Tabbing into the session name selects it, so typing replaces any remembered name.
  wizard_key "$k" shift+Tab Tab
  wizard_type "$k" "$session"
  wizard_key "$k" Return
  wizard_wait "$k" title-or-play || e2e_fail "Finish on machine $k did not close the wizard"
}

# Answers the provider's address prompt: the remembered text is selected, so typing
# replaces it; an empty address clears it.
wizard_prompt() {
  local k=$1 address=$2
  if [ -n "$address" ]; then wizard_type "$k" "$address"; else wizard_key "$k" BackSpace; fi
  wizard_key "$k" Return
}

wizard_join() {
  local k=$1 name=$2 address=$3
  wizard_name "$k" "$name"
  wizard_key "$k" alt+j Return
  wizard_wait "$k" prompt || e2e_fail "Next on machine $k did not ask for an address"
  wizard_prompt "$k" "$address"
  # The enumeration takes about a second; then the tree shows what was found, selected.
  e2e_until 10 wizard_found "$k" || e2e_fail "machine $k's join page lists no session"
  wizard_key "$k" Return
  wizard_wait "$k" title-or-play || e2e_fail "Finish on machine $k did not close the wizard"
}
