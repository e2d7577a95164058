# Shared helpers of the end-to-end tests: a private Xvfb display, the real program with
# its own HOME and XDG_CONFIG_HOME, keys through xdotool and screenshots through ImageMagick.
# Source it from a *_test.sh script; everything started here is stopped on exit.
set -euo pipefail

# ctest names the programs the build made (tests/CMakeLists.txt); a test never builds one.
QUARBO=${QUARBO:?QUARBO must name the program (ctest sets it)}
E2E_TMP=$(mktemp -d /tmp/quarbo-e2e.XXXXXX)
E2E_PIDS=()
E2E_GAME_PID=""
E2E_WID=""

# The start time of process $1, in clock ticks since boot (field 22 of its stat; the name
# in field 2 may hold spaces); fails when there is no such process.
e2e_start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  echo "$stat" | awk '{ print $20 }'
}

# Counts processes as this test's own, to be ended on exit. Each is kept with its start
# time: a process that ended long before the test does leaves its number free, and with
# many tests running side by side another test's process (its game, its X server) soon has
# it. Only a process that is still the one counted is ended.
e2e_own() {
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] && E2E_PIDS+=("$pid:$(e2e_start_time "$pid" || true)")
  done
  return 0
}

# Sends a signal (TERM, or -SIG first) to those of PID... that this test counts as its own
# and that are still the processes counted; prints the ids it signalled.
e2e_kill() {
  local sig=TERM pid entry
  case "${1:-}" in -*) sig=${1#-} && shift ;; esac
  for pid in "$@"; do
    for entry in "${E2E_PIDS[@]}"; do
      [ "${entry%%:*}" = "$pid" ] && [ -n "${entry#*:}" ] || continue
      [ "$(e2e_start_time "$pid" || true)" = "${entry#*:}" ] || continue
      kill -s "$sig" "$pid" 2>/dev/null && echo "$pid"
      break
    done
  done
  return 0
}

e2e_cleanup() {
  local pid live
  live=$(e2e_kill "${E2E_PIDS[@]%%:*}")
  for pid in $live; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${E2E_KEEP:-}" ]; then echo "kept $E2E_TMP"; else rm -rf "$E2E_TMP"; fi
}
trap e2e_cleanup EXIT

e2e_fail() {
  echo "FAIL: $*" >&2
  if [ -f "$E2E_TMP/game.err" ]; then
    echo "--- program stderr ---" >&2
    tail -n 40 "$E2E_TMP/game.err" >&2
  fi
  exit 1
}

# Starts a private X server of the given size (default 1024x768) and exports DISPLAY.
# The display number is chosen here, not by Xvfb (-displayfd): such a server looks for a
# free number by its abstract socket, which every network namespace has its own of, and
# takes no lock file; servers of test runs in different namespaces would take the same
# number and replace each other's socket file in /tmp/.X11-unix, through which a program on
# a LAN machine (another namespace) reaches its display. The lock file /tmp/.X<n>-lock that
# a server given its number takes is seen from every namespace: a number whose lock or
# socket file is there is left alone, and the server is ours once the lock names it; when
# another run took the number at the same time, the server ends and the next one is tried.
# Numbers from 200 on are out of the way of servers that choose their own from 0 up.
e2e_start_x() {
  local size=${1:-1024x768} n=$((200 + RANDOM % 700)) try pid started
  for try in $(seq 1 50); do
    n=$((200 + (n - 200 + 1) % 700))
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset >"$E2E_TMP/xvfb.log" 2>&1 &
    pid=$!
    started=$SECONDS
    while kill -0 "$pid" 2>/dev/null && [ $((SECONDS - started)) -lt 30 ]; do
      if [ "$({ tr -d ' ' <"/tmp/.X$n-lock"; } 2>/dev/null)" = "$pid" ] &&
        DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
        e2e_own "$pid"
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    grep -q "already active" "$E2E_TMP/xvfb.log" || e2e_fail "Xvfb did not start: $(tail -n 5 "$E2E_TMP/xvfb.log")"
  done
  e2e_fail "Xvfb found no free display number"
}

# Starts the program with a fresh HOME and XDG_CONFIG_HOME; extra environment may be given
# as NAME=value arguments. Its stderr goes to $E2E_TMP/game.err. A small keeper shell
# starts it, reaps it at once and writes its exit code to $E2E_TMP/game.rc, so that any
# shell, a command substitution included, can read it (see e2e_wait_exit).
e2e_start_game() {
  mkdir -p "$E2E_TMP/home" "$E2E_TMP/config"
  rm -f "$E2E_TMP/game.pid" "$E2E_TMP/game.rc"
  (
    cd "$E2E_TMP/home"
    # No session bus of the desktop the tests run from: a test names its own.
    env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR HOME="$E2E_TMP/home" \
      XDG_CONFIG_HOME="$E2E_TMP/config" ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}" \
      "$@" "$QUARBO" 2>"$E2E_TMP/game.err" >"$E2E_TMP/game.out" &
    echo $! >"$E2E_TMP/game.pid"
    rc=0
    wait $! || rc=$?
    echo "$rc" >"$E2E_TMP/game.rc.part" && mv "$E2E_TMP/game.rc.part" "$E2E_TMP/game.rc"
  ) &
  e2e_own $!
  local started=$SECONDS
  while [ ! -s "$E2E_TMP/game.pid" ] && [ $((SECONDS - started)) -lt 30 ]; do sleep 0.02; done
  E2E_GAME_PID=$(cat "$E2E_TMP/game.pid")
  e2e_own "$E2E_GAME_PID"
}

# Waits, up to 60 s, until the game window is visible and focused; sets E2E_WID.
e2e_wait_window() {
  local started=$SECONDS
  while [ $((SECONDS - started)) -lt 60 ]; do
    E2E_WID=$(xdotool search --onlyvisible --name '^Quarbo' 2>/dev/null | head -n1 || true)
    [ -n "$E2E_WID" ] && break
    kill -0 "$E2E_GAME_PID" 2>/dev/null || e2e_fail "the program ended before its window appeared"
    sleep 0.05
  done
  [ -n "$E2E_WID" ] || e2e_fail "no game window"
  xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
  sleep 0.3
}

# Sends keys (xdotool key names) to the focused window through XTEST.
e2e_key() {
  xdotool windowfocus --sync "$E2E_WID" 2>/dev/null || true
  xdotool key --delay 60 "$@"
}

# Screenshot of the game window's client area into a PNG file.
e2e_screenshot() {
  import -window "$E2E_WID" "$1"
}

# Screenshot of the whole screen.
e2e_screenshot_root() {
  import -window root "$1"
}

# The window's client size as WxH.
e2e_window_size() {
  xdotool getwindowgeometry "$E2E_WID" | sed -n 's/.*Geometry: \([0-9]*x[0-9]*\).*/\1/p'
}

# Waits up to $1 seconds for the program to end; prints its exit code, or "timeout".
e2e_wait_exit() {
  local limit=$1 i
  for i in $(seq 1 $((limit * 20))); do
    if [ -s "$E2E_TMP/game.rc" ]; then
      cat "$E2E_TMP/game.rc"
      return 0
    fi
    sleep 0.05
  done
  echo "timeout"
}

# Polls CMD ARGS until it succeeds, for up to SECONDS seconds, E2E_POLL_HZ times a second
# (5 unless the test sets it); false when it never did.
e2e_until() {
  local limit=$1 hz=${E2E_POLL_HZ:-5} pause i
  shift
  pause=$(awk -v hz="$hz" 'BEGIN { print 1 / hz }')
  for i in $(seq 1 $((limit * hz))); do
    "$@" && return 0
    sleep "$pause"
  done
  return 1
}

# The colour of one pixel of a PNG, as ImageMagick's "srgb(r,g,b)".
e2e_pixel() {
  convert "$1" -format "%[pixel:p{$2,$3}]" info:
}

# Mean brightness (0..1) of a PNG, optionally of a crop WxH+X+Y.
e2e_mean() {
  if [ $# -ge 2 ]; then
    convert "$1" -crop "$2" +repage -colorspace Gray -format "%[fx:mean]" info:
  else
    convert "$1" -colorspace Gray -format "%[fx:mean]" info:
  fi
}
