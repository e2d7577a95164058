# A LAN of several machines on this box, for tests that open real network sessions: one
# network namespace per machine, each with a veth pair into a bridge that lives in a
# further namespace, machine k at 10.77.0.k/24. The game's own broadcast runs for real and
# never leaves the box. Source it after lib.sh; everything made here is removed on exit.
#
#   lan_setup N        makes machines 1..N (fails the test when namespaces cannot be made)
#   lan_exec K CMD...  runs CMD on machine K
#   lan_addr K         prints machine K's address
#   lan_unplug K       sets machine K's bridge port down (its cable is pulled)
#   lan_plug K         puts it back
#   lan_loss P         the bridge loses P % of the UDP datagrams between machines, each
#                      at random (nftables), but the session's own outside links ('Q' 'B':
#                      enumeration); 0 loses none
#
# Every namespace is named for its run: $LAN_TAG-m<k>, $LAN_TAG-br, and any other a test
# makes starts with $LAN_TAG too. LAN_TAG is quarbo-<pid>-<start>, the process id and start
# time (in clock ticks since boot) of the test shell. A run killed by its time-out leaves
# its namespaces behind; the next lan_setup removes those whose owner is no longer running,
# and only those, since several runs may share this machine. The veth pairs are made inside
# the namespaces, so no name of a run ever appears outside them.

LAN_TAG="quarbo-$$-$(e2e_start_time $$)"
LAN_BRIDGE_NS="${LAN_TAG}-br"
LAN_COUNT=0

# Ends what runs in namespace $1 (processes would keep it alive) and removes it.
lan_remove_ns() {
  ip netns pids "$1" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
  ip netns del "$1" 2>/dev/null || true
}

lan_cleanup() {
  local k
  for k in $(seq 1 "$LAN_COUNT"); do lan_remove_ns "${LAN_TAG}-m$k"; done
  lan_remove_ns "$LAN_BRIDGE_NS"
}

# Removes the namespaces of runs whose owner has ended.
lan_sweep() {
  local ns pid start
  for ns in $(ip netns list 2>/dev/null | awk '{ print $1 }'); do
    [[ "$ns" =~ ^quarbo-([0-9]+)-([0-9]+)[-A-Za-z][-A-Za-z0-9]*$ ]] || continue
    pid=${BASH_REMATCH[1]} start=${BASH_REMATCH[2]}
    [ "$(e2e_start_time "$pid" || true)" = "$start" ] && continue
    echo "removing namespace $ns of a run that has ended"
    lan_remove_ns "$ns"
  done
}

lan_fail() {
  echo "FAIL: $* (this test needs root and 'ip netns' to build its private LAN; it never" \
    "falls back to the real network)" >&2
  exit 1
}

lan_setup() {
  local n=$1 k
  command -v ip >/dev/null || lan_fail "no 'ip' command"
  [ -n "$LAN_TAG" ] && [[ "$LAN_TAG" != *- ]] || lan_fail "cannot read this shell's start time"
  lan_sweep
  # Chain our cleanup in front of lib.sh's.
  trap 'lan_cleanup; e2e_cleanup' EXIT
  ip netns add "$LAN_BRIDGE_NS" 2>/dev/null || lan_fail "cannot create a network namespace"
  ip -n "$LAN_BRIDGE_NS" link add br0 type bridge || lan_fail "cannot create a bridge"
  ip -n "$LAN_BRIDGE_NS" link set br0 up
  for k in $(seq 1 "$n"); do
    local ns="${LAN_TAG}-m$k"
    ip netns add "$ns" || lan_fail "cannot create namespace $ns"
    LAN_COUNT=$k
    ip -n "$ns" link add eth0 type veth peer name "p$k" netns "$LAN_BRIDGE_NS" ||
      lan_fail "cannot create a veth pair"
    ip -n "$LAN_BRIDGE_NS" link set "p$k" master br0
    ip -n "$LAN_BRIDGE_NS" link set "p$k" up
    ip -n "$ns" link set lo up
    ip -n "$ns" addr add "10.77.0.$k/24" broadcast 10.77.0.255 dev eth0
    ip -n "$ns" link set eth0 up
  done
}

lan_exec() {
  local k=$1
  shift
  ip netns exec "${LAN_TAG}-m$k" "$@"
}

lan_addr() { echo "10.77.0.$1"; }

lan_unplug() { ip -n "$LAN_BRIDGE_NS" link set "p$1" down; }

lan_plug() { ip -n "$LAN_BRIDGE_NS" link set "p$1" up; }

lan_loss() {
  ip netns exec "$LAN_BRIDGE_NS" nft delete table bridge lanloss 2>/dev/null || true
  [ "$1" -gt 0 ] || return 0
  command -v nft >/dev/null || lan_fail "no 'nft' command"
  ip netns exec "$LAN_BRIDGE_NS" nft -f - <<EOF || lan_fail "cannot make the bridge lose datagrams"
table bridge lanloss {
  chain forward {
    type filter hook forward priority 0; policy accept;
    ether type ip ip protocol udp @th,64,16 != 0x5142 numgen random mod 100 < $1 drop
  }
}
EOF
}

# Starts the program on machine K with its own HOME and XDG_CONFIG_HOME under
# $E2E_TMP/mK (kept across restarts of that machine, so its settings persist); extra
# environment as NAME=value arguments. Its stderr goes to $E2E_TMP/mK/game.err, its exit
# code to $E2E_TMP/mK/game.rc, its process id to $E2E_TMP/mK/game.pid.
lan_start_game() {
  local k=$1
  shift
  local dir="$E2E_TMP/m$k"
  mkdir -p "$dir/home" "$dir/config"
  rm -f "$dir/game.pid" "$dir/game.rc"
  (
    cd "$dir/home"
    # Not through lan_exec: a function would run in a subshell of its own, and $! would
    # be that subshell's id instead of the program's.
    # No session bus of the desktop the tests run from: a test names its own.
    ip netns exec "${LAN_TAG}-m$k" env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR \
      HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}" \
      "$@" "$QUARBO" 2>>"$dir/game.err" >"$dir/game.out" &
    echo $! >"$dir/game.pid"
    rc=0
    wait $! || rc=$?
    echo "$rc" >"$dir/game.rc.part" && mv "$dir/game.rc.part" "$dir/game.rc"
  ) &
  e2e_own $!
  local started=$SECONDS
  while [ ! -s "$dir/game.pid" ] && [ $((SECONDS - started)) -lt 30 ]; do sleep 0.02; done
  e2e_own "$(cat "$dir/game.pid")"
}

# Prints the window id of machine K's game window, waiting up to 60 s for it (a loaded
# machine may take long to start a program, and it costs time only when none comes). When the
# program ends first, or no window comes, its exit code and stderr go to stderr, since the
# caller's failure shows only the first machine's.
lan_window() {
  local k=$1 wid pid dir="$E2E_TMP/m$1" started=$SECONDS
  pid=$(cat "$dir/game.pid")
  while [ $((SECONDS - started)) -lt 60 ]; do
    # 'ip netns exec' may run the program as its child rather than exec it. (A process
    # name is cut to 15 characters.)
    local child
    child=$(pgrep -P "$pid" -x "$(basename "$QUARBO" | cut -c1-15)" 2>/dev/null | head -n1 || true)
    [ -n "$child" ] && pid=$child
    # --all: the window must be the program's and be titled Quarbo, not either.
    wid=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Quarbo' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    [ -s "$dir/game.rc" ] && break
    sleep 0.05
  done
  echo "machine $k: no game window; exit code $(cat "$dir/game.rc" 2>/dev/null || echo none yet)" >&2
  grep -v "^QUARBO_" "$dir/game.err" 2>/dev/null | tail -n 20 >&2 || true
  return 1
}

# Waits up to $2 seconds for machine K's program to end; prints its exit code, or "timeout".
lan_wait_exit() {
  local k=$1 limit=$2 i
  for i in $(seq 1 $((limit * 20))); do
    if [ -s "$E2E_TMP/m$k/game.rc" ]; then
      cat "$E2E_TMP/m$k/game.rc"
      return 0
    fi
    sleep 0.05
  done
  echo "timeout"
}
