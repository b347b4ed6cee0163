#!/usr/bin/env bash
# end_to_end.sh RUNNER PROGRAM HOST_PROGRAM EXAMPLES WORK
# Runs the Windows program through RUNNER (wine) as a console user would and checks everything
# the user sees, byte for byte: standard output and standard error with CR LF line ends, exit
# statuses, images and cv.html, the latter two the same bytes as the Linux build (HOST_PROGRAM)
# writes. Every run's status is checked, so a program that did not run fails the script.
set -u
runner=$1 program=$2 host=$3 examples=$4 work=$5

. "$(dirname "$0")/checks.sh"

# run WHICH DIR ARGS...: runs the Windows (win) or Linux (host) program in DIR; leaves its
# standard output and error in DIR/../WHICH.out and .err and its exit status in $status.
run() {
  local which=$1 dir=$2
  shift 2
  if [ "$which" = win ]; then
    (cd "$dir" && "$runner" "$program" "$@") > "$dir/../$which.out" 2> "$dir/../$which.err"
  else
    (cd "$dir" && "$host" "$@") > "$dir/../$which.out" 2> "$dir/../$which.err"
  fi
  status=$?
}

# fresh NAME: an empty folder work/NAME/run for the program, its outputs beside it.
fresh() {
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1/run"
  echo "$work/$1/run"
}

banner=$'\nLogiciels downloadables sur https://example.org/rasterquill/\nQuand on les utilise, ils recopient mon CV, merci de le lire...\n\n'
usage=$'utilisation :\n\n   rasterQuill  srce.txt  dest.wbmp\n\narguments :\n\n   srce.txt         fichier TEXTE d\'origine\n   dest.wbmp        fichier WBMP qui sera construit\n\nchaque . ou espace deviendra du fond, le reste deviendra du pixel.\n\n'
rm -rf "${work:?}"
expected=$work/expected
mkdir -p "$expected"
crlf "$banner" "$expected/banner"
crlf "$banner$usage" "$expected/usage"
: > "$expected/empty"

# The page as the Linux build writes it.
dir=$(fresh host-page)
run host "$dir"
[ "$status" = 2 ] || fail "the Linux program answered $status without arguments"
linuxPage=$dir/cv.html
[ -s "$linuxPage" ] || fail "the Linux program wrote no cv.html"
# After its first lines, the usage text lists the formats of the table: the Linux program's
# text, with CR LF.
case $(cat "$dir/../host.out") in
  "$banner$usage"?*) sed 's/$/\r/' "$dir/../host.out" > "$expected/usage" ;;
  *) fail "the Linux program's usage text does not start with its first lines" ;;
esac

# expect WHAT STATUS OUT ERR DIR: the last Windows run ended with STATUS, printed exactly OUT and
# ERR (files), and left the Linux build's cv.html in DIR.
expect() {
  [ "$status" = "$2" ] || fail "$1: exit status $status, expected $2"
  same "$dir/../win.out" "$3" "$1: standard output"
  same "$dir/../win.err" "$4" "$1: standard error"
  same "$5/cv.html" "$linuxPage" "$1: cv.html"
}

# Every example, by a name relative to the current folder.
count=0
for source in "$examples"/*.txt; do
  name=$(basename "$source" .txt)
  dir=$(fresh "example-$name")
  cp "$source" "$dir/$name.txt"
  run win "$dir" "$name.txt" "$name.wbmp"
  expect "example $name" 0 "$expected/banner" "$expected/empty" "$dir"
  same "$dir/$name.wbmp" "$examples/$name.wbmp" "example $name: image"
  count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "no example found in $examples"

# The usage text for every wrong argument count, the same as on Linux but for the line ends.
for args in "" "one.txt" "one.txt two.wbmp three"; do
  dir=$(fresh usage)
  # shellcheck disable=SC2086 # the words are the arguments
  run win "$dir" $args
  expect "usage with [$args]" 2 "$expected/usage" "$expected/empty" "$dir"
  run host "$dir" $args
  [ "$status" = 2 ] || fail "usage with [$args]: the Linux program answered $status"
  sed 's/$/\r/' "$dir/../host.out" > "$dir/../host.crlf"
  same "$dir/../win.out" "$dir/../host.crlf" "usage with [$args]: the Linux text with CR LF"
done

# Through a pipe, as wine hands a console program's output on, the line ends stay CR LF.
dir=$(fresh pipe)
(cd "$dir" && "$runner" "$program" | cat > ../win.out && exit "${PIPESTATUS[0]}")
status=$?
[ "$status" = 2 ] || fail "usage through a pipe: exit status $status, expected 2"
same "$dir/../win.out" "$expected/usage" "usage through a pipe: standard output"

# Each message.
dir=$(fresh missing)
run win "$dir" nope.txt out.wbmp
crlf $'*** rasterQuill ERROR "can\'t read "nope.txt""\n\n' "$expected/expected.err"
expect "missing source" 1 "$expected/banner" "$expected/expected.err" "$dir"

# Standard output and standard error on one pipe: the banner comes first.
dir=$(fresh one-stream)
(cd "$dir" && "$runner" "$program" nope.txt out.wbmp 2>&1 | cat > ../win.out &&
  exit "${PIPESTATUS[0]}")
status=$?
[ "$status" = 1 ] || fail "one stream: exit status $status, expected 1"
cat "$expected/banner" "$expected/expected.err" > "$expected/one-stream"
same "$dir/../win.out" "$expected/one-stream" "one stream: the banner, then the message"

dir=$(fresh no-image)
printf '\n' > "$dir/blank.txt"
run win "$dir" blank.txt out.wbmp
crlf $'*** rasterQuill ERROR "can\'t create image"\n\n' "$expected/expected.err"
expect "nothing to draw" 1 "$expected/banner" "$expected/expected.err" "$dir"
[ ! -e "$dir/out.wbmp" ] || fail "nothing to draw: an image was written"

dir=$(fresh no-folder)
cp "$examples/house.txt" "$dir/"
run win "$dir" house.txt 'no\such\out.wbmp'
crlf $'*** rasterQuill ERROR "can\'t write "no\\such\\out.wbmp""\n\n' "$expected/expected.err"
expect "destination in a missing folder" 1 "$expected/banner" "$expected/expected.err" "$dir"

dir=$(fresh no-page)
mkdir "$dir/cv.html"
run win "$dir" house.txt out.wbmp
crlf $'*** rasterQuill ERROR "can\'t write cv.html"\n\n' "$expected/expected.err"
[ "$status" = 1 ] || fail "cv.html not writable: exit status $status, expected 1"
same "$dir/../win.out" "$expected/banner" "cv.html not writable: standard output"
same "$dir/../win.err" "$expected/expected.err" "cv.html not writable: standard error"

# Names: "/" in a relative name, "\" in it, and absolute names with a drive letter (wine's Z: is
# the root of the Linux file system), for the source and for the destination.
dir=$(fresh names)
mkdir "$dir/sub"
cp "$examples/house.txt" "$dir/sub/house.txt"
drive="Z:$(printf '%s' "$dir" | tr / '\\')"
# Windows reads "/" as "\" in most names, but not after the \\?\ prefix: there the source opens
# only because the program turns each "/" into "\" itself.
for names in "sub/house.txt|slash.wbmp" 'sub\house.txt|backslash.wbmp' \
  "$drive\\sub\\house.txt|$drive\\drive.wbmp" "${drive//\\//}/sub/house.txt|drive-slash.wbmp" \
  "\\\\?\\$drive/sub/house.txt|long-form.wbmp"; do
  run win "$dir" "${names%|*}" "${names#*|}"
  expect "source ${names%|*}" 0 "$expected/banner" "$expected/empty" "$dir"
  image=${names#*|}
  same "$dir/${image##*\\}" "$examples/house.wbmp" "source ${names%|*}: image"
done

# only WHAT NAMES...: the last run's folder holds exactly NAMES (nothing stray, such as a
# temporary file, is left behind).
only() {
  local what=$1 listed
  shift
  listed=$(cd "$dir" && ls -A | LC_ALL=C sort | tr '\n' ' ')
  [ "$listed" = "$* " ] || fail "$what: the folder holds [$listed], expected [$* ]"
}

# Files replaced: an existing image longer than the new one and an existing page are replaced
# whole, also when the destination is the source; the NUL device is written to as it is.
dir=$(fresh replace)
cp "$examples/house.txt" "$dir/"
printf 'an older image, longer than the new one %.0s' {1..100} > "$dir/house.wbmp"
printf 'an older page' > "$dir/cv.html"
run win "$dir" house.txt house.wbmp
expect "replacing an image and the page" 0 "$expected/banner" "$expected/empty" "$dir"
same "$dir/house.wbmp" "$examples/house.wbmp" "replacing an image: image"
only "replacing an image" cv.html house.txt house.wbmp

dir=$(fresh same-file)
cp "$examples/house.txt" "$dir/drawing"
run win "$dir" drawing drawing
expect "destination is the source" 0 "$expected/banner" "$expected/empty" "$dir"
same "$dir/drawing" "$examples/house.wbmp" "destination is the source: image"
only "destination is the source" cv.html drawing

# An image of two names is written in place; its content gathers first in a file of the
# temporary folder (%TEMP%, as wine's registry sets it) that the system removes when it is
# closed, so the run leaves none there.
temp=$("$runner" cmd /c 'echo %TEMP%' | tr -d '\r')
tempFolder=$("$runner" winepath -u "$temp" | tr -d '\r')
if [ -z "$temp" ] || [ ! -d "$tempFolder" ]; then
  fail "the temporary folder [$temp] is not at [$tempFolder]"
fi
tempBefore=$(ls -A "$tempFolder")
dir=$(fresh two-names)
cp "$examples/house.txt" "$dir/"
printf 'an older image' > "$dir/house.wbmp"
ln "$dir/house.wbmp" "$dir/other-name.wbmp"
run win "$dir" house.txt house.wbmp
expect "an image of two names" 0 "$expected/banner" "$expected/empty" "$dir"
same "$dir/house.wbmp" "$examples/house.wbmp" "an image of two names: the name given"
same "$dir/other-name.wbmp" "$examples/house.wbmp" "an image of two names: the other name"
only "an image of two names" cv.html house.txt house.wbmp other-name.wbmp
tempAfter=$(ls -A "$tempFolder")
[ "$tempAfter" = "$tempBefore" ] ||
  fail "an image of two names: the temporary folder held [$tempBefore], now [$tempAfter]"

# A symbolic link stays a link (wine shows it as the file it leads to): the file it leads to is
# replaced, through a new file beside that file. A name relative to the drive's current folder
# ("Z:name") is made in that folder.
dir=$(fresh link)
mkdir "$dir/elsewhere"
cp "$examples/house.txt" "$dir/"
printf 'an older image' > "$dir/elsewhere/target.wbmp"
ln -s elsewhere/target.wbmp "$dir/link.wbmp"
run win "$dir" house.txt link.wbmp
expect "a link" 0 "$expected/banner" "$expected/empty" "$dir"
[ "$(readlink "$dir/link.wbmp")" = elsewhere/target.wbmp ] || fail "a link: no longer the link"
same "$dir/elsewhere/target.wbmp" "$examples/house.wbmp" "a link: the file it leads to"
only "a link" cv.html elsewhere house.txt link.wbmp
listed=$(ls -A "$dir/elsewhere")
[ "$listed" = target.wbmp ] || fail "a link: the folder of its file holds [$listed]"
run win "$dir" house.txt Z:drive.wbmp
expect "a name relative to a drive" 0 "$expected/banner" "$expected/empty" "$dir"
same "$dir/drive.wbmp" "$examples/house.wbmp" "a name relative to a drive: image"
only "a name relative to a drive" cv.html drive.wbmp elsewhere house.txt link.wbmp

dir=$(fresh device)
cp "$examples/house.txt" "$dir/"
run win "$dir" house.txt NUL
expect "the NUL device" 0 "$expected/banner" "$expected/empty" "$dir"
only "the NUL device" cv.html house.txt

# The console by its name, where the run has one (a terminal from script, of which wine makes a
# console): written as it is, with no position to cut at.
dir=$(fresh console-device)
cp "$examples/house.txt" "$dir/"
(cd "$dir" && script -qec "'$runner' '$program' house.txt CON" /dev/null < /dev/null > ../terminal)
status=$?
[ "$status" = 0 ] || fail "the CON device: exit status $status"
only "the CON device" cv.html house.txt

finish "all end-to-end checks passed ($count examples)"
