#!/usr/bin/env bash
# names_and_encodings.sh RUNNER PROGRAM CODE_PAGE_PROGRAM EXAMPLES WORK
# Runs the Windows program through RUNNER (wine) as users of four code pages would: French
# (1252), Polish (1250), Russian (1251) and Japanese (932) Windows, each from the locale wine takes
# its ANSI code page from (CODE_PAGE_PROGRAM prints it, so a locale that did not take fails).
# Each locale uses a name in its code page, one outside it and an emoji, as the source, as the
# destination and as a folder; after each run the folder must hold exactly the names expected,
# the image the example's bytes, an existing destination its new content, and a missing name's
# message the name's UTF-8 bytes. Then: a look-alike beside a name outside the code page, full-width
# solidus names, drawings saved in UTF-16 and UTF-8 with a byte-order mark, a path longer than 260
# characters, the source name's limit in UTF-8 bytes, the hidden attribute of a replaced file,
# and a message to a console. Every run's status is checked, so a
# program that did not run fails the script.
set -u
runner=$1 program=$2 codePage=$3 examples=$4 work=$5

. "$(dirname "$0")/checks.sh"

# run DIR ARGS...: runs the program in DIR under $LANG; its standard error goes to DIR/../err
# and its exit status to $status.
run() {
  local dir=$1
  shift
  (cd "$dir" && LANG=$locale LC_ALL= "$runner" "$program" "$@") > "$dir/../out" 2> "$dir/../err"
  status=$?
}

# fresh NAME: an empty folder work/NAME/run for the program, its outputs beside it.
fresh() {
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1/run"
  echo "$work/$1/run"
}

# only WHAT DIR NAMES...: DIR holds exactly NAMES (nothing stray, such as a temporary file or a
# name turned into another).
only() {
  local what=$1 folder=$2 listed
  shift 2
  listed=$(cd "$folder" && ls -A | LC_ALL=C sort | tr '\n' '|')
  local wanted
  wanted=$(printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' '|')
  [ "$listed" = "$wanted" ] || fail "$what: the folder holds [$listed], expected [$wanted]"
}

# message TEXT FILE: the message TEXT as standard error holds it redirected: UTF-8, CR LF.
message() {
  printf '%s\n\n' "$1" | sed 's/$/\r/' > "$2"
}

house=$examples/house.txt
image=$examples/house.wbmp
older=$work/older.wbmp
mkdir -p "$work"
printf 'an older image, longer than the new one %.0s' {1..20} > "$older"
expected=$work/expected.err

# locale|code page|a name in it|a name outside it. Every name's characters are chosen so that the
# code page would turn them into others (best fit) or into "?", were it ever used.
emoji=$'\xF0\x9F\x98\x80'
table=(
  "fr_FR.UTF-8|1252|l’été–œ€|łódź"
  "pl_PL.UTF-8|1250|łódź|Привет"
  "ru_RU.UTF-8|1251|Привет|été"
  "ja_JP.UTF-8|932|日本語|łódź"
)
for row in "${table[@]}"; do
  IFS='|' read -r locale page inside outside <<< "$row"
  actual=$(LANG=$locale LC_ALL= "$runner" "$codePage" | tr -d '\r')
  [ "$actual" = "$page" ] || fail "$locale: wine runs under code page [$actual], expected $page"
  for name in "$inside" "$outside" "$emoji"; do
    what="$locale, $name"
    # As the source.
    dir=$(fresh source)
    cp "$house" "$dir/$name.txt"
    run "$dir" "$name.txt" out.wbmp
    [ "$status" = 0 ] || fail "$what as the source: exit status $status"
    same "$dir/out.wbmp" "$image" "$what as the source: image"
    only "$what as the source" "$dir" cv.html "$name.txt" out.wbmp
    # As the destination, an existing one replaced.
    dir=$(fresh destination)
    cp "$house" "$dir/in.txt"
    cp "$older" "$dir/$name.wbmp"
    run "$dir" in.txt "$name.wbmp"
    [ "$status" = 0 ] || fail "$what as the destination: exit status $status"
    same "$dir/$name.wbmp" "$image" "$what as the destination: image"
    only "$what as the destination" "$dir" cv.html in.txt "$name.wbmp"
    # As a folder, for both.
    dir=$(fresh folder)
    mkdir "$dir/$name"
    cp "$house" "$dir/$name/in.txt"
    run "$dir" "$name\\in.txt" "$name\\out.wbmp"
    [ "$status" = 0 ] || fail "$what as a folder: exit status $status"
    same "$dir/$name/out.wbmp" "$image" "$what as a folder: image"
    only "$what as a folder" "$dir" cv.html "$name"
    only "$what as a folder, inside" "$dir/$name" in.txt out.wbmp
    # Missing: the message quotes the name as typed, in UTF-8.
    dir=$(fresh missing)
    run "$dir" "$name.txt" out.wbmp
    [ "$status" = 1 ] || fail "$what missing: exit status $status, expected 1"
    message "*** rasterQuill ERROR \"can't read \"$name.txt\"\"" "$expected"
    same "$dir/../err" "$expected" "$what missing: standard error"
    only "$what missing" "$dir" cv.html
  done
done

locale=fr_FR.UTF-8
# To a console the message goes as UTF-16, so that every character shows whatever the console's
# code page: under a terminal (script gives one), wine makes a console of it and writes what the
# program wrote there in UTF-8. (Wine's console keeps one UTF-16 unit a cell, so the terminal
# cannot show a character beyond U+FFFF: none here.) Bytes written to the console as they are would
# be read in its code page, 850.
dir=$(fresh console)
name='nope-l’été-łódź-Привет-日本.txt'
(cd "$dir" && LANG=$locale LC_ALL= script -qec "'$runner' '$program' '$name' out.wbmp" /dev/null \
  < /dev/null > ../terminal)
status=$?
[ "$status" = 1 ] || fail "message to a console: exit status $status, expected 1"
sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' "$dir/../terminal" | tr -d '\r' > "$dir/../shown"
printf '*** rasterQuill ERROR "can'"'"'t read "%s""\n' "$name" > "$expected"
grep -Fxf "$expected" "$dir/../shown" > /dev/null ||
  fail "message to a console: the terminal shows $(grep ERROR "$dir/../shown")"

# A look-alike beside a name outside the code page: best fit would read lodz.txt for łódź.txt.
dir=$(fresh look-alike)
cp "$house" "$dir/łódź.txt"
printf '#\n' > "$dir/lodz.txt"
printf '#\n' > "$dir/lódz.txt"
run "$dir" łódź.txt out.wbmp
[ "$status" = 0 ] || fail "look-alike: exit status $status"
same "$dir/out.wbmp" "$image" "look-alike: the image of łódź.txt"

# Full-width solidus and reverse solidus are characters of a name, no separators.
for name in '..＼..＼évasion.wbmp' '..／..／évasion.wbmp'; do
  dir=$(fresh full-width/a/b)
  cp "$house" "$dir/in.txt"
  run "$dir" in.txt "$name"
  [ "$status" = 0 ] || fail "$name: exit status $status"
  same "$dir/$name" "$image" "$name: image"
  only "$name" "$dir" cv.html in.txt "$name"
  only "$name, two folders up" "$dir/../.." b
done

# Drawings as Windows' own tools save them: UTF-16 little-endian (Windows PowerShell 5.1's ">",
# Notepad's "Unicode") and big-endian with their marks, and UTF-8 with its mark (older Notepad),
# all with CR LF line ends: the image of the plain drawing.
dir=$(fresh encodings)
crlf=$(sed 's/$/\r/' "$house")
{ printf '\xFF\xFE' && printf '%s\n' "$crlf" | iconv -f UTF-8 -t UTF-16LE; } > "$dir/le.txt"
{ printf '\xFE\xFF' && printf '%s\n' "$crlf" | iconv -f UTF-8 -t UTF-16BE; } > "$dir/be.txt"
{ printf '\xEF\xBB\xBF' && printf '%s\n' "$crlf"; } > "$dir/bom.txt"
for drawing in le be bom; do
  run "$dir" "$drawing.txt" "$drawing.wbmp"
  [ "$status" = 0 ] || fail "$drawing drawing: exit status $status"
  same "$dir/$drawing.wbmp" "$image" "$drawing drawing: image"
done

# A path longer than 260 characters: folders of 60, the source's name within its 300-byte limit,
# the destination's longer still.
dir=$(fresh long-path)
d=$(printf '%060d' 0 | tr 0 d)
e=${d//d/e}
source="$d\\$d\\$d\\$d\\in.txt"
destination="$d\\$d\\$d\\$d\\$e\\$e\\$e\\out.wbmp"
mkdir -p "$dir/$d/$d/$d/$d/$e/$e/$e"
cp "$house" "$dir/$d/$d/$d/$d/in.txt"
full="Z:$(printf '%s' "$dir" | tr / '\\')\\$source"
[ "${#full}" -gt 260 ] || fail "the long path is only ${#full} characters"
for round in new replaced; do
  run "$dir" "$source" "$destination"
  [ "$status" = 0 ] || fail "paths over 260 characters, $round: exit status $status"
  same "$dir/$d/$d/$d/$d/$e/$e/$e/out.wbmp" "$image" "paths over 260 characters, $round: image"
  only "paths over 260 characters, $round" "$dir/$d/$d/$d/$d/$e/$e/$e" out.wbmp
  cp "$older" "$dir/$d/$d/$d/$d/$e/$e/$e/out.wbmp"
done

# The source name's limit is 299 bytes of UTF-8, whatever it is in UTF-16: here 299 bytes open and
# 300 do not, although they are 150 UTF-16 units.
dir=$(fresh long-name)
folder=$(printf 'П%.0s' {1..100})
mkdir "$dir/$folder"
for tail in "$(printf 'П%.0s' {1..47})a.txt" "$(printf 'П%.0s' {1..47}).txt"; do
  cp "$house" "$dir/$folder/$tail"
done
name="$folder\\$(printf 'П%.0s' {1..47}).txt"
[ "$(printf '%s' "$name" | wc -c)" = 299 ] || fail "the 299-byte name is not 299 bytes"
run "$dir" "$name" out.wbmp
[ "$status" = 0 ] || fail "a source name of 299 bytes: exit status $status"
same "$dir/out.wbmp" "$image" "a source name of 299 bytes: image"
rm -f "$dir/out.wbmp"
name="$folder\\$(printf 'П%.0s' {1..47})a.txt"
run "$dir" "$name" out.wbmp
[ "$status" = 1 ] || fail "a source name of 300 bytes: exit status $status, expected 1"
message "*** rasterQuill ERROR \"can't read \"$name\"\"" "$expected"
same "$dir/../err" "$expected" "a source name of 300 bytes: standard error"
[ ! -e "$dir/out.wbmp" ] || fail "a source name of 300 bytes: an image was written"

# A hidden image and a hidden cv.html stay hidden when they are replaced.
dir=$(fresh hidden)
cp "$house" "$dir/in.txt"
cp "$older" "$dir/out.wbmp"
printf 'an older page' > "$dir/cv.html"
(cd "$dir" && "$runner" attrib +h out.wbmp && "$runner" attrib +h cv.html) ||
  fail "attrib +h failed"
run "$dir" in.txt out.wbmp
[ "$status" = 0 ] || fail "hidden: exit status $status"
same "$dir/out.wbmp" "$image" "hidden: image"
for file in out.wbmp cv.html; do
  attributes=$(cd "$dir" && "$runner" attrib "$file" | tr -d '\r')
  case "$attributes" in
    *" H "*) ;;
    *) fail "hidden: $file is no longer hidden: [$attributes]" ;;
  esac
done
only "hidden" "$dir" cv.html in.txt out.wbmp

finish "all name and encoding checks passed (${#table[@]} code pages)"
