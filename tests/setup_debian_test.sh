#!/usr/bin/env bash
# Runs scripts/setup-debian.sh with apt-get, sudo and id replaced by recorders on PATH: as root
# it calls apt-get update, then install, without sudo; as anyone else both through sudo; it
# tries update again while another package manager holds the lists' lock, and stops at once on
# any other failure; --dry-run prints the same commands and runs none.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fakes=$work/bin
mkdir "$fakes"
log=$work/log
failures=0

# The recorders: each call is one line of the log. apt-get update fails once for each line of
# $work/update-failures (its first word: lock or network) before it succeeds.
cat > "$fakes/id" <<'FAKE'
#!/bin/sh
[ "$1" = -u ] && echo "$FAKE_UID"
FAKE
cat > "$fakes/sudo" <<'FAKE'
#!/bin/sh
echo "sudo" >> "$FAKE_LOG"
exec "$@"
FAKE
cat > "$fakes/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $* (DEBIAN_FRONTEND=$DEBIAN_FRONTEND)" >> "$FAKE_LOG"
if [ "$3" = update ] && [ -s "$FAKE_FAILURES" ]; then
  kind=$(head -n 1 "$FAKE_FAILURES")
  sed -i 1d "$FAKE_FAILURES"
  if [ "$kind" = lock ]; then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
  else
    echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease" >&2
  fi
  exit 100
fi
FAKE
chmod +x "$fakes"/*

# check NAME UID FAILURES EXPECTED-STATUS EXPECTED-LOG [ARGS...]
check() {
  local name=$1 uid=$2 update_failures=$3 expected_status=$4 expected=$5
  shift 5
  : > "$log"
  printf '%s' "$update_failures" > "$work/update-failures"
  local status=0
  FAKE_UID=$uid FAKE_LOG=$log FAKE_FAILURES=$work/update-failures PATH="$fakes:$PATH" \
    "$script" "$@" > "$work/out" 2> "$work/err" || status=$?
  local actual
  actual=$(cat "$log")
  if [ "$status" != "$expected_status" ] || [ "$actual" != "$expected" ]; then
    echo "FAILED: $name: status $status (expected $expected_status)"
    diff <(echo "$expected") <(echo "$actual") || true
    sed 's/^/  stderr: /' "$work/err"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

apt="apt-get -o DPkg::Lock::Timeout=600"
# The script's own list (one line, packages=(...)): the install must carry all of it.
packages=$(sed -n 's/^packages=(\(.*\))$/\1/p' "$script")
[ -n "$packages" ] || { echo "FAILED: no packages=(...) line in $script"; exit 1; }
update="$apt update (DEBIAN_FRONTEND=noninteractive)"
install="$apt install -y $packages (DEBIAN_FRONTEND=noninteractive)"

check "as root: update, then install, no sudo" 0 "" 0 "$update
$install"
check "as a user: both through sudo" 1000 "" 0 "sudo
$update
sudo
$install"
check "update tried again while the lists are locked" 0 $'lock\nlock\n' 0 "$update
$update
$update
$install"
check "any other failure of update stops the script" 0 $'network\n' 100 "$update"

# The dry run prints what the real run calls, one command a line, and calls nothing.
for uid in 0 1000; do
  check "dry run as uid $uid calls nothing" "$uid" "" 0 "" --dry-run
  prefix=""
  [ "$uid" = 0 ] || prefix="sudo "
  expected="${prefix}env DEBIAN_FRONTEND=noninteractive $apt update
${prefix}env DEBIAN_FRONTEND=noninteractive $apt install -y $packages"
  if [ "$(cat "$work/out")" != "$expected" ]; then
    echo "FAILED: dry run as uid $uid printed:"
    sed 's/^/  /' "$work/out"
    failures=$((failures + 1))
  fi
done

check "an unknown argument is refused" 0 "" 2 "" --install

[ "$failures" = 0 ]
