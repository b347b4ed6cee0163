#!/bin/sh
# The differential check for CTest: differential.mjs against the native programs of PROGRAMS.
# Where they are not built (the default preset builds them), it says so and is skipped, unless
# RASTERQUILL_REQUIRE_TOOLS is set (CI sets it), where it fails.
#   differential.sh NODE PROGRAMS
node=$1
programs=$2
for program in rasterQuill wbmptotext; do
  if [ ! -x "$programs/$program" ]; then
    if [ -n "${RASTERQUILL_REQUIRE_TOOLS+set}" ]; then
      echo "missing: $programs/$program (the default preset builds it)" >&2
      exit 1
    fi
    echo "skipped: missing $programs/$program (the default preset builds it)"
    exit 0
  fi
done
exec "$node" "$(dirname "$0")/differential.mjs" "$programs"
