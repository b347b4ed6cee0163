#!/usr/bin/env bash
# Renders an example drawing as the README shows it: converted by our program, then scaled up
# by ImageMagick so that each pixel is a visible block, as a PNG.
# Usage: examples/render.sh [drawing.txt [scale]]   (build first: cmake --workflow --preset default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
drawing=$(realpath "${1:-$here/rasterquill.txt}")
scale=${2:-800}
program=${RASTERQUILL:-$here/../build/rasterQuill}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # the program leaves cv.html where it runs
"$program" "$drawing" image.wbmp > /dev/null
# A white border, so the drawing's edge shows on any page background; -strip keeps the PNG
# free of time stamps, so that rendering again gives the same file.
convert wbmp:image.wbmp -scale "$scale%" -bordercolor white -border 16 -strip \
  "${drawing%.txt}.png"
echo "${drawing%.txt}.png"
