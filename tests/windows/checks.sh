# checks.sh: what the scripts that run the Windows programs under wine share, sourced by each.
# A failed check is counted and the script goes on, so that one run shows every difference;
# finish then ends the script, failing when any check failed.

failures=0

# fail WHAT: counts a failed check and says what it was.
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# same ACTUAL EXPECTED WHAT: the two files hold the same bytes; shows both around a difference.
same() {
  if ! cmp -s "$1" "$2"; then
    fail "$3: $1 differs from $2"
    cmp "$1" "$2" >&2
    echo "  actual:" >&2
    od -c "$1" | head -8 >&2
    echo "  expected:" >&2
    od -c "$2" | head -8 >&2
  fi
}

# crlf TEXT FILE: writes TEXT to FILE with each LF as CR LF, as a Windows text stream does.
crlf() {
  printf '%s' "$1" | sed 's/$/\r/' > "$2"
}

# finish SUMMARY: exits 1 after any failed check, else prints SUMMARY.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1"
}
