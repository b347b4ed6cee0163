#!/usr/bin/env bash
# Checks the Windows zip as a Windows user meets it: made by cpack, it holds the program, the
# manual, the texts, the playground page the build made and an example, and nothing else, in one
# folder; its texts end every line with CR LF; unzipped, rasterQuill.exe converts the example to
# the example's image, and wbmptotext.exe draws that image back into a drawing that converts to
# the same image.
#
# Usage: check_windows_zip.sh BUILD WORK CPACK PAGE EXAMPLES ARCH RUNNER...
#   BUILD is the Windows build, WORK a folder of the check's own, CPACK the build's cpack,
#   PAGE the playground page the build made, EXAMPLES the source tree's examples/, ARCH the
#   zip's win64 or win32, RUNNER the words that run a Windows program (the build's wine-run).
# Exits 0 when every check passes, 1 at the first that fails, saying which.
set -euo pipefail

fail() {
  echo "check_windows_zip: FAILED: $*" >&2
  exit 1
}
[ $# -ge 7 ] || fail "usage: $0 BUILD WORK CPACK PAGE EXAMPLES ARCH RUNNER..."
build=$1 work=$2 cpack=$3 page=$4 examples=$5 arch=$6
shift 6
runner=("$@")

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && "$cpack" -G ZIP -B "$work") > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G ZIP in $build"; }
zip=("$work"/rasterquill-*-"$arch".zip)
[ "${#zip[@]}" = 1 ] && [ -f "${zip[0]}" ] || fail "want one rasterquill-*-$arch.zip, found: ${zip[*]}"

expected="LICENSE.txt README.txt examples/house.txt examples/house.wbmp playground.html rasterQuill.exe rasterQuill.html wbmptotext.exe"
listed=$(unzip -Z1 "${zip[0]}" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort | tr '\n' ' ')
[ "$listed" = "$expected " ] || fail "the zip holds: $listed; want: $expected"
folders=$(unzip -Z1 "${zip[0]}" | sed 's|/.*||' | sort -u)
[ "$folders" = "$(basename "${zip[0]}" .zip)" ] || fail "the zip is not one folder: $folders"

unzip -q "${zip[0]}" -d "$work/unzipped"
folder=$(echo "$work"/unzipped/rasterquill-*-"$arch")
for text in README.txt LICENSE.txt; do
  ! grep -qv $'\r$' "$folder/$text" || fail "$text has a line without CR LF"
done
cmp "$folder/playground.html" "$page" || fail "playground.html is not the page built, $page"
cmp "$folder/examples/house.wbmp" "$examples/house.wbmp" || fail "examples/house.wbmp differs"
cmp "$folder/examples/house.txt" "$examples/house.txt" || fail "examples/house.txt differs"

status=0
(cd "$folder" && "${runner[@]}" rasterQuill.exe 'examples\house.txt' house.wbmp > /dev/null) ||
  status=$?
[ "$status" = 0 ] || fail "rasterQuill.exe examples\\house.txt house.wbmp exited with $status"
cmp "$folder/house.wbmp" "$examples/house.wbmp" || fail "the image rasterQuill.exe made differs"
status=0
(cd "$folder" && "${runner[@]}" wbmptotext.exe 'examples\house.wbmp' back.txt &&
  "${runner[@]}" rasterQuill.exe back.txt back.wbmp > /dev/null) || status=$?
[ "$status" = 0 ] || fail "wbmptotext.exe, then rasterQuill.exe on its drawing, exited with $status"
cmp "$folder/back.wbmp" "$examples/house.wbmp" ||
  fail "house.wbmp drawn by wbmptotext.exe and converted again differs"
rm -rf "$work"
echo "check_windows_zip: the zip passes"
