#!/usr/bin/env bash
# Installs what building rasterQuill, running its whole test suite and making its Debian packages
# need, on Debian 12: first the package lists, which a fresh system lacks, then the packages.
# Runs apt-get directly as root and through sudo otherwise. Waits up to lock_wait seconds for a
# package manager that holds the lock. .ci/run installs these through this script too, then what
# only CI needs.
#
#   scripts/setup-debian.sh             install
#   scripts/setup-debian.sh --dry-run   print the commands it would run, one a line; run none
set -euo pipefail

# One line, which the script's test reads.
packages=(cmake g++ libgtest-dev zlib1g-dev netpbm imagemagick tidy groff-base valgrind pkgconf dpkg-dev file acl attr time strace libx11-dev python3-pil python3-pyqt5 pngcheck)
lock_wait=600  # seconds
lock_poll=1    # seconds between two tries of apt-get update, whose lock apt cannot wait for

dry_run=0
case "${1-}" in
  --dry-run) dry_run=1 ;;
  "") ;;
  *) echo "usage: $0 [--dry-run]" >&2; exit 2 ;;
esac

as_root=()
[ "$(id -u)" = 0 ] || as_root=(sudo)
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$lock_wait")

run() {
  if [ "$dry_run" = 1 ]; then echo "$*"; else "$@"; fi
}

# apt-get install waits for the package lock itself (DPkg::Lock::Timeout); apt-get update does
# not wait for the lock of the lists, so it is tried again while another one holds that.
update() {
  [ "$dry_run" = 1 ] && { run "${apt[@]}" update; return; }
  local errors status deadline=$((SECONDS + lock_wait))
  errors=$(mktemp)
  while :; do
    status=0
    "${apt[@]}" update 2> "$errors" || status=$?
    cat "$errors" >&2
    if [ "$status" = 0 ] || ! grep -q "Could not get lock" "$errors" ||
       [ "$SECONDS" -ge "$deadline" ]; then
      break
    fi
    sleep "$lock_poll"
  done
  rm -f "$errors"
  return "$status"
}

update
run "${apt[@]}" install -y "${packages[@]}"
