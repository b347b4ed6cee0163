#!/usr/bin/env bash
# wbmptotext_end_to_end.sh RUNNER PROGRAM RASTERQUILL EXAMPLES WORK VERSION
# Runs the Windows wbmptotext through RUNNER (wine) as a console user would: every example image
# drawn with CR LF line ends, to a file and to standard output alike, and turned back into the
# same image by the Windows rasterQuill; the preview's UTF-8 bytes; a message and the usage
# text with CR LF. Every run's status is checked, so a program that did not run fails.
set -u
runner=$1 program=$2 rasterquill=$3 examples=$4 work=$5 version=$6

. "$(dirname "$0")/checks.sh"

# run ARGS...: runs wbmptotext in $work; its output in $work/out and $work/err, status in $status.
run() {
  (cd "$work" && "$runner" "$program" "$@") > "$work/out" 2> "$work/err"
  status=$?
}

rm -rf "${work:?}"
mkdir -p "$work"
: > "$work/empty"

count=0
for image in "$examples"/*.wbmp; do
  name=$(basename "$image" .wbmp)
  cp "$image" "$work/$name.wbmp"
  run "$name.wbmp" "$name.txt"
  [ "$status" = 0 ] || fail "$name: exit status $status"
  same "$work/out" "$work/empty" "$name: standard output"
  same "$work/err" "$work/empty" "$name: standard error"
  lines=$(wc -l < "$work/$name.txt")
  [ "$lines" -gt 0 ] && [ "$(grep -c $'\r$' "$work/$name.txt")" = "$lines" ] ||
    fail "$name: not every line of the drawing ends with CR LF"
  run "$name.wbmp"
  same "$work/out" "$work/$name.txt" "$name: standard output against the file"
  (cd "$work" && "$runner" "$rasterquill" "$name.txt" "$name-again.wbmp" > /dev/null)
  [ "$?" = 0 ] || fail "$name: rasterQuill could not convert the drawing"
  same "$work/$name-again.wbmp" "$image" "$name: the drawing converted back"
  count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "no example image found in $examples"

# Names outside the ANSI code page, an emoji among them, for the image and the drawing: they
# reach the program as typed, and a missing one's message has its UTF-8 bytes.
image=$'\xc5\x81\xc3\xb3d\xc5\xba-\xf0\x9f\x8f\xa0.wbmp' drawing=$'\xd0\xb4\xd0\xbe\xd0\xbc.txt'
cp "$examples/house.wbmp" "$work/$image"
(cd "$work" && LANG=fr_FR.UTF-8 LC_ALL= "$runner" "$program" "$image" "$drawing") > "$work/out" 2> "$work/err"
[ "$?" = 0 ] || fail "names outside the code page: exit status"
same "$work/$drawing" "$work/house.txt" "names outside the code page: the drawing"
(cd "$work" && LANG=fr_FR.UTF-8 LC_ALL= "$runner" "$program" "x$image") > "$work/out" 2> "$work/err"
printf '*** wbmptotext ERROR "can'"'"'t read "x%s""\r\n' "$image" > "$work/expected"
same "$work/err" "$work/expected" "a missing name outside the code page: standard error"

# The drawing may replace the image itself.
cp "$examples/house.wbmp" "$work/same"
run same same
[ "$status" = 0 ] || fail "drawing over the image: exit status $status"
same "$work/same" "$work/house.txt" "drawing over the image"

# The preview of a 4 x 3 image (rows 1010, 0110, 0000; 1 is white): three cells of two rows and
# one of a single row, UTF-8 with CR LF.
printf '\0\0\4\3\257\140\0' > "$work/small.wbmp"
run --preview small.wbmp
[ "$status" = 0 ] || fail "preview: exit status $status"
printf '\342\226\204\342\226\200 \342\226\210\r\n\342\226\200\342\226\200\342\226\200\342\226\200\r\n' \
  > "$work/expected"
same "$work/out" "$work/expected" "preview"
# Scaled down to COLUMNS, which wine hands on to the program.
(cd "$work" && COLUMNS=3 "$runner" "$program" --preview small.wbmp) > "$work/out"
[ "$?" = 0 ] || fail "preview at 3 columns: exit status"
printf '\342\226\210\342\226\210\r\n1:2\r\n' > "$work/expected"
same "$work/out" "$work/expected" "preview at 3 columns"

run missing.wbmp
[ "$status" = 1 ] || fail "missing image: exit status $status, expected 1"
printf '*** wbmptotext ERROR "can'"'"'t read "missing.wbmp""\r\n' > "$work/expected"
same "$work/err" "$work/expected" "missing image: standard error"

run
[ "$status" = 2 ] || fail "no arguments: exit status $status, expected 2"
[ "$(head -c 11 "$work/err")" = "wbmptotext " ] && [ "$(grep -c $'\r$' "$work/err")" = 8 ] ||
  fail "no arguments: not the usage text of 8 lines with CR LF"

run --version
[ "$status" = 0 ] || fail "--version: exit status $status"
printf 'wbmptotext %s\r\n' "$version" > "$work/expected"
same "$work/out" "$work/expected" "--version"

finish "all wbmptotext end-to-end checks passed ($count examples)"
