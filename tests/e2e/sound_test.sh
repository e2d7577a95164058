# Real sound through OpenAL Soft's wave-file output, checked with sox:
#  1. a ship at the left edge (x = 0) is heard on the left, one at the right edge
#     (x = 607) on the right, through the real sound engine and sound device;
#  2. the real program plays its looping title music on the title screen.
# OpenAL Soft is pointed at its wave writer through its own config file in the test's
# XDG_CONFIG_HOME.
source "$(dirname "$0")/lib.sh"

PROBE=${QUARBO_SOUND_PROBE:?QUARBO_SOUND_PROBE must name the sound probe (ctest sets it)}
[ -x "$PROBE" ] || e2e_fail "no probe program at $PROBE"
command -v sox >/dev/null || e2e_fail "sox is missing"

# Writes an alsoft.conf into directory $1 that records everything into file $2.
record_into() {
  mkdir -p "$1"
  cat >"$1/alsoft.conf" <<EOF
[general]
drivers = wave
channels = stereo
hrtf = false

[wave]
file = $2
EOF
}

# RMS level of channel $2 of file $1 (sox counts channels from 1).
rms() {
  sox "$1" -n remix "$2" stat 2>&1 | awk '/^RMS +amplitude/ {print $3}'
}

# Seconds recorded so far into a wave file still being written (its header tells its sizes
# only once it is closed): the data after OpenAL Soft's 68-byte header, by the byte rate.
recorded() {
  local size rate
  size=$(stat -c %s "$1" 2>/dev/null) || return 1
  rate=$(od -An -t u4 -j 28 -N 4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$rate" ] && [ "$rate" -gt 0 ] && awk -v s="$size" -v r="$rate" -v t="$2" 'BEGIN { exit !((s - 68) / r >= t) }'
}

# Length of a recording in seconds.
seconds() {
  sox "$1" -n stat 2>&1 | awk '/^Length \(seconds\)/ {print $3}'
}

# True when $1 > $2 * $3 (floating point).
louder() {
  awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { exit !(a > b * f) }'
}

# --- 1. Left and right ---
for x in 0 607; do
  cfg="$E2E_TMP/probe$x"
  record_into "$cfg" "$E2E_TMP/ship$x.wav"
  env XDG_CONFIG_HOME="$cfg" ALSOFT_DRIVERS=wave "$PROBE" "$x" 224 1.0 \
    2>"$E2E_TMP/probe$x.err" || e2e_fail "probe at x = $x failed: $(cat "$E2E_TMP/probe$x.err")"
  [ -s "$E2E_TMP/ship$x.wav" ] || e2e_fail "nothing recorded for x = $x"
done
l0=$(rms "$E2E_TMP/ship0.wav" 1)
r0=$(rms "$E2E_TMP/ship0.wav" 2)
l607=$(rms "$E2E_TMP/ship607.wav" 1)
r607=$(rms "$E2E_TMP/ship607.wav" 2)
echo "ship at x = 0:   left $l0, right $r0"
echo "ship at x = 607: left $l607, right $r607"
louder "$l0" 0.01 1 || e2e_fail "the ship at x = 0 is not heard (left $l0)"
louder "$r607" 0.01 1 || e2e_fail "the ship at x = 607 is not heard (right $r607)"
louder "$l0" "$r0" 2 || e2e_fail "the ship at x = 0 is not louder on the left ($l0 vs $r0)"
louder "$r607" "$l607" 2 || e2e_fail "the ship at x = 607 is not louder on the right ($r607 vs $l607)"

# --- 2. The title music of the real program ---
e2e_start_x
record_into "$E2E_TMP/config" "$E2E_TMP/title.wav"
e2e_start_game ALSOFT_DRIVERS=wave
e2e_wait_window
# Seven seconds of sound, so that the last one and a half lie past the 4.5 s tune however
# late after the device it started: it has looped.
e2e_until 60 recorded "$E2E_TMP/title.wav" 7 || e2e_fail "no 7 s of sound were recorded"
e2e_key Escape
rc=$(e2e_wait_exit 10)
[ "$rc" = 0 ] || e2e_fail "the program did not end cleanly after Esc (exit code $rc)"
[ -s "$E2E_TMP/title.wav" ] || e2e_fail "no title music was recorded"
length=$(seconds "$E2E_TMP/title.wav")
# The last second and a half, after the loop point.
sox "$E2E_TMP/title.wav" "$E2E_TMP/title_end.wav" trim "$(awk -v s="$length" 'BEGIN { print s - 1.5 }')"
lt=$(rms "$E2E_TMP/title.wav" 1)
rt=$(rms "$E2E_TMP/title.wav" 2)
le=$(rms "$E2E_TMP/title_end.wav" 1)
echo "title music: $length s, left $lt, right $rt, left over the last 1.5 s $le"
louder "$length" 5 1 || e2e_fail "the title music recording is only $length s long"
louder "$lt" 0.03 1 || e2e_fail "the title music is silent on the left ($lt)"
louder "$rt" 0.03 1 || e2e_fail "the title music is silent on the right ($rt)"
louder "$le" 0.03 1 || e2e_fail "the title music did not go on after its first 4.5 s ($le)"
echo "PASS"
