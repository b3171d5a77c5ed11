#!/usr/bin/env bash
# The Debian package against what it must hold: its file list and control fields, the
# version everywhere, the manuals compressed as Debian wants, the icons' sizes, and no
# finding from lintian, appstreamcli or desktop-file-validate; then `cmake --install`
# with DESTDIR, which must lay out the same tree.
#
#   package_test.sh build BUILD_DIR OUT_DIR              makes OUT_DIR/tival_VERSION_ARCH.deb
#   package_test.sh check BUILD_DIR OUT_DIR VERSION WEB_DIR
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mode=$1 build=$2 out=$3
if [ "$mode" = build ]; then
  rm -rf "$out"
  # The package always holds the web page: without its build there is no package.
  if [ ! -f "$build/../build-web/site/tival.wasm" ]; then
    echo "skipped: the web page is not built (make web-page), and the package holds it"
    exit 77
  fi
  mkdir -p "$out"
  cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    fail "cpack could not make the package: $(cat "$out/cpack.log")"
  echo "made $(ls "$out"/*.deb)"
  exit 0
fi

version=$4 web=$5
arch=$(dpkg --print-architecture)
deb="$out/tival_${version}_${arch}.deb"
if [ ! -f "$web/tival.wasm" ]; then
  echo "skipped: the web page is not built (make web-page), and the package holds it"
  exit 77
fi
[ -f "$deb" ] || fail "no $deb (the package is named tival_VERSION_ARCH.deb)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tival ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = graphics ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
[[ "$(field Maintainer)" == *"<"*"@"*">" ]] || fail "Maintainer '$(field Maintainer)' has no address"
[ "$(field Recommends)" = "console-setup-linux, libdecor-0-plugin-1-cairo" ] ||
  fail "Recommends is '$(field Recommends)'"
# dpkg-shlibdeps' work: the libraries the programs and the module link, with versions.
depends=$(field Depends)
for library in libc6 libstdc++6 libsdl2-2.0-0 libvips42 libgif7 libx11-6 libwayland-client0 zlib1g; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] ||
    fail "Depends lacks $library: $depends"
done
[[ "$depends" == *"libc6 (>= "* ]] || fail "Depends has no versions from dpkg-shlibdeps: $depends"
[[ "$(field Description)" == "picture show of four blinking 16-colour pictures"$'\n'* ]] ||
  fail "Description: $(field Description)"

# The file list: exactly these files (directories aside), the web page's with the demo
# pictures among them, whatever else the web build's folder holds.
expected=(
  ./usr/bin/tival ./usr/bin/tival-pic ./usr/lib/tival/libtival_window.so
  ./usr/lib/tival/libtival_pic_images.so
  ./usr/lib/tival/libtival_pic_jpeg.so
  ./usr/share/man/man1/tival.1.gz ./usr/share/man/man1/tival-pic.1.gz
  ./usr/share/applications/tival.desktop ./usr/share/metainfo/org.example.tival.metainfo.xml
  ./usr/share/doc/tival/copyright ./usr/share/doc/tival/changelog.gz
  ./usr/share/lintian/overrides/tival
  ./usr/libexec/xscreensaver/tival ./usr/share/xscreensaver/config/tival.xml
  ./usr/share/tival/demo/tival.gr0 ./usr/share/tival/demo/tival.gr1
  ./usr/share/tival/demo/tival.gr2 ./usr/share/tival/demo/tival.gr3
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/tival.png")
done
for file in tival.html tival.js tival.wasm record_worker.js record_worker.wasm \
  tival.gr0 tival.gr1 tival.gr2 tival.gr3; do
  expected+=("./usr/share/tival/web/$file")
done
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/actual"
diff -u "$work/expected" "$work/actual" >"$work/list.diff" ||
  fail "the package's files differ (- missing, + extra): $(cat "$work/list.diff")"
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { bad = 1; print } END { exit bad }' ||
  fail "directories not 0755"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print } END { exit bad }' ||
  fail "files not owned by root"
# Only the programs are executable (the WebAssembly is data).
dpkg-deb -c "$deb" | awk '$1 ~ /^-/ && $1 != "-rw-r--r--" && $6 !~ /^\.\/usr\/bin\// { bad = 1; print }
  END { exit bad }' || fail "files other than the programs are not 0644"

dpkg-deb -x "$deb" "$work/root"
root="$work/root"

# One version: both programs, both manuals' footers, the changelog, the metainfo.
[ "$("$root/usr/bin/tival" --version)" = "tival $version" ] ||
  fail "tival --version says '$("$root/usr/bin/tival" --version)'"
[ "$("$root/usr/bin/tival-pic" --version)" = "tival-pic $version" ] ||
  fail "tival-pic --version says '$("$root/usr/bin/tival-pic" --version)'"
for page in tival tival-pic; do
  file="$root/usr/share/man/man1/$page.1.gz"
  # gzip -9n: no file name (flags 0), no time stamp (0), maximum compression (2).
  header=$(od -An -tu1 -N9 "$file" | tr -s ' ')
  [ "$header" = " 31 139 8 0 0 0 0 0 2" ] || fail "$page.1.gz is not gzip -9n: header$header"
  th=$(zcat "$file" | grep -m1 '^\.TH')
  [[ "$th" == *"\"TiVal $version\""* ]] || fail "$page.1's footer: $th"
  [[ "$th" =~ \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" ]] || fail "$page.1's footer has no release date: $th"
done
zcat "$root/usr/share/doc/tival/changelog.gz" | head -1 | grep -qF "tival ($version)" ||
  fail "the changelog's first entry is not $version"
grep -qF "<release version=\"$version\"" "$root/usr/share/metainfo/org.example.tival.metainfo.xml" ||
  fail "the metainfo's release is not $version"
head -1 "$root/usr/share/doc/tival/copyright" |
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file is not machine-readable"
# Our files are under the Expat licence, and the metainfo says so.
awk '/^Files: \*$/ { ours = 1; next } ours && /^License:/ { print $2; exit }' \
  "$root/usr/share/doc/tival/copyright" | grep -qx Expat || fail "the copyright gives our files no Expat licence"
grep -qF '<project_license>MIT</project_license>' "$root/usr/share/metainfo/org.example.tival.metainfo.xml" ||
  fail "the metainfo's project_license is not MIT"
cmp -s <(awk 'prev == "" && $0 == "License: Expat" { on = 1; next } on { print } { prev = $0 }' \
  "$root/usr/share/doc/tival/copyright" | sed 's/^ //; s/^\.$//') \
  <(sed '1,2d' "$(dirname "$0")/../../LICENSE") || fail "the copyright's Expat text is not LICENSE's"

# The screensaver: a link to tival among xscreensaver's programs, and its settings file.
[ "$(readlink "$root/usr/libexec/xscreensaver/tival")" = ../../bin/tival ] ||
  fail "the screensaver's link points to '$(readlink "$root/usr/libexec/xscreensaver/tival")'"
python3 -c 'import sys, xml.etree.ElementTree as t; r = t.parse(sys.argv[1]).getroot(); sys.exit(r.tag != "screensaver" or r.get("name") != "tival")' \
  "$root/usr/share/xscreensaver/config/tival.xml" || fail "the screensaver's settings are not an xscreensaver entry for tival"

# The launcher names the icon, and each icon is as large as its folder says.
grep -qx 'Icon=tival' "$root/usr/share/applications/tival.desktop" || fail "the launcher names no icon"
grep -qx 'Exec=tival --own-show' "$root/usr/share/applications/tival.desktop" ||
  fail "the launcher does not run tival on the own show or the demo"
for size in 16 22 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/tival.png"
  # The PNG's IHDR: width and height, 8-bit indexed colour.
  dims=$(od -An -tu1 -j16 -N10 "$icon" | tr -s ' ')
  [ "$dims" = "$(printf ' 0 0 %d %d 0 0 %d %d 8 3' $((size / 256)) $((size % 256)) $((size / 256)) $((size % 256)))" ] ||
    fail "icon ${size}x${size}: IHDR$dims"
done

# The checkers: any finding fails.
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian" 2>&1 ||
  fail "lintian: $(cat "$work/lintian")"
if grep -E '^[EW]: ' "$work/lintian"; then fail "lintian found the above"; fi
appstreamcli validate --pedantic --no-net "$root/usr/share/metainfo/org.example.tival.metainfo.xml" \
  >"$work/appstream" 2>&1 || fail "appstreamcli: $(cat "$work/appstream")"
desktop-file-validate "$root/usr/share/applications/tival.desktop" >"$work/desktop" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/desktop")"
[ ! -s "$work/desktop" ] || fail "desktop-file-validate: $(cat "$work/desktop")"

# cmake --install with DESTDIR lays out the same files.
DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
(cd "$work/destdir" && find . ! -type d | sort) >"$work/installed"
diff -u "$work/actual" "$work/installed" >"$work/install.diff" ||
  fail "cmake --install and the package differ (- package, + install): $(cat "$work/install.diff")"

echo "package: $deb holds ${#expected[@]} files; lintian, appstreamcli and desktop-file-validate find nothing"
