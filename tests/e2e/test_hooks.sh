# Builds the test-hooks program (QUARBO_TEST_HOOKS: QUARBO_TEST_HOST=<name> makes Enter on
# the title host that session; the program writes its records and block field to stderr)
# once per build directory and sets QUARBO to it. Source it after lib.sh. Tests and
# benchmarks running at once configure and build it one at a time, under a lock.
SOURCE_DIR=${QUARBO_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
BUILD_DIR=${QUARBO_BUILD_DIR:-$SOURCE_DIR/build}
HOOKS_DIR="$BUILD_DIR/testhooks"

test_hooks_build() {
  mkdir -p "$HOOKS_DIR"
  echo "building the test-hooks build in $HOOKS_DIR"
  (
    flock 8
    cmake -S "$SOURCE_DIR" -B "$HOOKS_DIR" -G Ninja -DQUARBO_TEST_HOOKS=ON -DQUARBO_TESTS=OFF \
      >"$E2E_TMP/cmake.log" 2>&1 || { cat "$E2E_TMP/cmake.log" >&2; exit 1; }
    ninja -C "$HOOKS_DIR" -j6 quarbo >"$E2E_TMP/ninja.log" 2>&1 ||
      { tail -n 40 "$E2E_TMP/ninja.log" >&2; exit 1; }
  ) 8>"$HOOKS_DIR.lock" || e2e_fail "building the test-hooks build"
  QUARBO="$HOOKS_DIR/quarbo"
}
