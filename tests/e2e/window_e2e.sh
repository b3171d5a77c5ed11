#!/usr/bin/env bash
# The show in its window under a real X server (Xvfb), started as a desktop launcher
# would: no terminal (setsid) and /dev/null as standard streams. Checks the wall's four
# quarters in their exact colours at 4:3, a key to the credits in the window, another
# key to the end with status 0; a window close that ends the show at once with status 0;
# SIGTERM, which ends it as in a terminal (143); and from a terminal with
# TIVAL_DISPLAY=window, the show in the window and the credits in the terminal, the null
# device as standard input ending the show at the first poll (no console there); with
# no terminal and a picture file missing, the report, its line of plain words and the
# key prompt in the window; and our line, status 1 and the terminal left in line mode
# when the X server goes away during the show.
# Usage: window_e2e.sh TIVAL TIVAL_PIC X11_CLOSE. Exit 77 (skipped) only without Xvfb.
# KEEP=1 leaves the X server running and the work folder in place, for a look after.
set -u
tival=$(realpath "$1")
tival_pic=$(realpath "$2")
x11_close=$(realpath "$3")

# shellcheck source=x_server.sh
. "$(dirname "$0")/x_server.sh"

skip_without "xvfb, xdotool, x11-apps, imagemagick" Xvfb xdotool xwd convert

work=$(mktemp -d)
server=""
show=""
cleanup() {
  [ -n "$show" ] && kill "$show" 2>/dev/null
  [ -n "${KEEP:-}" ] && { echo "kept $work"; return; }
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# Pictures whose base and alternate frames are one solid colour, so a blink changes
# nothing a screenshot sees: blue, brown, dark grey, yellow.
colours=("0,0,170" "170,85,0" "85,85,85" "255,255,85")
mkdir "$work/show"
for i in 0 1 2 3; do
  convert -size 160x100 "xc:rgb(${colours[$i]})" "$work/q$i.png"
  "$tival_pic" make "$work/q$i.png" "$work/q$i.png" -o "$work/show/tival.gr$i" >/dev/null ||
    fail "tival-pic make"
done

# Between two cases the show is gone and only xdotool's searches come and go, so without
# -noreset the next show's start could meet the server's reset: its video failed to start,
# and from a terminal it reported that and waited at the key prompt, with no window.
start_xvfb 1024x768
export DISPLAY=":$number"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER TIVAL_DISPLAY

# Waits up to a minute for the window of the show started as $show: sets $window.
wait_window() {  # the file whose text tells why, if the show ends or reports first
  window=""
  for _ in $(seq 1 600); do
    window=$(xdotool search --name '^TiVal$' 2>/dev/null | head -1)
    [ -n "$window" ] && return
    if ! kill -0 "$show" 2>/dev/null; then
      wait "$show"
      fail "the show ended with status $? before its window appeared: $(cat "$1")"
    fi
    # From a terminal, a show that cannot open its window reports it and waits for a key.
    grep -q "Hit any key" "$1" 2>/dev/null && fail "the show reported instead of opening its window: $(cat "$1")"
    sleep 0.1
  done
  fail "no window titled TiVal appeared: $(cat "$1")"
}

start_show() {
  (cd "$work/show" && exec setsid "$tival" </dev/null >/dev/null 2>"$work/stderr") &
  show=$!
  wait_window "$work/stderr"
  xdotool windowfocus --sync "$window" || fail "cannot focus the window"
}

# The window's pixels as raw RGB bytes in $work/shot.rgb, its size in $shot_w x $shot_h.
shoot() {
  xwd -id "$window" -silent >"$work/shot.xwd" || fail "xwd"
  read -r shot_w shot_h < <(convert "$work/shot.xwd" -format '%w %h' info:)
  convert "$work/shot.xwd" -depth 8 "rgb:$work/shot.rgb" || fail "convert"
}
pixel() {  # x y: prints r,g,b
  od -An -tu1 -j $((($2 * shot_w + $1) * 3)) -N3 "$work/shot.rgb" | awk '{print $1 "," $2 "," $3}'
}
expect_pixel() {  # x y colour what
  local got
  got=$(pixel "$1" "$2")
  [ "$got" = "$3" ] || fail "$4: pixel ($1, $2) is $got, not $3"
}
# Waits until the pixel has the colour, as the show draws on its own time.
wait_pixel() {  # x y colour what
  for _ in $(seq 1 100); do
    shoot
    [ "$(pixel "$1" "$2")" = "$3" ] && return 0
    sleep 0.1
  done
  expect_pixel "$@"
}

has_colour() {  # colour: whether the last shot holds a pixel of exactly that colour
  [ "$(convert "$work/shot.xwd" -fill black -fuzz 0 +opaque "rgb($1)" -format '%[fx:maxima>0]' info:)" = 1 ]
}

echo "== the wall, a key, the credits, a key"
start_show
wait_pixel 480 360 "${colours[3]}" "the wall's last quarter"
[ "$shot_w $shot_h" = "640 480" ] || fail "opened at $shot_w x $shot_h, not 640 x 480"
expect_pixel 160 120 "${colours[0]}" "top left quarter"
expect_pixel 480 120 "${colours[1]}" "top right quarter"
expect_pixel 160 360 "${colours[2]}" "bottom left quarter"
expect_pixel 0 0 "${colours[0]}" "the picture fills a 4:3 window"
expect_pixel 639 479 "${colours[3]}" "the picture fills a 4:3 window"

# Wider than 4:3: the picture keeps its shape, centred, black beside it.
xdotool windowmove --sync "$window" 0 0 || fail "cannot move"  # wholly on the screen for xwd
xdotool windowsize --sync "$window" 900 480 || fail "cannot resize"
wait_pixel 129 240 "0,0,0" "black left of the 4:3 picture"
[ "$shot_w $shot_h" = "900 480" ] || fail "resized to $shot_w x $shot_h"
expect_pixel 770 240 "0,0,0" "black right of the picture"
expect_pixel 130 120 "${colours[0]}" "the picture's left edge at 130"
expect_pixel 769 479 "${colours[3]}" "the picture's right edge at 769"
expect_pixel 448 238 "${colours[0]}" "top left quarter up to the middle"
expect_pixel 451 241 "${colours[3]}" "bottom right quarter from the middle"

xdotool key x
# The credits: the title's yellow (row 2) and the cyan lines (rows 4 and 5) in the
# window; the text's 640 x 400 pixels fill the 4:3 rectangle 640 x 480.
found=""
for _ in $(seq 1 100); do
  shoot
  if has_colour 255,255,85 && has_colour 85,255,255; then
    found=yes
    break
  fi
  sleep 0.1
done
[ -n "$found" ] || fail "no credits (a yellow title and light cyan lines) in the window"
has_colour "${colours[0]}" && fail "the wall is still shown beside the credits"
kill -0 "$show" 2>/dev/null || fail "the window did not stay open on the credits"
sleep 0.5
kill -0 "$show" 2>/dev/null || fail "the window did not stay open on the credits"
xdotool key y
wait_exit 60
[ "$status" = 0 ] || fail "exit status $status after the credits, not 0: $(cat "$work/stderr" | tr "\n" " ")"
echo "ok: exit status 0"

echo "== the window closed during the show"
start_show
wait_pixel 480 360 "${colours[3]}" "the wall's last quarter"
"$x11_close" "$window" || fail "cannot send the close request"
wait_exit 60
[ "$status" = 0 ] || fail "exit status $status after the window's close, not 0: $(cat "$work/stderr" | tr "\n" " ")"
echo "ok: exit status 0"

# A window that another program destroys (xdotool windowclose destroys it, where a
# close button only asks) ends the run as a close does, with our one line on standard
# error and no words of Xlib's.
destroyed_line="tival: another program destroyed the show's window, so the show ended; start tival again to see it."
expect_destroyed_end() {  # status moment
  xdotool windowclose "$window" || fail "$2: xdotool windowclose"
  wait_exit 60
  [ "$status" = "$1" ] || fail "$2: exit status $status after the window was destroyed, not $1: $(tr "\n" " " <"$work/stderr")"
  [ "$(head -1 "$work/stderr")" = "$destroyed_line" ] ||
    fail "$2: not our line on standard error: $(cat "$work/stderr")"
  [ "$(grep -c . "$work/stderr")" = 1 ] || grep -q "^Suppressions used:" "$work/stderr" ||
    fail "$2: more than our line on standard error: $(cat "$work/stderr")"
  echo "ok: $2: exit status $1, our line only"
}
wait_credits() {
  for _ in $(seq 1 100); do
    shoot
    has_colour 255,255,85 && has_colour 85,255,255 && return 0
    sleep 0.1
  done
  fail "no credits in the window"
}

echo "== the window destroyed by another program during the show and on the credits"
start_show
wait_pixel 480 360 "${colours[3]}" "the wall's last quarter"
expect_destroyed_end 0 "during the show"
start_show
wait_pixel 480 360 "${colours[3]}" "the wall's last quarter"
xdotool key x
wait_credits
expect_destroyed_end 0 "on the credits"

echo "== no terminal, the credits redirected to a file: the window closes after the show"
(cd "$work/show" && exec setsid "$tival" </dev/null >"$work/credits" 2>"$work/stderr") &
show=$!
wait_window "$work/stderr"
xdotool windowfocus --sync "$window" || fail "cannot focus the window"
wait_pixel 480 360 "${colours[3]}" "the wall's last quarter"
xdotool key x
wait_exit 60
[ "$status" = 0 ] || fail "exit status $status with the credits redirected, not 0: $(cat "$work/stderr")"
grep -q "Pictures and program by" "$work/credits" || fail "no credits in the file: $(cat "$work/credits")"
# Nothing on standard error (a sanitizer build may add the list of its suppressions).
[ -s "$work/stderr" ] && ! grep -q "^Suppressions used:" "$work/stderr" &&
  fail "standard error: $(cat "$work/stderr")"
echo "ok: the credits in the file, the window closed, exit status 0"

echo "== a termination signal during the show"
start_show
wait_pixel 480 360 "${colours[3]}" "the wall's last quarter"
kill -TERM "$show"
wait_exit 60
[ "$status" = 143 ] || fail "exit status $status after SIGTERM, not 143 (128 + 15)"
echo "ok: exit status 143"

echo "== from a terminal: the window shows the show, the terminal the credits"
# script's input stays open (an end of it would reach the show as Ctrl+D, a key).
mkfifo "$work/input"
exec 4<>"$work/input"
(cd "$work/show" && exec script -qec "env TIVAL_DISPLAY=window '$tival'" "$work/typescript" \
  <"$work/input" >/dev/null 2>"$work/stderr") &
show=$!
wait_window "$work/typescript"
xdotool windowfocus --sync "$window" || fail "cannot focus the window"
wait_pixel 480 360 "${colours[3]}" "the wall's last quarter"
xdotool key x
wait_exit 60
[ "$status" = 0 ] || fail "exit status $status with the terminal, not 0: $(cat "$work/stderr")"
grep -q "Pictures and program by" "$work/typescript" || fail "no credits in the terminal"
[ -z "$(xdotool search --name '^TiVal$' 2>/dev/null)" ] || fail "the window is still open"
exec 4>&-
echo "ok: credits in the terminal, window closed, exit status 0"

echo "== from a terminal: one SIGTERM ends the show while the X server is stopped"
# A display library blocked on a frozen server (a stalled link) must not hold the end:
# a request to end not served within 100 ms is served by a deadline in the signal path.
# The show runs from a terminal, so the terminal's settings after it can be compared
# (started in the background of a script, its input is the terminal only when given).
: >"$work/typescript"
rm -f "$work/frozen_status" "$work/frozen_before" "$work/frozen_after"
exec 4<>"$work/input"
(cd "$work/show" && exec script -qec "stty -a | grep -o -- '-\?icanon' >'$work/frozen_before';
   env TIVAL_DISPLAY=window '$tival' </dev/tty & echo \$! >'$work/frozen_pid'; wait \$!;
   echo \$? >'$work/frozen_status'; stty -a | grep -o -- '-\?icanon' >'$work/frozen_after'" \
  "$work/typescript" <"$work/input" >/dev/null 2>"$work/stderr") &
show=$!
wait_window "$work/typescript"
wait_pixel 480 360 "${colours[3]}" "the wall's last quarter"
frozen_pid=$(cat "$work/frozen_pid")
kill -STOP "$server"
sleep 1  # the show's next blink waits on the stopped server
asked=$(date +%s%N)
kill -TERM "$frozen_pid"
for _ in $(seq 1 500); do
  kill -0 "$frozen_pid" 2>/dev/null || break
  sleep 0.01
done
ended=$(date +%s%N)
kill -CONT "$server"
took_ms=$(((ended - asked) / 1000000))
wait_exit 60
exec 4>&-
[ "$(cat "$work/frozen_status" 2>/dev/null)" = 143 ] ||
  fail "exit status $(cat "$work/frozen_status" 2>/dev/null) after SIGTERM with the X server stopped, not 143"
[ "$took_ms" -lt 200 ] || fail "the show took $took_ms ms to end after SIGTERM with the X server stopped"
[ "$(cat "$work/frozen_before" 2>/dev/null)" = icanon ] || fail "the terminal was not in line mode before the show"
[ "$(cat "$work/frozen_after" 2>/dev/null)" = icanon ] ||
  fail "the terminal was left as '$(cat "$work/frozen_after" 2>/dev/null)' after the frozen end"
echo "ok: ended in $took_ms ms with status 143, the terminal left in line mode"

echo "== from a terminal: the null device as standard input is no console"
# As for the terminal display: the first poll finds the end of the input and ends the
# show with status 0, without the credits.
: >"$work/typescript"
(cd "$work/show" && exec script -qec "env TIVAL_DISPLAY=window '$tival' </dev/null" \
  "$work/typescript" </dev/null >/dev/null 2>"$work/stderr") &
show=$!
wait_exit 60
[ "$status" = 0 ] || fail "exit status $status with /dev/null from a terminal, not 0: $(cat "$work/typescript")"
grep -q "Pictures and program by" "$work/typescript" && fail "the credits after the end of the input"
grep -q "Hit any key" "$work/typescript" && fail "a report: $(cat "$work/typescript")"
echo "ok: ended at the first poll, exit status 0"

echo "== no terminal, a picture file missing: the report, its line and the prompt in the window"
# As from a desktop launcher, where nobody sees standard output or error: the window
# shows the report, the line of plain words under it and the key prompt, and a key ends
# the run with the error's status. Standard output is a socket (it counts as the
# console there, as the null device does), so its bytes can be compared.
mkdir "$work/missing"
cp "$work/show/tival.gr0" "$work/show/tival.gr1" "$work/show/tival.gr2" "$work/missing/"
(cd "$work/missing" && exec python3 -c '
import os, socket, subprocess, sys
ours, theirs = socket.socketpair()
with open(sys.argv[2], "wb") as err:
    run = subprocess.Popen([sys.argv[1]], stdin=subprocess.DEVNULL, stdout=theirs, stderr=err,
                           start_new_session=True)
theirs.close()
with open(sys.argv[3], "wb") as out:
    while data := ours.recv(4096):
        out.write(data)
sys.exit(run.wait())' "$tival" "$work/stderr" "$work/stdout") &
show=$!
wait_window "$work/stderr"
xdotool windowfocus --sync "$window" || fail "cannot focus the window"
# The window is 640 x 480 for 25 rows of text: row r is about 19 pixels high from
# 19.2 r. Whether the middle of each row holds white text.
white_rows() {
  local rows="" r
  for r in $(seq 0 24); do
    if [ "$(convert "$work/shot.xwd" -crop "640x8+0+$((r * 192 / 10 + 6))" +repage -fill black \
      -fuzz 0 +opaque "rgb(255,255,255)" -format '%[fx:maxima>0]' info:)" = 1 ]; then
      rows="$rows $r"
    fi
  done
  echo "$rows"
}
# An empty row 0, the report on rows 1 and 2, its line from row 3 on, an empty row, the
# prompt, nothing below.
laid_out() {  # rows
  local -a r=($1)
  local n=${#r[@]} i
  [ "$n" -ge 5 ] && [ "${r[0]}" = 1 ] || return 1
  for ((i = 1; i < n - 1; i++)); do [ "${r[i]}" = $((i + 1)) ] || return 1; done
  [ "${r[n - 1]}" = $((r[n - 2] + 2)) ]
}
rows=""
for _ in $(seq 1 100); do
  shoot
  rows=$(white_rows)
  laid_out "$rows" && break
  sleep 0.1
done
laid_out "$rows" || fail "text on the rows$rows: not the report, its line, an empty row and the prompt"
cp "$work/shot.xwd" "$work/missing_report.xwd"
kill -0 "$show" 2>/dev/null || fail "the run did not wait at the key prompt"
[ -s "$work/stderr" ] && fail "standard error before the end: $(cat "$work/stderr")"
xdotool key x
wait_exit 60
[ "$status" = 53 ] || fail "exit status $status after the report, not 53"
printf '\r\nFile not found in module TIVAL    at address 1100:0050\r\n\r\nHit any key to return to system\r\n' >"$work/expected_stdout"
cmp -s "$work/stdout" "$work/expected_stdout" ||
  fail "standard output: $(od -c "$work/stdout" | head -5)"
# Our line first and alone (a sanitizer build adds its summary after it).
head -1 "$work/stderr" | grep -q "^tival: there is no tival.gr3 in the folder" ||
  fail "not our line of plain words first on standard error: $(cat "$work/stderr")"
[ "$(grep -c . "$work/stderr")" = 1 ] || grep -q "^Suppressions used:" "$work/stderr" ||
  fail "more than our line on standard error: $(cat "$work/stderr")"
echo "ok: report, line and prompt in the window; status 53; standard output unchanged"

echo "== no terminal, a picture file missing: the window destroyed at the key prompt"
(cd "$work/missing" && exec setsid "$tival" </dev/null >/dev/null 2>"$work/stderr") &
show=$!
wait_window "$work/stderr"
rows=""
for _ in $(seq 1 100); do
  shoot
  rows=$(white_rows)
  laid_out "$rows" && break
  sleep 0.1
done
laid_out "$rows" || fail "no report and prompt in the window (rows$rows)"
[ -s "$work/stderr" ] && fail "standard error before the end: $(cat "$work/stderr")"
xdotool windowclose "$window" || fail "at the prompt: xdotool windowclose"
wait_exit 60
[ "$status" = 53 ] || fail "exit status $status after the window was destroyed at the prompt, not 53"
head -1 "$work/stderr" | grep -q "^tival: there is no tival.gr3 in the folder" ||
  fail "at the prompt: not the report's line first: $(cat "$work/stderr")"
grep -qxF "$destroyed_line" "$work/stderr" || fail "at the prompt: not our line: $(cat "$work/stderr")"
grep -q "X Error\|BadDrawable\|BadWindow" "$work/stderr" && fail "Xlib's words: $(cat "$work/stderr")"
echo "ok: at the prompt: exit status 53, the report's line and ours"

echo "== from a terminal: the X server goes away during the show"
# The show ends at once with our line in place of Xlib's and status 1; the terminal is
# still left as it was found. The shell
# inside script prints the terminal's settings after the show, and before it for a
# comparison.
: >"$work/typescript"
exec 4<>"$work/input"
(cd "$work/show" && exec script -qec "stty -a | grep -o -- '-\?icanon' >'$work/before';
   env TIVAL_DISPLAY=window '$tival'; echo \$? >'$work/gone_status';
   stty -a | grep -o -- '-\?icanon' >'$work/after'" \
  "$work/typescript" <"$work/input" >/dev/null 2>"$work/stderr") &
show=$!
wait_window "$work/typescript"
wait_pixel 480 360 "${colours[3]}" "the wall's last quarter"
kill "$server"
wait "$server" 2>/dev/null
server=""
wait_exit 60
exec 4>&-
[ "$(cat "$work/before" 2>/dev/null)" = icanon ] || fail "the terminal was not in line mode before the show"
[ "$(cat "$work/after" 2>/dev/null)" = icanon ] ||
  fail "the terminal was left as '$(cat "$work/after" 2>/dev/null)' after the X server went away"
[ "$(cat "$work/gone_status" 2>/dev/null)" = 1 ] ||
  fail "exit status $(cat "$work/gone_status" 2>/dev/null) after the X server went away, not 1"
grep -q "tival: the connection to the X server :$number was lost" "$work/typescript" ||
  fail "not our line after the X server went away: $(cat "$work/typescript")"
grep -q "X connection to" "$work/typescript" && fail "Xlib's own words: $(cat "$work/typescript")"
echo "ok: our line, exit status 1, the terminal left in line mode"
