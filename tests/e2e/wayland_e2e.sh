#!/usr/bin/env bash
# The show in its window on a Wayland compositor with no X server for the show: weston
# on its X11 backend, on a server of the test's own (Xvfb), which gives weston a seat.
# Checks the wall's sixteen colours, exact, at 4:3 in weston's own screenshot, a key
# through the compositor to the credits in the window, another to the end with status
# 0; then a compositor without a seat (weston's headless backend), where SDL's Wayland
# driver cannot start: the plain line of no display and status 5, not a crash.
# Usage: wayland_e2e.sh TIVAL TIVAL_PIC. Exit 77 (skipped) only where weston or Xvfb
# is missing or weston cannot start. KEEP=1 leaves the work folder in place.
set -u
tival=$(realpath "$1")
tival_pic=$(realpath "$2")

# shellcheck source=x_server.sh
. "$(dirname "$0")/x_server.sh"

skip_without "weston, xvfb, xdotool, imagemagick" weston weston-screenshooter Xvfb xdotool convert

work=$(mktemp -d)
server=""
compositor=""
show=""
cleanup() {
  [ -n "$show" ] && kill "$show" 2>/dev/null
  [ -n "$compositor" ] && kill "$compositor" 2>/dev/null && wait "$compositor" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  [ -n "${KEEP:-}" ] && { echo "kept $work"; return; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# Each quarter four stripes, its alternate frame alike, so a blink changes nothing a
# screenshot sees.
make_striped_show same

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER TIVAL_DISPLAY

start_xvfb 1024x768
# The pointer starts in the middle of the screen, where weston would draw its cursor over
# the show: it stays outside weston's window.
DISPLAY=":$number" xdotool mousemove 1020 760 || fail "cannot move the pointer"

# Starts weston with the given options on a socket of its own; sets $socket. Skips
# when it does not come up.
start_weston() {
  socket="tival-$$-$RANDOM"
  DISPLAY=":$number" weston --socket="$socket" --idle-time=0 "$@" >"$work/weston.log" 2>&1 &
  compositor=$!
  for _ in $(seq 1 100); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && return 0
    kill -0 "$compositor" 2>/dev/null || break
    sleep 0.1
  done
  echo "SKIP: weston $* did not start: $(tail -5 "$work/weston.log")"
  exit 77
}
stop_weston() {
  kill "$compositor" 2>/dev/null
  wait "$compositor" 2>/dev/null
  compositor=""
}

# weston's screenshot of its whole output, as the compositor shows it (--debug lets
# a client take one), in $work/shot.png.
shoot() {
  rm -f "$work"/shots/wayland-screenshot-*.png
  mkdir -p "$work/shots"
  (cd "$work/shots" && WAYLAND_DISPLAY="$socket" weston-screenshooter) >/dev/null 2>&1 || return 1
  mv "$work"/shots/wayland-screenshot-*.png "$work/shot.png" 2>/dev/null
}
# The bounding box of the pixels of exactly this colour in the last shot: W H X Y.
box_of() {
  convert "$work/shot.png" -fill black -fuzz 0 +opaque "rgb($1)" -format '%@' info: |
    sed 's/[x+]/ /g'
}
has_colour() {
  [ "$(convert "$work/shot.png" -fill black -fuzz 0 +opaque "rgb($1)" -format '%[fx:maxima>0]' info:)" = 1 ]
}

echo "== weston on X11: the wall in its exact colours at 4:3, keys through the compositor"
start_weston --backend=x11-backend.so --use-pixman --width=1000 --height=700 --debug \
  --no-config
# In a sanitizer build, no leak check here: the GL driver, the fonts of the decorations'
# plugin and the modules they load and unload keep memory of their own to the end (the
# leaks of our code are checked on every other run).
(cd "$work/show" && exec env WAYLAND_DISPLAY="$socket" TIVAL_DISPLAY=window SDL_VIDEODRIVER=wayland \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  setsid "$tival" </dev/null >/dev/null 2>"$work/stderr") &
show=$!
# Stripe 1 (blue, the top left quarter's second) and stripe 13 (light magenta, the bottom
# right quarter's second) give the picture's place: x0 + s .. x0 + 2s, and x0 + 5s ..
# x0 + 6s below it. (White and yellow are in the title bar and the panel too.)
placed=""
for _ in $(seq 1 100); do
  kill -0 "$show" 2>/dev/null || {
    wait "$show"
    fail "the show ended with status $? before its window showed: $(cat "$work/stderr")"
  }
  if shoot && has_colour "${palette[1]}" && has_colour "${palette[13]}"; then
    read -r bw bh bx by < <(box_of "${palette[1]}")
    read -r mw mh mx my < <(box_of "${palette[13]}")
    [ "$bw" -gt 0 ] && [ "$mw $mh" = "$bw $bh" ] && [ "$mx $my" = "$((bx + 4 * bw)) $((by + bh))" ] &&
      placed=yes && break
  fi
  sleep 0.1
done
[ -n "$placed" ] || fail "no wall of four quarters in weston's screenshot: $(cat "$work/stderr")"
stripe=$bw
x0=$((bx - stripe))
y0=$by
height=$((2 * bh))
width=$((8 * stripe))
[ $((width * 3)) = $((height * 4)) ] || fail "the picture is $width x $height, not 4:3"
for k in 0 1 2 3; do
  for s in 0 1 2 3; do
    x=$((x0 + ((k % 2) * 4 + s) * stripe))
    y=$((y0 + (k / 2) * bh))
    colours=$(convert "$work/shot.png" -crop "${stripe}x${bh}+$x+$y" +repage -unique-colors \
      -depth 8 txt:- | grep -c '^[0-9]')
    got=$(convert "$work/shot.png" -crop "1x1+$x+$y" -depth 8 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
    [ "$colours" = 1 ] && [ "$got" = "${palette[$((4 * k + s))]}" ] ||
      fail "quarter $k stripe $s at ($x, $y): $colours colours, $got, not ${palette[$((4 * k + s))]} alone"
  done
done
echo "ok: 16 exact colours in a ${width} x ${height} picture at ($x0, $y0)"

# Keys reach weston's X window, which hands them to the focused surface: the show's.
weston_window=$(sed -n 's/.*x11 output .*, window id \([0-9]*\).*/\1/p' "$work/weston.log" | head -1)
[ -n "$weston_window" ] || fail "no window of weston on the X server"
DISPLAY=":$number" xdotool windowfocus --sync "$weston_window" mousemove --window "$weston_window" 995 695 ||
  fail "cannot focus weston's window"
DISPLAY=":$number" xdotool key x
found=""
for _ in $(seq 1 100); do
  shoot && has_colour 255,255,85 && has_colour 85,255,255 && ! has_colour "${palette[1]}" && {
    found=yes
    break
  }
  sleep 0.1
done
[ -n "$found" ] || fail "no credits (a yellow title and light cyan lines) in the window after a key"
kill -0 "$show" 2>/dev/null || fail "the window did not stay open on the credits"
DISPLAY=":$number" xdotool key y
wait_exit 60
[ "$status" = 0 ] || fail "exit status $status after the credits, not 0: $(cat "$work/stderr")"
[ -s "$work/stderr" ] && ! grep -q "^Suppressions used:" "$work/stderr" &&
  fail "standard error: $(cat "$work/stderr")"
echo "ok: credits in the window, exit status 0"
stop_weston

echo "== a compositor without a seat: the plain line of no display, status 5"
start_weston --backend=headless-backend.so
for drivers in wayland ""; do
  (cd "$work/show" && exec env WAYLAND_DISPLAY="$socket" ${drivers:+SDL_VIDEODRIVER=$drivers} \
    TIVAL_DISPLAY=window setsid "$tival" </dev/null >"$work/stdout" 2>"$work/stderr") &
  show=$!
  wait_exit 60
  [ "$status" = 5 ] || fail "SDL_VIDEODRIVER=$drivers: exit status $status without a seat, not 5: $(cat "$work/stderr")"
  head -1 "$work/stderr" | grep -q "^tival: there is neither a terminal nor a display" ||
    fail "SDL_VIDEODRIVER=$drivers: not the plain line of no display: $(cat "$work/stderr")"
  echo "ok: SDL_VIDEODRIVER=${drivers:-(unset)}: status 5 and the plain line"
done
stop_weston
