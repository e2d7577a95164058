#!/usr/bin/env bash
# One-way time of a relayed message against the sum of its two legs, on links delayed by
# vde_switch and wirefilter (this kernel has no netem). Three network namespaces: a and the
# host on one wire (RELAY_LEG1_MS one way, 10 unless set), the host and b on another
# (RELAY_LEG2_MS, 15); the host forwards no packets, so a and b cannot reach each other and
# talk through the host. Machine a sends a stamped message every 20 ms, in turn to the host
# and to b; the host sends its own to b; each is timed one way on the namespaces' shared
# clock (net_relay_probe). Reports the medians, the relayed time less the sum of the legs
# (goal: within 1 ms) and what the host relays per second for the pair. Needs root, vde2.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/../tests/e2e/lan.sh"

LEG1=${RELAY_LEG1_MS:-10}
LEG2=${RELAY_LEG2_MS:-15}
SECONDS_RUN=${RELAY_SECONDS:-20}
PROBE="${QUARBO_BUILD_DIR:-build}/bench/net_relay_probe"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: not root"; exit 77; }
for tool in vde_switch wirefilter vde_plug dpipe; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool (tools/install-deps.sh --tests)"; exit 77; }
done
[ -x "$PROBE" ] || e2e_fail "no $PROBE"

NS=(a h b)
relay_cleanup() { for n in "${NS[@]}"; do lan_remove_ns "${LAN_TAG}-x$n"; done; }
lan_sweep
trap 'relay_cleanup; e2e_cleanup' EXIT
for n in "${NS[@]}"; do
  ip netns add "${LAN_TAG}-x$n" || lan_fail "cannot create a namespace"
  ip -n "${LAN_TAG}-x$n" link set lo up
done
in_ns() {
  local n=$1
  shift
  ip netns exec "${LAN_TAG}-x$n" "$@"
}

# A switch with a tap in each namespace, and a delayed wire between the two switches of a leg.
switch() {
  in_ns "$1" vde_switch -d -t "$2" -s "$E2E_TMP/$2.sock" -p "$E2E_TMP/$2.pid" >/dev/null 2>&1 ||
    e2e_fail "vde_switch in $1 did not start"
  e2e_until 5 test -s "$E2E_TMP/$2.pid" || e2e_fail "vde_switch in $1 wrote no process id"
  e2e_own "$(cat "$E2E_TMP/$2.pid")"
}
wire() {
  dpipe vde_plug "$E2E_TMP/$1.sock" = wirefilter -d "$3" = vde_plug "$E2E_TMP/$2.sock" \
    >/dev/null 2>&1 &
  e2e_own $!
}
switch a ta
switch h th1
switch h th2
switch b tb
wire ta th1 "$LEG1"
wire th2 tb "$LEG2"
address() { in_ns "$1" ip addr add "$3" dev "$2" && in_ns "$1" ip link set "$2" up; }
address a ta 10.77.1.2/24
address h th1 10.77.1.1/24
address h th2 10.77.2.1/24
address b tb 10.77.2.2/24
in_ns a ip route add default via 10.77.1.1
in_ns b ip route add default via 10.77.2.1
in_ns h sysctl -qw net.ipv4.ip_forward=0

# Each probe runs while its stdin stays open: a fifo held by this shell.
start() {
  local role=$1
  [ "$1" = h ] && role=host
  mkfifo "$E2E_TMP/$1.in"
  in_ns "$1" "$PROBE" "$role" "$2" <"$E2E_TMP/$1.in" >"$E2E_TMP/$1.out" 2>"$E2E_TMP/$1.err" &
  e2e_own $!
  eval "exec {fd_$1}>\"\$E2E_TMP/$1.in\""
}
ready() { grep -q '^ready' "$E2E_TMP/$1.out"; }
start h 10.77.1.1
e2e_until 10 ready h || e2e_fail "the host did not start: $(cat "$E2E_TMP/h.out")"
start a 10.77.1.1
e2e_until 20 ready a || e2e_fail "a did not join: $(cat "$E2E_TMP/a.out")"
start b 10.77.2.1
# b's dial of a gives up after 10 s; then the host pairs them.
e2e_until 40 ready b || e2e_fail "b did not join: $(cat "$E2E_TMP/b.out")"
relayed() { [ "$(grep -c '^recv 2 ' "$E2E_TMP/b.out")" -ge 10 ]; }
e2e_until 20 relayed || e2e_fail "nothing relayed reaches b"
# A few seconds for the round trips to settle, then the measured run.
sleep 3
mark() { wc -l <"$E2E_TMP/$1.out"; }
passed() { grep '^relayed' "$E2E_TMP/h.out" | tail -n1 | cut -d' ' -f2; }
ma=$(mark h) mb=$(mark b) r0=$(passed)
sleep "$SECONDS_RUN"
r1=$(passed)
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print 0 }'; }
kind() { tail -n +"$(($2 + 1))" "$E2E_TMP/$1.out" | awk -v k="$3" '$1 == "recv" && $2 == k { print $3 }'; }
leg1=$(kind h "$ma" 1 | median)
leg2=$(kind b "$mb" 3 | median)
through=$(kind b "$mb" 2 | median)
count=$(kind b "$mb" 2 | wc -l)
extra=$(awk -v t="$through" -v a="$leg1" -v b="$leg2" 'BEGIN { printf "%.3f", (t - a - b) / 1000 }')
echo "legs: a to host $leg1 us, host to b $leg2 us (wirefilter $LEG1 and $LEG2 ms)"
echo "relayed a to b: $through us, $count messages in $SECONDS_RUN s"
printf '%-58s %10.3f %-6s goal %-10s %s\n' "relayed one-way time less the sum of its legs" "$extra" ms \
  "<= 1" "$(awk -v e="$extra" 'BEGIN { print (e <= 1 ? "MET" : "MISSED") }')"
# What the host passes on for the pair: a's messages to b and the probes of both ends,
# each a sealed message (21 bytes and the message) in a 5-byte envelope.
awk -v a="$r0" -v b="$r1" -v s="$SECONDS_RUN" \
  'BEGIN { printf "the host passes on %.1f messages a second for the pair\n", (b - a) / s }'
