# The test program, which the build makes beside the shipped one (testhooks/:
# QUARBO_TEST_HOST=<name> makes Enter on the title host that session; the program writes
# its records and block field to stderr). ctest passes its path as QUARBO_TESTHOOKS.
# Source it after lib.sh; test_hooks_program sets QUARBO to it.

test_hooks_program() {
  local program=${QUARBO_TESTHOOKS:?QUARBO_TESTHOOKS must name the test program (ctest sets it)}
  [ -x "$program" ] || e2e_fail "no test program at $program (the build makes quarbo_testhooks)"
  QUARBO=$program
}
