#!/usr/bin/env bash
# console_text.sh RUNNER PROGRAM WORK
# Runs PROGRAM (console_text) through RUNNER (wine) on a terminal (script), of which wine makes a
# console, and passes on its status: 0 only when it ran and found the whole message on the
# console. Shows its report either way.
set -u
runner=$1 program=$2 work=$3
rm -rf "${work:?}"
mkdir -p "$work"
report=$(printf 'Z:%s' "$work/report" | tr / '\\')
script -qec "'$runner' '$program' '$report'" /dev/null < /dev/null > "$work/terminal" 2>&1
status=$?
cat "$work/report" 2> /dev/null || echo "console_text made no report"
[ "$status" = 0 ] || { echo "FAIL: console_text answered $status" >&2; exit 1; }
echo "the whole message shows on the console"
