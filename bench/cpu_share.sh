# The CPU benchmarks' measurement, sourced by them: the CPU time of a process (all its
# threads, user and system) over the wall time of the same stretch, in percent of one core.
#   cpu_share_begin PID
#   ... the stretch to measure ...
#   cpu_share_end WHAT SECONDS GOAL
# prints "WHAT: P% of one core over SECONDSs (goal <= GOAL%: met)", or MISSED.

cpu_share_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

cpu_share_begin() {
  CPU_SHARE_PID=$1
  CPU_SHARE_T0=$(cpu_share_ticks "$CPU_SHARE_PID")
  CPU_SHARE_W0=$(date +%s%N)
}

cpu_share_end() {
  local what=$1 seconds=$2 goal=$3
  local t1 w1 hz percent verdict
  t1=$(cpu_share_ticks "$CPU_SHARE_PID")
  w1=$(date +%s%N)
  hz=$(getconf CLK_TCK)
  percent=$(awk -v t=$((t1 - CPU_SHARE_T0)) -v hz="$hz" -v w=$((w1 - CPU_SHARE_W0)) \
    'BEGIN { printf "%.2f", 100 * (t / hz) / (w / 1e9) }')
  verdict=$(awk -v p="$percent" -v g="$goal" 'BEGIN { print (p <= g) ? "met" : "MISSED" }')
  echo "$what: ${percent}% of one core over ${seconds}s (goal <= ${goal}%: $verdict)"
}
