#!/usr/bin/env bash
# The host's desktop notification, for a player who started the game from the menu: a host
# in one home of the internet of namespaces (inet.sh) tells a notification service of the
# test's own, on a private session bus, the same as its line on standard output: with
# miniupnpd on its router the address friends type, without it which UDP port to forward
# to which address of this machine. With no bus it says nothing more; with a service that
# never answers it plays and ends as usual.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"
source "$(dirname "$0")/inet.sh"
inet_check
if ! command -v dbus-daemon >/dev/null || ! /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null; then
  echo "SKIP: no dbus-daemon, python3-dbus or python3-gi (tools/install-deps.sh --tests)"
  exit 77
fi
source "$(dirname "$0")/wizard_lib.sh"

inet_setup 1
e2e_start_x 1024x768
# A path, not an abstract socket: those belong to one network namespace.
BUS="unix:path=$E2E_TMP/bus"
dbus-daemon --session --nofork --address="$BUS" >"$E2E_TMP/bus.log" 2>&1 &
e2e_own $!
bus_up() { [ -S "$E2E_TMP/bus" ]; }
e2e_until 5 bus_up || e2e_fail "dbus-daemon did not start: $(cat "$E2E_TMP/bus.log")"
NOTES="$E2E_TMP/notes"
SERVICE=""
service() {
  [ -z "$SERVICE" ] || { kill "$SERVICE"; wait "$SERVICE" 2>/dev/null || true; }
  : >"$E2E_TMP/service.out"
  /usr/bin/python3 "$(dirname "$0")/notify_service.py" "$BUS" "$NOTES" "$@" \
    >"$E2E_TMP/service.out" 2>&1 &
  SERVICE=$!
  e2e_own $SERVICE
  e2e_until 5 grep -q ready "$E2E_TMP/service.out" ||
    e2e_fail "the notification service did not start: $(cat "$E2E_TMP/service.out")"
}

line() { grep -h '^Quarbo: ' "$E2E_TMP/m1/game.out" 2>/dev/null | tail -n1; }
has_line() { [ -n "$(line)" ]; }
notes() { [ -s "$NOTES" ] && grep -c '' "$NOTES" || echo 0; }
noted() { [ "$(notes)" -ge 1 ]; }
field() { tail -n1 "$NOTES" | cut -f"$1"; }
host() {
  : >"$NOTES"
  rm -f "$E2E_TMP/m1/game.out" "$E2E_TMP/m1/game.err"
  lan_start_game 1 "$@"
  lan_window 1 >/dev/null || e2e_fail "the host shows no window"
  e2e_until 10 wizard_title_shown 1 || e2e_fail "the host shows no title picture"
  wizard_open 1
  wizard_host 1 host told
  e2e_until 30 has_line || e2e_fail "the host printed no line on where friends join: $(tail -n 3 "$E2E_TMP/m1/game.err")"
  echo "host: $(line)"
}
quit() {
  local rc
  wizard_key 1 Escape
  rc=$(lan_wait_exit 1 "$1")
  [ "$rc" = 0 ] || e2e_fail "the host ended with '$rc' within $1 s: $(tail -n 5 "$E2E_TMP/m1/game.err")"
}

echo "--- router 1 runs miniupnpd: the notification names the router's public address"
inet_upnp_start 1
upnp_up() { grep -q "Listening for NAT-PMP" "$E2E_TMP/r1/miniupnpd.log"; }
e2e_until 10 upnp_up || e2e_fail "miniupnpd did not start: $(tail -n 5 "$E2E_TMP/r1/miniupnpd.log")"
service
host DBUS_SESSION_BUS_ADDRESS="$BUS"
e2e_until 5 noted || e2e_fail "no notification came"
echo "notification: $(tail -n1 "$NOTES")"
[ "$(field 1)" = Quarbo ] || e2e_fail "the notification's application is '$(field 1)'"
[ "$(field 2)" = "Friends join at $(inet_public 1)" ] || e2e_fail "its summary is '$(field 2)'"
field 3 | grep -q "type $(inet_public 1) into the address prompt" || e2e_fail "its body is '$(field 3)'"
line | grep -q "join at $(inet_public 1)\$" || e2e_fail "the line does not name $(inet_public 1)"
quit 10
[ "$(notes)" = 1 ] || e2e_fail "$(notes) notifications for one game"

echo "--- without UPnP: which port to forward to which address of this machine"
inet_upnp_stop 1
host DBUS_SESSION_BUS_ADDRESS="$BUS"
e2e_until 5 noted || e2e_fail "no notification came without UPnP"
echo "notification: $(tail -n1 "$NOTES")"
port=$(line | grep -o 'UDP port [0-9]*' | grep -o '[0-9]*$')
[ "$(field 2)" = "Forward UDP port $port to 192.168.1.2" ] || e2e_fail "its summary is '$(field 2)'"
field 3 | grep -q "forward UDP port $port on your router to this machine, 192.168.1.2," ||
  e2e_fail "its body is '$(field 3)'"
quit 10

echo "--- a service that never answers: the host plays and ends as usual"
service --silent
host DBUS_SESSION_BUS_ADDRESS="$BUS"
e2e_until 5 noted || e2e_fail "the silent service got no call"
[ "$(wizard_title 1)" = "Quarbo (Host)" ] || e2e_fail "the host's title reads '$(wizard_title 1)'"
# Esc comes at once after the call, while the service keeps it waiting.
quit 3
[ ! -s "$E2E_TMP/m1/game.err" ] || e2e_fail "the host wrote: $(cat "$E2E_TMP/m1/game.err")"

echo "--- no session bus: the line alone, and nothing else is said"
host
quit 10
[ "$(notes)" = 0 ] || e2e_fail "a notification came without a bus"
[ "$(grep -c '' "$E2E_TMP/m1/game.out")" = 1 ] ||
  e2e_fail "the host printed more than its line: $(cat "$E2E_TMP/m1/game.out")"
[ ! -s "$E2E_TMP/m1/game.err" ] || e2e_fail "the host wrote: $(cat "$E2E_TMP/m1/game.err")"
echo "PASS"
