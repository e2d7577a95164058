#!/bin/bash
# lan_setup removes the namespaces left by runs that have ended, and only those: a run's
# namespaces carry its shell's process id and start time, and a process id alone may
# have been given to another process since.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lan.sh"

sleep 300 &
LIVE_PID=$!
e2e_own "$LIVE_PID"
LIVE="quarbo-$LIVE_PID-$(e2e_start_time "$LIVE_PID")-m1"
# This shell's own id with another start time: a run that ended long ago, whose id is taken.
REUSED="quarbo-$$-1-m1"
GONE="quarbo-999999999-1-br"
for ns in "$LIVE" "$REUSED" "$GONE"; do
  ip netns add "$ns" || lan_fail "cannot create a network namespace"
done

lan_setup 1
# After lan_setup, which sets its own trap: the three are removed on exit too.
trap 'for ns in "$LIVE" "$REUSED" "$GONE"; do ip netns del "$ns" 2>/dev/null || true; done
      lan_cleanup; e2e_cleanup' EXIT
present() { ip netns list | awk '{ print $1 }' | grep -qx "$1"; }
present "$LIVE" || e2e_fail "the namespace of a run still going was removed"
if present "$REUSED"; then e2e_fail "a namespace whose owner's id was reused was kept"; fi
if present "$GONE"; then e2e_fail "a namespace whose owner has ended was kept"; fi
present "$LAN_TAG-m1" && present "$LAN_TAG-br" || e2e_fail "lan_setup made no LAN"
echo "PASS"
