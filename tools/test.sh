#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit, session, end-to-end and
# install tests; the unit and session tests again under AddressSanitizer and UndefinedBehavior-
# Sanitizer; every fuzz target for a minute; and the benchmarks, which print their figures.
# The gcc builds treat warnings as errors (QUARBO_WERROR), which a plain build does not.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tools/install-deps.sh --tests
jobs=$(nproc)

# The session tests bind fixed loopback ports (43000-44999, and the game's own from 47624).
# Where this shell may, the tests run in a network namespace of their own, in which those
# ports are reserved, so that no socket bound to port 0 by a test running beside them is
# given one; and nothing of the machine's own network is in reach of a test.
in_test_net() {
  if unshare -n true 2>/dev/null; then
    unshare -n sh -c 'ip link set lo up &&
      echo 43000-44999,47600-47699 >/proc/sys/net/ipv4/ip_local_reserved_ports && exec "$@"' sh "$@"
  else
    "$@"
  fi
}

echo "=== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARBO_TESTS=ON -DQUARBO_WERROR=ON
cmake --build build -j "$jobs"
echo "=== unit, session, end-to-end and install tests"
(cd build && in_test_net ctest -L 'unit|session|e2e|install' -j "$jobs" --output-on-failure)

echo "=== the same under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARBO_SANITIZE=ON -DQUARBO_TESTS=ON \
  -DQUARBO_WERROR=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  in_test_net ctest -L 'unit|session' -j "$jobs" --output-on-failure)

echo "=== fuzzing, every target for a minute"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARBO_FUZZ=ON -DQUARBO_TESTS=OFF
cmake --build build-fuzz -j "$jobs"
targets=(build-fuzz/tests/fuzz/fuzz_*)
[ -x "${targets[0]}" ] || { echo "the fuzz build made no fuzz_* targets" >&2; exit 1; }
# The targets run side by side, each on one core, for a minute in all.
pids=()
for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$(basename "$target")"
  mkdir -p "$corpus"
  seeds="tests/fuzz/corpus/$(basename "$target")"
  [ -d "$seeds" ] || seeds=""
  "$target" -max_total_time=60 -print_final_stats=1 "$corpus" $seeds \
    >"build-fuzz/$(basename "$target").log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  log="build-fuzz/$(basename "${targets[$i]}").log"
  if ! wait "${pids[$i]}"; then
    tail -n 60 "$log"
    echo "fuzz target $(basename "${targets[$i]}") failed; its log is $log" >&2
    exit 1
  fi
  echo "$(basename "${targets[$i]}"): $(grep -E '^Done' "$log" || true)"
done

echo "=== benchmarks"
(cd build && in_test_net ctest -L bench -V)
echo "=== all tests passed"
