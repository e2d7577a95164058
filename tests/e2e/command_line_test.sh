#!/usr/bin/env bash
# The command line of the real program under Xvfb: --help and --version answer with exit
# code 0, every unknown or malformed argument gets one line on stderr and exit code 2, and
# in none of these cases is a window created. An X client watching the root window for new
# windows sees the game's window when the game starts with no argument, so that it would
# also see one made by any of the cases.
source "$(dirname "$0")/lib.sh"

e2e_start_x 1024x768
stdbuf -oL xev -root -event substructure >"$E2E_TMP/xev.log" 2>&1 &
e2e_own $!
# The watcher is at work once it shows a window of another xev being made (one made before
# it watched goes unseen, and another is made); those are not counted below.
probe_id() { sed -n 's/^Outer window is \(0x[0-9a-f]*\),.*/\1/p' "$E2E_TMP/probe.log"; }
probe_seen() { [ -n "$(probe_id)" ] && grep -q "parent [^,]*, window $(probe_id)," "$E2E_TMP/xev.log"; }
for try in $(seq 1 15); do
  stdbuf -oL xev -geometry 1x1 -event structure >"$E2E_TMP/probe.log" 2>&1 &
  probe=$!
  e2e_until 2 probe_seen && seen=1 || seen=0
  kill "$probe"
  wait "$probe" 2>/dev/null || true
  [ "$seen" = 1 ] && break
done
[ "$seen" = 1 ] || e2e_fail "the window watcher does not see windows being made"
watched=$(grep -c CreateNotify "$E2E_TMP/xev.log")

version=$(sed -n 's/.*"Quarbo Ver\. \([0-9.]*\)".*/\1/p' "$QUARBO_SOURCE_DIR/resources/quarbo.rc")
[ -n "$version" ] || e2e_fail "no version text in the about box"
windows_made() { echo $(($(grep -c CreateNotify "$E2E_TMP/xev.log" || true) - watched)); }

# One case: the exit code it must end with, a pattern for the first line of stdout ("" for
# nothing on stdout), a pattern for stderr ("" for nothing; otherwise exactly one line),
# then the arguments.
check() {
  local want_rc=$1 out_re=$2 err_re=$3
  shift 3
  local before rc=0 shown lines
  before=$(windows_made)
  env HOME="$E2E_TMP/home" XDG_CONFIG_HOME="$E2E_TMP/config" ALSOFT_DRIVERS=null \
    timeout 10 "$QUARBO" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || rc=$?
  shown=$(printf '%q ' "$@")
  [ "$rc" = "$want_rc" ] || e2e_fail "quarbo $shown: exit code $rc, expected $want_rc"
  if [ -z "$out_re" ]; then
    [ ! -s "$E2E_TMP/out" ] || e2e_fail "quarbo $shown: printed on stdout: $(head -c 200 "$E2E_TMP/out")"
  else
    head -n1 "$E2E_TMP/out" | grep -Eq -- "$out_re" || e2e_fail "quarbo $shown: stdout is $(head -c 300 "$E2E_TMP/out")"
  fi
  if [ -z "$err_re" ]; then
    [ ! -s "$E2E_TMP/err" ] || e2e_fail "quarbo $shown: printed on stderr: $(head -c 200 "$E2E_TMP/err")"
  else
    lines=$(wc -l <"$E2E_TMP/err")
    [ "$lines" = 1 ] || e2e_fail "quarbo $shown: $lines lines on stderr: $(cat "$E2E_TMP/err")"
    grep -Eq -- "$err_re" "$E2E_TMP/err" || e2e_fail "quarbo $shown: stderr is $(cat "$E2E_TMP/err")"
  fi
  sleep 0.1
  [ "$(windows_made)" = "$before" ] || e2e_fail "quarbo $shown made a window"
  echo "ok: quarbo $shown-> $rc"
}

stamp='[A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}'
check 0 "^Quarbo Ver\. ${version//./\\.} \(built $stamp\)$" "" --version
check 0 '^Usage: quarbo \[-h \| --help \| --version\]$' "" --help
check 0 '^Usage: quarbo \[-h \| --help \| --version\]$' "" -h
check 0 '^Quarbo Ver\.' "" --version --help
check 0 '^Usage:' "" --help --version
check 2 "" "^quarbo: unknown option '--bogus' \(try 'quarbo --help'\)$" --bogus
check 2 "" "^quarbo: unknown option '-x'" -x
check 2 "" "^quarbo: option '--version' takes no value" --version=x
check 2 "" "^quarbo: option '--help' takes no value" --help=
check 2 "" "^quarbo: unexpected argument '-'" -
check 2 "" "^quarbo: unexpected argument ''" ""
check 2 "" "^quarbo: unexpected argument 'two words'" "two words"
check 2 "" "^quarbo: unexpected argument 'a\"b\\\\'" 'a"b\'
check 2 "" "^quarbo: unexpected argument 'a\\\\\\\\\"b'" 'a\\"b'
check 2 "" "^quarbo: unknown option '--help\\\\x0a'" $'--help\n'
check 2 "" "^quarbo: unknown option '--bogus'" --version --bogus
check 2 "" "^quarbo: unexpected argument 'x'" x --help

# --help names the keys, the settings file and how to play over the internet.
"$QUARBO" --help >"$E2E_TMP/help"
for word in Enter Space F1 F2 Alt+Enter Esc 'Page Up' XDG_CONFIG_HOME quarbo\(6\) LAN internet \
  QUARBO_PORT_MAPPING 47624; do
  grep -qF -- "$word" "$E2E_TMP/help" || e2e_fail "--help does not mention $word"
done
echo "ok: --help names the keys, the settings file and internet play"

# With no argument the game starts as before, and the watcher sees its window being made.
[ "$(windows_made)" = 0 ] || e2e_fail "a window was made before the game started"
e2e_start_game
e2e_wait_window
[ "$(windows_made)" -gt 0 ] || e2e_fail "the window watcher saw no window, so it could not have seen one above"
e2e_key Escape
rc=$(e2e_wait_exit 10)
[ "$rc" = 0 ] || e2e_fail "with no argument the game ended with $rc"
echo "ok: no argument starts the game; its window was seen"
