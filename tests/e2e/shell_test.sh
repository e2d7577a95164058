#!/usr/bin/env bash
# The program's shell under Xvfb: the window and its client size, the about box with its
# build stamp, F2, Esc, no display at all, and a missing dialog font.
source "$(dirname "$0")/lib.sh"

# --- no X display, none set or one that nobody serves: one clear line on stderr and exit
# code 1 within 2 s, not a game running on unseen.
dead=90
while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ]; do dead=$((dead + 1)); done
for display in "" ":$dead"; do
  if [ -z "$display" ]; then unset_display=(-u DISPLAY); else unset_display=(DISPLAY="$display"); fi
  rc=0
  started=$(date +%s%N)
  env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "${unset_display[@]}" HOME="$E2E_TMP" \
    XDG_CONFIG_HOME="$E2E_TMP/config" ALSOFT_DRIVERS=null timeout 10 "$QUARBO" \
    >"$E2E_TMP/nodisplay.out" 2>"$E2E_TMP/nodisplay.err" || rc=$?
  ms=$(( ($(date +%s%N) - started) / 1000000 ))
  shown="DISPLAY=${display:-(unset)}"
  [ "$rc" = 1 ] || e2e_fail "$shown: the program ended with $rc, expected 1"
  [ "$ms" -lt 2000 ] || e2e_fail "$shown: the program took $ms ms to give up"
  lines=$(grep -c . "$E2E_TMP/nodisplay.err" || true)
  [ "$lines" = 1 ] || { cat "$E2E_TMP/nodisplay.err"; e2e_fail "$shown: expected one line on stderr, got $lines"; }
  grep -q "^quarbo: cannot open a window: .*display" "$E2E_TMP/nodisplay.err" ||
    e2e_fail "$shown: the line does not say that no display could be opened: $(cat "$E2E_TMP/nodisplay.err")"
  [ ! -s "$E2E_TMP/nodisplay.out" ] || e2e_fail "$shown: printed on stdout: $(cat "$E2E_TMP/nodisplay.out")"
  echo "ok: no display, $shown: exit 1 after $ms ms, $(cat "$E2E_TMP/nodisplay.err")"
done

e2e_start_x 1024x768
e2e_start_game
e2e_wait_window

# --- the window: titled "Quarbo", client area exactly 640 x 480.
name=$(xdotool getwindowname "$E2E_WID")
[ "$name" = "Quarbo" ] || e2e_fail "window title is '$name'"
size=$(e2e_window_size)
[ "$size" = "640x480" ] || e2e_fail "client area is $size"
echo "ok: window 640x480 titled Quarbo"

# Colour of the dialog face at the centre of the client area.
face_at_centre() {
  e2e_screenshot "$E2E_TMP/shot.png"
  e2e_pixel "$E2E_TMP/shot.png" 320 240
}
before=$(face_at_centre)
# Something other than the title at the centre: the about box, in $E2E_TMP/about.png.
about_up() {
  e2e_screenshot "$E2E_TMP/about.png"
  [ "$(e2e_pixel "$E2E_TMP/about.png" 320 240)" != "$before" ]
}
# The box drawn whole: the next screenshot is the same as the last.
about_drawn() {
  e2e_screenshot "$E2E_TMP/about.next.png"
  cmp -s <(convert "$E2E_TMP/about.png" rgb:-) <(convert "$E2E_TMP/about.next.png" rgb:-) && return 0
  mv "$E2E_TMP/about.next.png" "$E2E_TMP/about.png"
  return 1
}
about_closed() { [ "$(face_at_centre)" = "$before" ]; }

# --- F1 opens the about box; its caption carries the build stamp.
e2e_key F1
e2e_until 20 about_up || e2e_fail "F1 showed nothing at the centre of the window"
e2e_until 10 about_drawn || e2e_fail "the about box does not stop changing"
centre=$(e2e_pixel "$E2E_TMP/about.png" 320 240)
# The caption bar is the blue band at the top of the box; its white text must be as wide
# as "Quarbo" plus the date and time, far wider than the template's own "Quarbo".
blue='$5 > 100 && $5 > $3 + 50'
read -r top bottom < <(convert "$E2E_TMP/about.png" -crop 1x480+320+0 +repage -depth 8 txt:- |
  awk -F'[(),: ]+' "NR > 1 && $blue { if (t == \"\") t = \$2; b = \$2 } END { print t, b }")
[ -n "$top" ] || e2e_fail "no caption bar found in the about box"
mid=$(( (top + bottom) / 2 ))
read -r left right < <(convert "$E2E_TMP/about.png" -crop "640x1+0+$mid" +repage -depth 8 txt:- |
  awk -F'[(),: ]+' "NR > 1 && $blue { if (l == \"\") l = \$1; r = \$1 } END { print l, r }")
# Leave out the close box at the bar's right end.
text_width=$(convert "$E2E_TMP/about.png" -crop "$((right - left - 24))x$((bottom - top + 1))+$left+$top" +repage \
  -fuzz 10% -fill black +opaque white -trim -format '%w' info: 2>/dev/null || echo 0)
[ "$text_width" -gt 120 ] || e2e_fail "caption text is only ${text_width}px wide: no build stamp?"
echo "ok: about box with a ${text_width}px caption"

# --- Esc does not close it; Enter does.
e2e_key Escape
sleep 0.3
kill -0 "$E2E_GAME_PID" 2>/dev/null || e2e_fail "Esc in the about box ended the program"
[ "$(face_at_centre)" = "$centre" ] || e2e_fail "Esc closed the about box"
e2e_key Return
e2e_until 20 about_closed || e2e_fail "Enter did not close the about box"
echo "ok: only Enter closes the about box"

# --- F2 on the title screen toggles the sound and the program goes on.
e2e_key F2
sleep 0.2
e2e_key F2
sleep 0.2
kill -0 "$E2E_GAME_PID" 2>/dev/null || e2e_fail "F2 ended the program"
echo "ok: F2"

# --- Esc ends the program with exit code 0 within two seconds.
e2e_key Escape
rc=$(e2e_wait_exit 2)
[ "$rc" = 0 ] || e2e_fail "Esc: exit '$rc'"
echo "ok: Esc ends the program with 0"

# --- without the dialog font another font is used, said once on stderr. DejaVu stands for
# the other font (tools/install-deps.sh --tests installs it).
[ -d /usr/share/fonts/truetype/dejavu ] || e2e_fail "no DejaVu fonts to fall back to (fonts-dejavu-core)"
mkdir -p "$E2E_TMP/fc"
cat >"$E2E_TMP/fc/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>$E2E_TMP/fc/cache</cachedir></fontconfig>
EOF
e2e_start_game FONTCONFIG_FILE="$E2E_TMP/fc/fonts.conf"
e2e_wait_window
e2e_key F1
e2e_until 20 about_up || e2e_fail "with another font: F1 showed no about box"
e2e_key Return
e2e_until 20 about_closed || e2e_fail "with another font: Enter did not close the about box"
e2e_key Escape
rc=$(e2e_wait_exit 3)
[ "$rc" = 0 ] || e2e_fail "with another font: exit '$rc'"
n=$(grep -c "dialog font IPAPGothic is not installed" "$E2E_TMP/game.err" || true)
[ "$n" = 1 ] || { cat "$E2E_TMP/game.err"; e2e_fail "expected one line about the missing font, got $n"; }
echo "ok: missing dialog font"
echo PASS
