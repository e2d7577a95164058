#!/usr/bin/env bash
# What the real program prints in an ordinary game: only the lines meant for the player.
# Two machines of a private LAN that has no route beyond it, as a LAN without internet
# has none. The host has no audio output: OpenAL Soft's ALSA output finds no device in an
# ALSA configuration that names none. It hosts through the wizard and the other machine
# joins by the LAN broadcast; both ask for a router mapping, which finds no router.
#  - the host's stderr is the one line that there is no audio output (no lines of ALSA's
#    or OpenAL Soft's own), its stdout the line on which port to forward by hand and the
#    one of how the joiner is reached;
#  - the joiner prints only how the host is reached (its null output plays silently);
#  - neither prints "sendto: Network is unreachable" for the router search.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/wizard_lib.sh"

lan_setup 2
e2e_start_x 1024x768
: >"$E2E_TMP/alsa.conf"

start() {
  lan_start_game "$@"
  lan_window "$1" >/dev/null || e2e_fail "machine $1 shows no window"
  e2e_until 10 wizard_title_shown "$1" || e2e_fail "machine $1 shows no title picture"
}
out() { cat "$E2E_TMP/m$1/game.out"; }
err() { cat "$E2E_TMP/m$1/game.err"; }
told_to_forward() { grep -q "^Quarbo: no router forwarded UDP port" "$E2E_TMP/m1/game.out"; }

start 1 ALSOFT_DRIVERS=alsa ALSA_CONFIG_PATH="$E2E_TMP/alsa.conf"
wizard_open 1
wizard_host 1 host quiet
# The notice comes once both router protocols have had their turn, the UPnP search first.
e2e_until 15 told_to_forward || e2e_fail "the host never said which port to forward: $(out 1)"

start 2 ALSOFT_DRIVERS=null
wizard_open 2
wizard_join 2 joiner ""
[ "$(wizard_title 1)" = "Quarbo (Host)" ] || e2e_fail "machine 1's title reads '$(wizard_title 1)'"
# Each says how the other is reached, once the route has settled.
routed() { grep -q "^Quarbo: machine " "$E2E_TMP/m$1/game.out"; }
e2e_until 10 routed 1 || e2e_fail "the host printed no route line: $(out 1)"
e2e_until 10 routed 2 || e2e_fail "the joiner printed no route line: $(out 2)"

for k in 2 1; do
  wizard_key "$k" Escape
  rc=$(lan_wait_exit "$k" 10)
  [ "$rc" = 0 ] || e2e_fail "machine $k ended with '$rc'"
done

# stdout and stderr, each as the exact lines expected (one pattern a line, "" for none).
lines_are() {
  local what=$1 text=$2
  shift 2
  local n=$#
  [ "$(printf '%s' "$text" | grep -c '')" = "$n" ] ||
    e2e_fail "$what: expected $n line(s), got: $(printf '\n%s' "$text")"
  local i=1 pattern
  for pattern in "$@"; do
    sed -n "${i}p" <<<"$text" | grep -Eq -- "$pattern" ||
      e2e_fail "$what: line $i is not /$pattern/: $(printf '\n%s' "$text")"
    i=$((i + 1))
  done
}
lines_are "the host's stderr" "$(err 1)" \
  '^Quarbo: no audio output device could be opened; playing without sound$'
lines_are "the host's stdout" "$(out 1)" \
  '^Quarbo: no router forwarded UDP port 4762[4-9] to this machine; to play with friends over the internet, forward that port to this machine by hand$' \
  '^Quarbo: machine 2 \(joiner\) at 10\.77\.0\.2:4762[4-9]: direct, round trip [0-9]+ ms$'
lines_are "the joiner's stderr" "$(err 2)"
lines_are "the joiner's stdout" "$(out 2)" \
  '^Quarbo: machine 1 \(host\) at 10\.77\.0\.1:4762[4-9]: direct, round trip [0-9]+ ms$'
echo "ok: the host printed its lines for the player, the joiner its route line"
