#!/usr/bin/env bash
# Checks the two Debian packages as Debian and a user would meet them: lintian finds nothing
# to warn about; once installed, every relative link of the documents in
# /usr/share/doc/rasterquill leads to a file installed there, both programs are hardened and
# stripped and work from PATH (rasterQuill converts an example, wbmptotext draws it back), and
# the playground page is the one built, where the man page says; an outside project builds
# against librasterquill-dev through its CMake package and through pkg-config, and runs;
# purging both packages leaves none of their files behind.
#
# Usage: check_debian_packages.sh BUILD WORK CPACK PAGE
#   BUILD is a packaging build (the package preset's build-package/), WORK a folder of the
#   check's own where cpack makes the two packages, CPACK the build's cpack, PAGE the
#   playground page the build made, which the package must carry.
# Runs as root, on a machine where neither package is installed; needs lintian, devscripts
# (hardening-check), dpkg-dev, binutils, cmake, g++ and pkg-config. Not root, or without lintian
# or hardening-check, it says so and is skipped (exit 0, "skipped: ..."), unless
# RASTERQUILL_REQUIRE_TOOLS is set (CI sets it). Exits 0 when every check passes, 1 at the
# first that fails, saying which.
set -euo pipefail

fail() {
  echo "check_debian_packages: FAILED: $*" >&2
  exit 1
}
step() {
  echo "== $*"
}
skip() {
  [ -z "${RASTERQUILL_REQUIRE_TOOLS+set}" ] || fail "$*"
  echo "skipped: $*"
  exit 0
}

[ $# -eq 4 ] || fail "usage: $0 BUILD WORK CPACK PAGE"
build=$1 folder=$2 cpack=$3 built=$4
[ "$(id -u)" -eq 0 ] || skip "the check installs and purges the packages: run it as root"
for tool in lintian hardening-check; do
  command -v "$tool" > /dev/null || skip "$tool not found (Debian: lintian, devscripts)"
done
repo=$(cd "$(dirname "$0")/../.." && pwd)
packages=(rasterquill librasterquill-dev)

step "cpack -G DEB"
rm -rf "$folder"
(cd "$build" && "$cpack" -G DEB -B "$folder") || fail "cpack -G DEB in $build"

# Exactly one .deb of each package.
debs=()
for package in "${packages[@]}"; do
  found=("$folder/${package}"_*.deb)
  if [ ${#found[@]} -ne 1 ] || [ ! -f "${found[0]}" ]; then
    fail "want one ${package}_*.deb in $folder, found: ${found[*]}"
  fi
  debs+=("${found[0]}")
done

# dpkg does not wait for another package manager that holds its lock, as apt-get can: it is tried
# again, for up to ten minutes, while the lock is what stops it.
dpkg_waiting() {
  local errors status deadline=$((SECONDS + 600))
  errors=$(mktemp)
  while :; do
    status=0
    dpkg "$@" 2> "$errors" || status=$?
    cat "$errors" >&2
    if [ "$status" = 0 ] || ! grep -q "locked by another process" "$errors" ||
       [ "$SECONDS" -ge "$deadline" ]; then
      break
    fi
    sleep 1
  done
  rm -f "$errors"
  return "$status"
}

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)" = installed ]
}
for package in "${packages[@]}"; do
  ! installed "$package" || fail "$package is installed already; purge it first"
done

work=$(mktemp -d)
we_installed=0
cleanup() {
  if [ "$we_installed" -eq 1 ]; then
    dpkg_waiting --purge "${packages[@]}" > /dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step "lintian"
lintian --pedantic -I -E --fail-on error,warning "${debs[@]}" ||
  fail "lintian reports errors or warnings (above)"

# Which of the packages' paths exist before they are installed: shared folders such as
# /usr/bin must stay after the purge, everything else must go.
declare -A existed
for deb in "${debs[@]}"; do
  listing=$(dpkg-deb --fsys-tarfile "$deb" | tar -t) || fail "cannot list $deb"
  while IFS= read -r entry; do
    path=${entry#.}
    path=${path%/}
    [ -n "$path" ] || continue
    if [ -e "$path" ] || [ -L "$path" ]; then
      existed[$path]=1
    fi
  done <<< "$listing"
done

step "install"
we_installed=1
dpkg_waiting -i "${debs[@]}" || fail "dpkg -i"
for package in "${packages[@]}"; do
  installed "$package" || fail "$package is not installed after dpkg -i"
  dpkg -L "$package" > "$work/$package.files" || fail "dpkg -L $package"
  while IFS= read -r path; do
    [ -e "$path" ] || fail "$package lists $path, which is not there"
  done < "$work/$package.files"
  for doc in copyright changelog.gz; do
    grep -qx "/usr/share/doc/$package/$doc" "$work/$package.files" ||
      fail "$package has no /usr/share/doc/$package/$doc"
  done
done

step "the documents: every relative link resolves where they are installed"
docs=/usr/share/doc/rasterquill
[ -f "$docs/README.md" ] || fail "rasterquill has no $docs/README.md"
while IFS= read -r document; do
  # Each [text](target): a target with a scheme or only an anchor leads elsewhere.
  links=$(grep -oE '\]\([^)]+\)' "$document" | sed -E 's/^\]\(//; s/\)$//; s/#.*//') || true
  while IFS= read -r target; do
    [ -n "$target" ] && ! [[ "$target" =~ ^[a-z]+: ]] || continue
    [ -e "$(dirname "$document")/$target" ] ||
      fail "${document#"$docs"/} links to $target, which is not installed"
  done <<< "$links"
done < <(grep -x "$docs/.*\.md" "$work/rasterquill.files")

step "the program: hardened, stripped, in PATH, converting"
program=/usr/bin/rasterQuill
[ "$(command -v rasterQuill)" = "$program" ] || fail "rasterQuill is not $program in PATH"
# Control-flow protection cannot be had on Debian 12: its C library's start files carry no
# CET property, so the linker gives none to any program.
hardening-check --nocfprotection "$program" || fail "hardening-check $program"
sections=$(readelf -S --wide "$program") || fail "readelf $program"
! grep -qE ' \.(symtab|comment|debug_[a-z]+) ' <<< "$sections" ||
  fail "$program is not stripped: $(grep -oE ' \.(symtab|comment|debug_[a-z]+) ' <<< "$sections" | tr -d '\n')"
gzip -t /usr/share/man/man1/rasterQuill.1.gz ||
  fail "no readable man page /usr/share/man/man1/rasterQuill.1.gz"
mkdir "$work/run"
status=0
(cd "$work/run" && rasterQuill "$repo/examples/house.txt" house.wbmp > banner.txt) || status=$?
[ "$status" -eq 0 ] || fail "rasterQuill examples/house.txt house.wbmp exited with $status"
cmp "$work/run/house.wbmp" "$repo/examples/house.wbmp" || fail "house.wbmp differs from examples/"
[ -s "$work/run/banner.txt" ] || fail "rasterQuill printed no banner"
[ -s "$work/run/cv.html" ] || fail "rasterQuill wrote no cv.html"

step "wbmptotext: hardened, stripped, in PATH, drawing the image back"
program=/usr/bin/wbmptotext
[ "$(command -v wbmptotext)" = "$program" ] || fail "wbmptotext is not $program in PATH"
hardening-check --nocfprotection "$program" || fail "hardening-check $program"
sections=$(readelf -S --wide "$program") || fail "readelf $program"
! grep -qE ' \.(symtab|comment|debug_[a-z]+) ' <<< "$sections" || fail "$program is not stripped"
gzip -t /usr/share/man/man1/wbmptotext.1.gz ||
  fail "no readable man page /usr/share/man/man1/wbmptotext.1.gz"
status=0
(cd "$work/run" && wbmptotext house.wbmp house.txt && rasterQuill house.txt again.wbmp > /dev/null) ||
  status=$?
[ "$status" -eq 0 ] || fail "wbmptotext house.wbmp house.txt, then rasterQuill, exited with $status"
cmp "$work/run/again.wbmp" "$repo/examples/house.wbmp" ||
  fail "house.wbmp drawn by wbmptotext and converted again differs from examples/"

step "the playground page: where the man page says, the page that was built"
page=/usr/share/rasterquill/playground.html
grep -qx "$page" "$work/rasterquill.files" || fail "rasterquill has no $page"
zcat /usr/share/man/man1/rasterQuill.1.gz | grep -qF "$page" || fail "the man page does not name $page"
cmp "$page" "$built" || fail "$page differs from the page built, $built"

step "librasterquill-dev: stripped static libraries, CMake package, pkg-config"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH) || fail "dpkg-architecture"
libdir=/usr/lib/$multiarch
for library in rasterquill_bitmap rasterquill_textutil; do
  archive=$libdir/lib$library.a
  [ -f "$archive" ] || fail "no $archive"
  sections=$(readelf -S --wide "$archive") || fail "readelf $archive"
  ! grep -qE ' \.(comment|debug_[a-z]+) ' <<< "$sections" || fail "$archive is not stripped"
  # Whole, not piped into grep -q: that would end nm early and fail the pipe.
  symbols=$(nm --defined-only "$archive") || fail "nm $archive"
  grep -q ' T ' <<< "$symbols" || fail "$archive has lost its symbols"
done

consumer=$repo/tests/install/consumer
cmake -S "$consumer" -B "$work/cmake" > "$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; fail "configuring the consumer with find_package"; }
grep -qx "rasterQuill_DIR:PATH=$libdir/cmake/rasterQuill" "$work/cmake/CMakeCache.txt" ||
  fail "find_package did not find rasterQuill in $libdir/cmake/rasterQuill"
cmake --build "$work/cmake" > "$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "building the consumer with find_package"; }
"$work/cmake/consumer" || fail "the consumer built with find_package exited with $?"

[ "$(pkg-config --variable=libdir rasterquill)" = "$libdir" ] ||
  fail "pkg-config does not find rasterquill.pc for $libdir"
flags=$(pkg-config --cflags --libs rasterquill) || fail "pkg-config --cflags --libs rasterquill"
# shellcheck disable=SC2086 # the flags are words
g++ -std=c++17 -pedantic-errors "$consumer/main.cpp" $flags -o "$work/consumer_pkgconfig" ||
  fail "building the consumer with pkg-config ($flags)"
"$work/consumer_pkgconfig" || fail "the consumer built with pkg-config exited with $?"

step "purge"
dpkg_waiting --purge "${packages[@]}" || fail "dpkg --purge"
we_installed=0
for package in "${packages[@]}"; do
  ! installed "$package" || fail "$package is still installed after the purge"
  while IFS= read -r path; do
    if [ "$path" = /. ] || [ -n "${existed[$path]:-}" ]; then
      continue
    fi
    if [ -e "$path" ] || [ -L "$path" ]; then
      fail "$package left $path behind"
    fi
  done < "$work/$package.files"
done
echo "check_debian_packages: both packages pass"
