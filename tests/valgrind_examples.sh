#!/usr/bin/env bash
# Runs the program under valgrind (memcheck, full leak check) on every example, on a failing
# conversion and on a usage run; exits 1 on any error or leak. Build first:
# cmake --workflow --preset default
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$here/build/rasterQuill}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '\n' > empty-lines.txt

check() {
  valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all "$program" "$@" > /dev/null 2> valgrind.log || status=$?
  # The program's own exit statuses are 0, 1 and 2; 99 is valgrind's.
  if [ "${status:-0}" = 99 ] || grep -q '==[0-9]*==' valgrind.log; then
    echo "valgrind: errors with arguments: $*"
    cat valgrind.log
    exit 1
  fi
  status=0
  echo "valgrind: clean: rasterQuill $*"
}

for example in "$here"/examples/*.txt; do
  check "$example" out.wbmp
done
check empty-lines.txt out.wbmp
check missing.txt out.wbmp
check
