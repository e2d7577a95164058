#!/bin/bash
# On exit a test ends the processes it started, and only those: one of its own that ended
# early leaves its process id free, and with tests running side by side another test's
# process (its game, its X server) may have that id by the time this one ends.
source "$(dirname "$0")/lib.sh"

[ -w /proc/sys/kernel/ns_last_pid ] || { echo "SKIP: cannot choose the next process id here"; exit 77; }

# A process of this test's ends; then the kernel is told to give its id to the next new
# process (the one after ns_last_pid), which is tried until no other process on the
# machine takes the id first.
other=""
for try in $(seq 1 200); do
  sleep 300 &
  mine=$!
  e2e_own "$mine"
  kill "$mine"
  wait "$mine" 2>/dev/null || true
  # Start times count in clock ticks (10 ms): a process given an id that came round starts
  # ticks later than the one that had it, and so must this one.
  sleep 0.03
  echo $((mine - 1)) >/proc/sys/kernel/ns_last_pid
  sleep 300 &
  other=$!
  [ "$other" = "$mine" ] && break
  kill "$other"
  wait "$other" 2>/dev/null || true
  other=""
done
[ -n "$other" ] || { echo "SKIP: another process took the id every time"; exit 77; }
trap 'kill "$other" 2>/dev/null || true; e2e_cleanup' EXIT
echo "process $other has the id of one of this test's that ended (try $try)"

sleep 300 &
live=$!
e2e_own "$live"
e2e_cleanup
E2E_PIDS=()
kill -0 "$live" 2>/dev/null && e2e_fail "a process of the test's own was left running"
kill -0 "$other" 2>/dev/null || e2e_fail "the test ended a process that has an old one's id"
echo "PASS"
