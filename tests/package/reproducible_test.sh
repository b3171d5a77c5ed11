#!/usr/bin/env bash
# The Debian package is the same from any checkout at any time: the sources are copied
# into a folder of another name and depth, with other file times, built as `make package`
# builds it (the programs, the web page, then cpack), and its .deb must be byte-identical
# to the package of the tree's own build (TREE_PACKAGE_DIR, made by PackageBuild from the
# build with the tests). Where the two differ, which a compiler cache that names sources
# relative to a base folder does (ccache's base_dir), a second copy, of a third name and
# with the times of the copying, is built too, and the two copies must be identical: the
# check never rests on the tree's build alone.
#
#   reproducible_test.sh SOURCE_DIR WORK_DIR WEB_BUILD_DIR [TREE_PACKAGE_DIR]
#
# The web build's copies of giflib's and zlib's source (in WEB_BUILD_DIR) are given to
# the builds, so that none fetches them again. Skipped (77) where the package or web
# tools are missing.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

source_dir=$1 work=$2 web_build=$3 tree_packages=${4:-}
for tool in cpack dpkg-deb emcmake em++ ninja; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "skipped: $source_dir is no git checkout, whose files could be copied"; exit 77; }
for library in giflib-source/egif_lib.c zlib-source/deflate.c; do
  [ -f "$web_build/$library" ] ||
    { echo "skipped: no $library in $web_build (make web-page fetches it)"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work"
unset SOURCE_DATE_EPOCH
# No base folder for the compiler cache, not even one from its configuration file: it
# would give the compiler paths relative to the build folder (../src/...), which the
# prefix map leaves in the debug information, so the build ids would differ from those of
# a build made without it; and the copies would be given the tree's objects from the
# cache, not compiled where they are.
export CCACHE_BASEDIR=

copy_sources() {
  mkdir -p "$1"
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 cp --parents -t "$1" 2>/dev/null || true)
  [ -f "$1/CMakeLists.txt" ] || fail "could not copy the sources into $1"
}

build_package() {
  local checkout=$1 log=$1.log
  mkdir -p "$checkout/build-web"
  cp -r "$web_build/giflib-source" "$web_build/zlib-source" "$checkout/build-web/"
  (
    cd "$checkout"
    cmake --preset default -DTIVAL_BUILD_TESTS=OFF -DTIVAL_BUILD_BENCH=OFF &&
      cmake --build --preset default &&
      cmake --preset web && cmake --build --preset web &&
      cmake --build --preset default --target package
  ) >"$log" 2>&1 || fail "the package build in $checkout failed: $(tail -20 "$log")"
  ls "$checkout"/build/tival_*.deb
}

# Says which members and which files of two packages differ.
differences() {
  local n deb
  for n in 1 2; do
    deb=$1
    [ $n = 2 ] && deb=$2
    rm -rf "$work/x$n"
    mkdir -p "$work/x$n"
    dpkg-deb -R "$deb" "$work/x$n/root"
    ar tv "$deb" >"$work/x$n/members"
    dpkg-deb -c "$deb" >"$work/x$n/list"
  done
  diff -u "$work/x1/members" "$work/x2/members" || true
  diff -u "$work/x1/list" "$work/x2/list" || true
  diff -r "$work/x1/root" "$work/x2/root" || true
}

second=$work/a-second/place/for/the-checkout
copy_sources "$second"
find "$second" -exec touch -h -d '2001-02-03 04:05:06' {} +
deb_second=$(build_package "$second")
sum_second=$(sha256sum <"$deb_second")

deb_tree=""
if [ -n "$tree_packages" ]; then
  deb_tree=$(ls "$tree_packages"/tival_*.deb 2>/dev/null | head -1 || true)
fi
if [ -n "$deb_tree" ] && [ "$(sha256sum <"$deb_tree")" = "$sum_second" ]; then
  echo "the same package from the tree's build and from a copy elsewhere with other times:" \
    "$(basename "$deb_second") sha256 ${sum_second%% *}"
  rm -rf "$work"
  exit 0
fi
if [ -n "$deb_tree" ]; then
  echo "the tree's own package differs from the copy's (a compiler cache with a base folder" \
    "does that); building a second copy to compare with:"
  differences "$deb_tree" "$deb_second" | head -20 || true
fi

first=$work/one/tival
copy_sources "$first"
deb_first=$(build_package "$first")
sum_first=$(sha256sum <"$deb_first")
if [ "$sum_first" != "$sum_second" ]; then
  differences "$deb_first" "$deb_second"
  fail "the two packages differ: $deb_first and $deb_second"
fi
echo "the same package from two checkouts: $(basename "$deb_first") sha256 ${sum_first%% *}"
rm -rf "$work"
