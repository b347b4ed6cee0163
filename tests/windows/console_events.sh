#!/usr/bin/env bash
# console_events.sh RUNNER PROGRAM CONSOLE_EVENT WORK
# Ctrl-C, sent by CONSOLE_EVENT through RUNNER (wine) to PROGRAM (the build with stop points,
# held at each point of the writing of the image and of cv.html): the new file the run had made
# is gone, the old file is whole, and the run ends with the exit code the system's own handling
# of Ctrl-C gives (CONSOLE_EVENT's own, held the same way, tells it). Console events reach only
# processes on a console, so each run is on a terminal (script), of which wine makes a console.
# Every run's status is checked, so a program that did not run fails the script.
set -u
runner=$1 program=$2 sender=$3 work=$4

. "$(dirname "$0")/checks.sh"

windows() {
  printf 'Z:%s' "$1" | tr / '\\'
}

# held DIR PROGRAM ARGS...: runs PROGRAM held in DIR and ended by Ctrl-C; the report goes to
# DIR.report, the sender's status to $status.
held() {
  local dir=$1
  shift
  local words="'$runner' '$sender' '$(windows "$dir.report")'"
  for word in "$@"; do words+=" '$word'"; done
  (cd "$dir" && script -qec "$words" /dev/null < /dev/null > "$dir.terminal" 2>&1)
  status=$?
}

rm -rf "${work:?}"
mkdir -p "$work/control"
held "$work/control" "$(windows "$sender")" hold
[ "$status" = 0 ] ||
  fail "the control run was not held and ended (status $status): $(cat "$work/control.report")"
default=$(tr -d '\r' < "$work/control.report" | sed -n 's/^exit code //p')
[ -n "$default" ] || fail "the control run reported no exit code"

# An image and a page larger than a stream's buffer, so that "written" finds them half on the
# disk.
for _ in $(seq 300); do printf '%0300d\n' 0 | tr 0 '#'; done > "$work/a.txt"
printf 'an older file' > "$work/older"

count=0
for name in cv.html old.wbmp; do
  for point in created written renaming; do
    what="Ctrl-C at $point of $name"
    dir=$work/$name-$point
    mkdir "$dir"
    cp "$work/a.txt" "$dir/"
    cp "$work/older" "$dir/old.wbmp"
    cp "$work/older" "$dir/cv.html"
    RASTERQUILL_STOP=$point:$name held "$dir" "$(windows "$program")" a.txt old.wbmp
    if [ "$status" != 0 ]; then
      fail "$what: not held and ended (status $status): $(cat "$dir.report" 2> /dev/null)"
      continue
    fi
    report=$(tr -d '\r' < "$dir.report")
    [ "$report" = "new file seen"$'\n'"exit code $default" ] ||
      fail "$what: [$report], expected the new file seen and exit code $default"
    listed=$(cd "$dir" && ls -A | LC_ALL=C sort | tr '\n' ' ')
    [ "$listed" = "a.txt cv.html old.wbmp " ] || fail "$what: the folder holds [$listed]"
    cmp -s "$dir/$name" "$work/older" || fail "$what: $name is not the old file"
    count=$((count + 1))
  done
done

finish "all console event checks passed ($count runs, exit code $default)"
