# The test program, which the build makes beside the shipped one (testhooks/:
# QUARBO_TEST_HOST=<name> makes Enter on the title host that session; the program writes
# its records and block field to stderr). ctest passes its path as QUARBO_TESTHOOKS.
# Source it after lib.sh; test_hooks_program sets QUARBO to it.

# The controls the test program last printed ("CurrentControls 0xNN") on its stderr, the
# file $TRACE the test names, as two hex digits; 00 before the first change.
last_controls() {
  local v
  v=$(grep -o 'CurrentControls 0x[0-9A-F]*' "$TRACE" 2>/dev/null | tail -n1 || true)
  if [ -z "$v" ]; then echo 00; else echo "${v#CurrentControls 0x}"; fi
}
controls_are() { [ "$(last_controls)" = "$1" ]; }

test_hooks_program() {
  local program=${QUARBO_TESTHOOKS:?QUARBO_TESTHOOKS must name the test program (ctest sets it)}
  [ -x "$program" ] || e2e_fail "no test program at $program (the build makes quarbo_testhooks)"
  QUARBO=$program
}

# The local ship's id in the last state dump of $TRACE, and field $1 of its last record.
local_id() { grep -o '^QUARBO_STATE .* local=[0-9]*' "$TRACE" | tail -n1 | sed 's/.*local=//'; }
local_field() {
  grep "^QUARBO_RECORD id=$(local_id) " "$TRACE" | tail -n1 | tr ' ' '\n' | sed -n "s/^$1=//p"
}
has_heading() { [ -n "$(local_field heading)" ]; }
# The number of blocks in a block field of 300 hex digits on stdin.
grid_blocks() {
  awk '{ n = 0; for (i = 1; i <= 300; i++) {
    v = index("0123456789abcdef", substr($0, i, 1)) - 1
    while (v > 0) { n += v % 2; v = int(v / 2) } } print n }'
}
# The number of complete dumps in $TRACE so far.
dumps_in_trace() { grep -c '^QUARBO_END$' "$TRACE" 2>/dev/null || true; }
