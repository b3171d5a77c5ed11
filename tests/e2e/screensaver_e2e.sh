#!/usr/bin/env bash
# The show as a screensaver, as xscreensaver and xsecurelock run one: the id of a window
# of another program's in XSCREENSAVER_WINDOW, the show drawn into it at its size, 4:3 on
# black, through a resize, and blinking; keys are left to the screensaver; SIGTERM ends it
# within 200 ms with nothing on standard output or error; a window id that names no
# window is no display (status 5).
# Usage: screensaver_e2e.sh TIVAL TIVAL_PIC X11_WINDOW. Exit 77 (skipped) only without
# Xvfb. KEEP=1 leaves the work folder in place.
set -u
tival=$(realpath "$1")
tival_pic=$(realpath "$2")
x11_window=$(realpath "$3")

# shellcheck source=x_server.sh
. "$(dirname "$0")/x_server.sh"

skip_without "xvfb, xdotool, x11-apps, imagemagick" Xvfb xdotool xwd convert

work=$(mktemp -d)
server=""
holder=""
show=""
cleanup() {
  [ -n "$show" ] && kill "$show" 2>/dev/null
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  [ -n "${KEEP:-}" ] && { echo "kept $work"; return; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# Each quarter four stripes; its alternate frame the same stripes the other way round.
make_striped_show reversed

start_xvfb 1280x1024
export DISPLAY=":$number"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER TIVAL_DISPLAY

# The screensaver's window, white until the show draws.
"$x11_window" 960 600 >"$work/window_id" 2>"$work/window.log" &
holder=$!
window=""
for _ in $(seq 1 100); do
  window=$(head -1 "$work/window_id")
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window to draw into: $(cat "$work/window.log")"

# Started from no folder, as a screensaver is: the folder given.
(cd / && exec env XSCREENSAVER_WINDOW="$window" setsid "$tival" "$work/show" \
  </dev/null >"$work/stdout" 2>"$work/stderr") &
show=$!

shoot() {
  xwd -id "$window" -silent >"$work/shot.xwd" || fail "xwd"
  convert "$work/shot.xwd" -depth 8 "rgb:$work/shot.rgb" || fail "convert"
}
pixel() {  # x y: prints r,g,b
  od -An -tu1 -j $((($2 * width + $1) * 3)) -N3 "$work/shot.rgb" | awk '{print $1 "," $2 "," $3}'
}
# The picture's place in a width x height window: the largest 4:3 rectangle, centred.
place() {
  if [ $((width * 3)) -gt $((height * 4)) ]; then
    ph=$height pw=$((height * 4 / 3))
  else
    pw=$width ph=$((width * 3 / 4))
  fi
  px=$(((width - pw) / 2)) py=$(((height - ph) / 2))
}
# What each quarter shows in the last shot, by its stripes' middles: "b" base, "a"
# alternate; fails on any other colour, and on anything but black beside the picture.
quarters() {
  local k s x y got shown=""
  for k in 0 1 2 3; do
    local frame=""
    for s in 0 1 2 3; do
      x=$((px + ((k % 2) * 4 + s) * pw / 8 + pw / 16))
      y=$((py + (k / 2) * ph / 2 + ph / 4))
      got=$(pixel "$x" "$y")
      if [ "$got" = "${palette[$((4 * k + s))]}" ] && [ "$frame" != a ]; then
        frame=b
      elif [ "$got" = "${palette[$((4 * k + 3 - s))]}" ] && [ "$frame" != b ]; then
        frame=a
      else
        return 1
      fi
    done
    shown="$shown$frame"
  done
  if [ "$px" -gt 0 ]; then
    [ "$(pixel $((px - 1)) $((height / 2)))" = 0,0,0 ] && [ "$(pixel $((px + pw)) $((height / 2)))" = 0,0,0 ] ||
      return 1
  fi
  if [ "$py" -gt 0 ]; then
    [ "$(pixel $((width / 2)) $((py - 1)))" = 0,0,0 ] && [ "$(pixel $((width / 2)) $((py + ph)))" = 0,0,0 ] ||
      return 1
  fi
  echo "$shown"
}
# Each stripe one exact colour from edge to edge: the pixels of its rectangle.
exact_stripes() {
  local k s x y n
  for k in 0 1 2 3; do
    for s in 0 1 2 3; do
      x=$((px + ((k % 2) * 4 + s) * pw / 8))
      y=$((py + (k / 2) * ph / 2))
      n=$(convert "$work/shot.xwd" -crop "$((pw / 8))x$((ph / 2))+$x+$y" +repage -unique-colors \
        -depth 8 txt:- | grep -c '^[0-9]')
      [ "$n" = 1 ] || fail "quarter $k stripe $s at ($x, $y): $n colours, not one"
    done
  done
}
# Waits for the show at the window's size, then for a blink: a quarter shown in its
# alternate frame, then in its base frame again.
watch() {  # what
  local seen="" blinked="" shown
  for _ in $(seq 1 150); do
    kill -0 "$show" 2>/dev/null || fail "$1: the show ended: $(cat "$work/stdout" "$work/stderr")"
    shoot
    if shown=$(quarters); then
      [ -z "$seen" ] && { exact_stripes; seen=yes; }
      [[ "$shown" == *a* ]] && blinked=$shown
      [ -n "$blinked" ] && [ "$shown" = bbbb ] && {
        echo "ok: $1: the picture ${pw} x ${ph} at ($px, $py), exact, 4:3 on black; a blink ($blinked)"
        return 0
      }
    fi
    sleep 0.05
  done
  [ -n "$seen" ] || fail "$1: no picture of exact colours at 4:3 in the window"
  fail "$1: no blink seen"
}

echo "== drawn into the window it was given"
width=960 height=600
place
watch "960 x 600"

echo "== the window resized"
xdotool windowsize --sync "$window" 600 900 || fail "cannot resize the window"
width=600 height=900
place
watch "600 x 900"

echo "== keys are the screensaver's"
xdotool windowfocus --sync "$window" key x || fail "xdotool key"
sleep 0.5
kill -0 "$show" 2>/dev/null || fail "a key ended the show"
echo "ok: a key did not end the show"

echo "== SIGTERM"
asked=$(date +%s%N)
kill -TERM "$show"
wait "$show"
status=$?
took_ms=$((($(date +%s%N) - asked) / 1000000))
show=""
[ "$status" = 143 ] || fail "exit status $status after SIGTERM, not 143"
[ "$took_ms" -lt 200 ] || fail "the show took $took_ms ms to end after SIGTERM"
[ -s "$work/stdout" ] && fail "standard output: $(cat "$work/stdout")"
[ -s "$work/stderr" ] && ! grep -q "^Suppressions used:" "$work/stderr" &&
  fail "standard error: $(cat "$work/stderr")"
echo "ok: ended in $took_ms ms with status 143, nothing printed"

echo "== a window id that names no window"
# The window the holder made is gone with it; its id names nothing now.
kill "$holder"
wait "$holder" 2>/dev/null
holder=""
(cd / && exec env XSCREENSAVER_WINDOW="$window" setsid "$tival" "$work/show" \
  </dev/null >"$work/stdout" 2>"$work/stderr") &
show=$!
wait "$show"
status=$?
show=""
[ "$status" = 5 ] || fail "exit status $status for a window that is not there, not 5: $(cat "$work/stderr")"
head -1 "$work/stderr" | grep -q "^tival: there is neither a terminal nor a display" ||
  fail "not the plain line of no display: $(cat "$work/stderr")"
grep -q "X Error\|BadGC\|BadWindow" "$work/stderr" && fail "Xlib's words: $(cat "$work/stderr")"
echo "ok: status 5 and the plain line of no display"
