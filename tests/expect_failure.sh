#!/usr/bin/env bash
# Runs a check that must fail: passes only when the command exits non-zero and its output matches
# the pattern, so that a check failing for some other reason does not count.
#   tests/expect_failure.sh PATTERN COMMAND [ARGUMENTS...]
set -uo pipefail
pattern=$1
shift
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" = 0 ]; then
  echo "expect_failure: the check passed, but it had to fail: $*" >&2
  exit 1
fi
if ! grep -qE -- "$pattern" <<< "$output"; then
  echo "expect_failure: the check failed (status $status) without saying: $pattern" >&2
  exit 1
fi
echo "expect_failure: failed as it must (status $status)"
