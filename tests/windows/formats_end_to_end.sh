#!/usr/bin/env bash
# formats_end_to_end.sh RUNNER RASTERQUILL WBMPTOTEXT HOST_PROGRAM EXAMPLES WORK
# The formats of the Windows programs under RUNNER (wine): rasterQuill writes every format its
# usage text lists with the bytes the Linux build (HOST_PROGRAM) writes (PNG: the same pixels,
# as pngtopam sees them), also with the options; a wrong option is the usage text and a format's
# limit its message, both with CR LF; wbmptotext draws every format it reads as it draws the
# WBMP of the same drawing, and refuses one it does not read. Every run's status is checked, so
# a program that did not run fails.
set -u
runner=$1 rasterquill=$2 wbmptotext=$3 host=$4 examples=$5 work=$6

. "$(dirname "$0")/checks.sh"

# run WHICH ARGS...: runs the Windows rasterQuill (win) or wbmptotext (text) in $work, or the
# Linux rasterQuill (host) in $work/host, a folder of its own for the files it writes; output
# in $work/WHICH.out and .err, status in $status.
run() {
  local which=$1
  shift
  case $which in
    win) (cd "$work" && "$runner" "$rasterquill" "$@") > "$work/win.out" 2> "$work/win.err" ;;
    text) (cd "$work" && "$runner" "$wbmptotext" "$@") > "$work/text.out" 2> "$work/text.err" ;;
    host) (cd "$work/host" && "$host" "$@") > "$work/host.out" 2> "$work/host.err" ;;
  esac
  status=$?
}

# same_as_host WHAT ARGS...: the Windows and the Linux rasterQuill given ARGS, each in its
# folder, answer the same status and text, the Windows one with CR LF.
same_as_host() {
  local what=$1 winStatus
  shift
  run win "$@"
  winStatus=$status
  run host "$@"
  [ "$winStatus" = "$status" ] || fail "$what: exit status $winStatus, the Linux one $status"
  sed 's/$/\r/' "$work/host.out" > "$work/host.out.crlf"
  sed 's/$/\r/' "$work/host.err" > "$work/host.err.crlf"
  same "$work/win.out" "$work/host.out.crlf" "$what: standard output"
  same "$work/win.err" "$work/host.err.crlf" "$what: standard error"
}

rm -rf "${work:?}"
mkdir -p "$work/host"
: > "$work/empty"
cp "$examples/house.txt" "$work/"
cp "$examples/house.txt" "$work/host/"

# The formats, as the usage text lists them: a line of six spaces and a name under --format.
run host --help
formats=$(sed -n '/--format FORMAT /,/--layout/s/^      \([a-z0-9]*\) .*/\1/p' "$work/host.out")
[ "$(echo "$formats" | wc -w)" -ge 7 ] || fail "the usage text lists [$formats]"

for format in $formats; do
  for options in "--format $format" "--format $format --name logo" \
                 "--format $format --layout vertical"; do
    # Only c takes both, xbm the name alone: the others are usage errors, as on Linux.
    rm -f "$work/house.$format" "$work/host/house.$format"
    # shellcheck disable=SC2086 # the words are the options
    same_as_host "[$options]" $options house.txt "house.$format"
    if [ ! -e "$work/host/house.$format" ]; then
      [ ! -e "$work/house.$format" ] || fail "[$options]: an image, where the Linux program made none"
      continue
    fi
    if [ "$format" = png ]; then
      { pngtopam "$work/house.png" > "$work/win.pam" &&
        pngtopam "$work/host/house.png" > "$work/host.pam"; } ||
        fail "[$options]: pngtopam did not read the image"
      same "$work/win.pam" "$work/host.pam" "[$options]: the pixels"
    else
      same "$work/house.$format" "$work/host/house.$format" "[$options]: the image"
    fi
  done
done

# Wrong options convert nothing.
for args in "--format gif house.txt out" "--format house.txt out" \
            "--format xbm --name 9lives house.txt out" "--layout vertical house.txt out"; do
  # shellcheck disable=SC2086
  same_as_host "usage with [$args]" $args
  [ "$status" = 2 ] || fail "usage with [$args]: exit status $status"
  [ ! -e "$work/out" ] && [ ! -e "$work/host/out" ] || fail "usage with [$args]: an image was written"
done

# A format's limit: its message, and the old file as it was.
head -c 524281 /dev/zero | tr '\0' '#' > "$work/wide.txt"
cp "$work/wide.txt" "$work/host/"
printf 'old' > "$work/wide.bin"
same_as_host "a row too wide for ESC/POS" --format escpos wide.txt wide.bin
[ "$status" = 1 ] || fail "a row too wide for ESC/POS: exit status $status"
[ "$(cat "$work/wide.bin")" = old ] || fail "a row too wide for ESC/POS: the old file changed"

# wbmptotext: each format it reads gives the drawing and the preview of the WBMP.
run win house.txt house.wbmp
[ "$status" = 0 ] || fail "house.wbmp: exit status $status"
run text house.wbmp house-wbmp.txt
[ "$status" = 0 ] || fail "wbmptotext house.wbmp: exit status $status"
run text --preview house.wbmp
cp "$work/text.out" "$work/preview-wbmp"
for format in pbm xbm bmp; do
  run win --format "$format" house.txt "house.$format"
  [ "$status" = 0 ] || fail "house.$format: exit status $status"
  run text "house.$format" "house-$format.txt"
  [ "$status" = 0 ] || fail "wbmptotext house.$format: exit status $status"
  same "$work/text.err" "$work/empty" "wbmptotext house.$format: standard error"
  same "$work/house-$format.txt" "$work/house-wbmp.txt" "wbmptotext house.$format: the drawing"
  run text --preview "house.$format"
  [ "$status" = 0 ] || fail "wbmptotext --preview house.$format: exit status $status"
  same "$work/text.out" "$work/preview-wbmp" "wbmptotext --preview house.$format"
done
[ "$(grep -c $'\r$' "$work/house-xbm.txt")" -gt 0 ] || fail "the drawing has no CR LF line ends"

# A format it does not read: one message, no drawing.
run win --format png house.txt house.png
run text house.png house-png.txt
[ "$status" = 1 ] || fail "wbmptotext house.png: exit status $status"
crlf $'*** wbmptotext ERROR ""house.png" is png, a format wbmptotext does not read: it reads wbmp, pbm, xbm, bmp"\n' "$work/expected.err"
same "$work/text.err" "$work/expected.err" "wbmptotext house.png: standard error"
[ ! -e "$work/house-png.txt" ] || fail "wbmptotext house.png: a drawing was written"

finish "all format checks passed ($(echo "$formats" | wc -w) formats)"
