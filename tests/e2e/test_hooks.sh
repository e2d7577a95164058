# The test program, which the build makes beside the shipped one (testhooks/:
# QUARBO_TEST_HOST=<name> makes Enter on the title host that session; the program writes
# its records and block field to stderr). ctest passes its path as QUARBO_TESTHOOKS.
# Source it after lib.sh; test_hooks_program sets QUARBO to it.
SOURCE_DIR=${QUARBO_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
BUILD_DIR=${QUARBO_BUILD_DIR:-$SOURCE_DIR/build}

test_hooks_program() {
  local program=${QUARBO_TESTHOOKS:-$BUILD_DIR/quarbo_testhooks}
  [ -x "$program" ] || e2e_fail "no test program at $program (the build makes quarbo_testhooks)"
  QUARBO=$program
}
