#!/usr/bin/env bash
# The two install lists of scripts/install-deps: `make demo` installs no test tool, so no
# package of the test list is in the build list or in the package tools' list; no list
# names a package twice.
set -euo pipefail
deps=${1:?"usage: install_lists_test.sh scripts/install-deps"}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for list in build package web test; do
  mapfile -t "${list}_list" < <("$deps" --list "$list")
done
[ ${#build_list[@]} -gt 0 ] || fail "the build list is empty"
[ ${#test_list[@]} -gt 0 ] || fail "the test list is empty"
for list in build package web test; do
  twice=$("$deps" --list "$list" | sort | uniq -d)
  [ -z "$twice" ] || fail "the $list list names twice: $twice"
done
both=$(comm -12 <(printf '%s\n' "${test_list[@]}" | sort) \
  <(printf '%s\n' "${build_list[@]}" "${package_list[@]}" "${web_list[@]}" | sort))
[ -z "$both" ] || fail "in the test list and in make demo's, make package's or make web's: $both"
"$deps" --list nonsense >/dev/null 2>&1 && fail "--list accepts an unknown list"
"$deps" nonsense >/dev/null 2>&1 && fail "install-deps accepts an unknown list"
echo "install lists: ${#build_list[@]} to build, ${#package_list[@]} to package, ${#web_list[@]} for the page, ${#test_list[@]} to test; none shared"
