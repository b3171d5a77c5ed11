# shellcheck shell=bash
# What the window's end-to-end scripts share, sourced by each: the check of the tools
# they run, an X server of the test's own, the striped test pictures and the wait for the
# show's end. The functions expect $work, $tival_pic, $show and fail().

# Exit 77 (skipped) when one of the tools is missing, naming it and the packages that
# bring them all.
skip_without() {  # packages tool...
  local packages=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is missing (scripts/install-deps test installs $packages)"
      exit 77
    fi
  done
}

# Waits for the show ($show) to end: sets $status and clears $show.
wait_exit() {  # seconds
  for _ in $(seq 1 $(($1 * 10))); do
    if ! kill -0 "$show" 2>/dev/null; then
      wait "$show"
      status=$?
      show=""
      return 0
    fi
    sleep 0.1
  done
  fail "the show did not end within $1 s"
}

# The screen's 16 colours, as ImageMagick names them.
palette=("0,0,0" "0,0,170" "0,170,0" "0,170,170" "170,0,0" "170,0,170" "170,85,0" "170,170,170"
  "85,85,85" "85,85,255" "85,255,85" "85,255,255" "255,85,85" "255,85,255" "255,255,85" "255,255,255")

# Starts Xvfb with a screen of the given size on a display number nobody uses, which it
# tells: sets $server and $number. -noreset: by default an X server resets whenever its
# last client leaves, and a client that connects during the reset is refused.
start_xvfb() {  # WIDTHxHEIGHT
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  server=$!
  number=""
  for _ in $(seq 1 100); do
    number=$(cat "$work/display")
    [ -n "$number" ] && break
    sleep 0.1
  done
  [ -n "$number" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
}

# The picture files of $work/show: each quarter k four stripes of 40 pixels in palette
# colours 4k to 4k + 3; its alternate frame the same (same) or the other way round
# (reversed).
make_striped_show() {  # same|reversed
  local k s base alternate
  mkdir "$work/show"
  for k in 0 1 2 3; do
    base=() alternate=()
    for s in 0 1 2 3; do
      base+=("(" -size 40x100 "xc:rgb(${palette[$((4 * k + s))]})" ")")
      if [ "$1" = same ]; then
        alternate+=("(" -size 40x100 "xc:rgb(${palette[$((4 * k + s))]})" ")")
      else
        alternate+=("(" -size 40x100 "xc:rgb(${palette[$((4 * k + 3 - s))]})" ")")
      fi
    done
    convert "${base[@]}" +append "$work/b$k.png" && convert "${alternate[@]}" +append "$work/a$k.png" ||
      fail "convert"
    "$tival_pic" make "$work/b$k.png" "$work/a$k.png" -o "$work/show/tival.gr$k" >/dev/null ||
      fail "tival-pic make"
  done
}
