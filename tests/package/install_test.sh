#!/usr/bin/env bash
# The package installed as a user installs it: apt-get install ./tival_VERSION_ARCH.deb,
# then the programs from their installed paths (the show headless in a window, so the
# window module must be found where the package put it), the manual found by man; then
# apt-get purge leaves none of the package's files. Needs root; skipped (77) otherwise.
#
#   install_test.sh OUT_DIR VERSION
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skip() {
  echo "SKIP: $*"
  exit 77
}

out=$1 version=$2
deb="$out/tival_${version}_$(dpkg --print-architecture).deb"
[ "$(id -u)" -eq 0 ] || skip "installing the package needs root (CI runs as root): sudo ctest --test-dir build -R PackageInstall"
[ -f "$deb" ] || skip "no $deb: the package was not built here (PackageBuild skipped, saying why)"
if dpkg-query -W -f='${Status}' tival 2>/dev/null | grep -q 'ok installed'; then
  skip "a tival package is installed already; this test would remove it (apt-get purge tival first)"
fi
work=$(mktemp -d)
# Another apt or dpkg at work holds dpkg's lock for a while: wait for it, not fail.
lock=(-o DPkg::Lock::Timeout=120)
trap 'rm -rf "$work"; apt-get "${lock[@]}" purge -y -qq tival >/dev/null 2>&1 || true' EXIT
mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')

DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  fail "apt-get install $deb: $(cat "$work/apt.log")"

[ "$(/usr/bin/tival --version)" = "tival $version" ] || fail "tival --version: $(/usr/bin/tival --version)"
[ "$(/usr/bin/tival-pic --version)" = "tival-pic $version" ] || fail "tival-pic --version"
/usr/bin/tival-pic demo "$work/demo" >"$work/demo.log" 2>&1 || fail "tival-pic demo: $(cat "$work/demo.log")"
# A picture file from the installed icon: tival-pic's image module, from /usr/lib/tival.
LD_DEBUG=files /usr/bin/tival-pic make /usr/share/icons/hicolor/256x256/apps/tival.png \
  -o "$work/icon.gr0" >"$work/make.out" 2>"$work/make.err" ||
  fail "tival-pic make: $(grep -v '^ *[0-9]*:' "$work/make.err")"
grep -q "file=/usr/bin/../lib/tival/libtival_pic_images.so .*dynamically loaded" "$work/make.err" ||
  fail "tival-pic did not load its image module from /usr/lib/tival"

# One key ends the show; the credits follow on standard output. The loader's trace says
# which module file tival opened.
(cd "$work/demo" && printf 'q' | SDL_VIDEODRIVER=dummy TIVAL_DISPLAY=window LD_DEBUG=files \
  timeout 60 /usr/bin/tival >"$work/show.out" 2>"$work/show.err") ||
  fail "the installed show ended with $?: $(cat "$work/show.out") $(grep -v '^ *[0-9]*:' "$work/show.err")"
grep -q "file=/usr/bin/../lib/tival/libtival_window.so .*dynamically loaded" "$work/show.err" ||
  fail "tival did not load the module from /usr/lib/tival: $(grep tival_window "$work/show.err")"
grep -q "TiVal" "$work/show.out" || fail "no credits after the show: $(cat "$work/show.out")"

# The launcher's command, from any folder: the installed demo pictures while the user has
# no show of their own, then the own show that tival-pic set --own-show writes.
mkdir "$work/home"
launch() {  # what: runs the launcher's command, which shows and ends with credits
  (cd "$work" && printf 'q' | HOME="$work/home" SDL_VIDEODRIVER=dummy TIVAL_DISPLAY=window \
    timeout 60 /usr/bin/tival --own-show >"$work/launcher.out" 2>&1) ||
    fail "the launcher's show of $1 ended with $?: $(cat "$work/launcher.out")"
  grep -q "TiVal" "$work/launcher.out" || fail "no credits after the launcher's show of $1"
}
launch "the installed demo"
/usr/bin/tival-pic demo "$work/home/.local/share/tival" >/dev/null 2>&1 || fail "tival-pic demo"
printf 'not a picture file' >"$work/home/.local/share/tival/tival.gr2"
status=0
(cd "$work" && printf 'q' | HOME="$work/home" SDL_VIDEODRIVER=dummy TIVAL_DISPLAY=window \
  timeout 60 /usr/bin/tival --own-show >"$work/launcher.out" 2>&1) || status=$?
[ "$status" = 54 ] || fail "the launcher did not show the own show (its broken file): $(cat "$work/launcher.out")"

[ "$(man -w tival)" = /usr/share/man/man1/tival.1.gz ] || fail "man -w tival: $(man -w tival 2>&1)"
[ "$(man -w tival-pic)" = /usr/share/man/man1/tival-pic.1.gz ] || fail "man -w tival-pic"

apt-get "${lock[@]}" purge -y -qq tival >"$work/purge.log" 2>&1 || fail "apt-get purge tival: $(cat "$work/purge.log")"
left=()
for file in "${files[@]}"; do [ ! -e "$file" ] || left+=("$file"); done
for folder in /usr/lib/tival /usr/share/tival /usr/share/doc/tival; do
  [ ! -e "$folder" ] || left+=("$folder")
done
[ ${#left[@]} -eq 0 ] || fail "apt-get purge left: ${left[*]}"
! dpkg-query -W tival >/dev/null 2>&1 || [ -z "$(dpkg-query -W -f='${Status}' tival | grep installed)" ] ||
  fail "dpkg still lists tival"
echo "install: the package installs, runs from /usr and purges without a trace (${#files[@]} files)"
