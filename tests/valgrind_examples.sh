#!/usr/bin/env bash
# Runs the program under valgrind (memcheck, full leak check) on every example, on failing
# conversions and on a usage run. Each case states the exit status the program must answer, so a
# program that did not run cannot pass; any memcheck error or leak fails the case. Exits 1 on the
# first failing case. Build first: cmake --workflow --preset default
#   tests/valgrind_examples.sh [PROGRAM]     (default: build/rasterQuill beside this folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
given=${1:-$here/build/rasterQuill}
# Resolved before anything changes the current folder, since the cases run in a fresh one.
if ! program=$(realpath -e -- "$given" 2> /dev/null) || [ ! -f "$program" ] || [ ! -x "$program" ]; then
  echo "valgrind: no such program: $given" >&2
  exit 1
fi
command -v valgrind > /dev/null || { echo "valgrind: not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '\n' > empty-lines.txt

valgrind_status=99  # valgrind's answer for a memcheck error; the program's own are 0, 1 and 2
check() {
  local expected=$1
  shift
  local status=0
  valgrind --quiet --error-exitcode=$valgrind_status --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all "$program" "$@" > /dev/null 2> valgrind.log || status=$?
  if [ "$status" = "$valgrind_status" ] || grep -q '^==[0-9]*==' valgrind.log; then
    echo "valgrind: memcheck errors with arguments: $*" >&2
    cat valgrind.log >&2
    exit 1
  fi
  if [ "$status" != "$expected" ]; then
    echo "valgrind: exit status $status, expected $expected, with arguments: $*" >&2
    cat valgrind.log >&2
    exit 1
  fi
  echo "valgrind: clean, exit $status: $(basename "$program") $*"
}

examples=0
for example in "$here"/examples/*.txt; do
  check 0 "$example" out.wbmp
  cmp -s out.wbmp "${example%.txt}.wbmp" || { echo "valgrind: wrong image for $example" >&2; exit 1; }
  examples=$((examples + 1))
done
[ "$examples" -gt 0 ] || { echo "valgrind: no examples in $here/examples" >&2; exit 1; }
check 1 empty-lines.txt out.wbmp
check 1 missing.txt out.wbmp
check 1 "$here/examples/house.txt" no-such-folder/out.wbmp
check 2
