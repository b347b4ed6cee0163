#!/usr/bin/env bash
# Puts zlib's static library and headers for the aarch64 and s390x cross builds into their
# compilers' folders, from Debian's zlib1g-dev of each architecture, downloaded and unpacked
# rather than installed (see docs/formats.md). Needs root, and the arm64 and s390x architectures
# in dpkg with their package lists up to date.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt downloads as its own user into the current folder
cd "$work"
apt-get download zlib1g-dev:arm64 zlib1g-dev:s390x
for pair in arm64:aarch64-linux-gnu s390x:s390x-linux-gnu; do
  arch=${pair%%:*} triplet=${pair#*:}
  dpkg-deb -x zlib1g-dev_*_"$arch".deb "$arch"
  install -d "/usr/$triplet/lib" "/usr/$triplet/include"
  install -m 644 "$arch/usr/lib/$triplet/libz.a" "/usr/$triplet/lib/"
  install -m 644 "$arch"/usr/include/zlib.h "$arch"/usr/include/zconf.h "/usr/$triplet/include/"
done
