#!/usr/bin/env bash
# Instructions per frame, counted by callgrind: one FrameTick of play (8 players, 100
# blocks, 48 fragments, drawn into an off-screen display) against composing a frame
# alone (fake::DrawKnownFrame), both in the same run of bench/frame_tick_bench.
set -euo pipefail

BUILD=${QUARBO_BUILD_DIR:-$(pwd)/build}
BENCH="$BUILD/bench/frame_tick_bench"
FRAMES=${FRAMES:-50}
command -v valgrind >/dev/null || { echo "FAIL: valgrind is missing" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "FAIL: no $BENCH" >&2; exit 1; }
TMP=$(mktemp -d /tmp/quarbo-callgrind.XXXXXX)
trap 'rm -rf "$TMP"' EXIT

# Instructions executed inside function $1 over the whole run.
count() {
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy valgrind --tool=callgrind --toggle-collect="$1" \
    --callgrind-out-file="$TMP/out" "$BENCH" --frames="$FRAMES" >"$TMP/log" 2>&1 ||
    { cat "$TMP/log" >&2; echo "FAIL: callgrind run failed" >&2; exit 1; }
  awk '/^summary:/ { print $2 }' "$TMP/out"
}

frame=$(count 'FrameTick()')
compose=$(count 'fake::DrawKnownFrame()')
[ "${frame:-0}" -gt 0 ] && [ "${compose:-0}" -gt 0 ] || { echo "FAIL: nothing counted" >&2; exit 1; }
awk -v f="$frame" -v c="$compose" -v n="$FRAMES" 'BEGIN {
  printf "FrameTick: %.0f instructions per frame; compose only: %.0f; ratio %.2f\n", f / n, c / n, f / c }'
