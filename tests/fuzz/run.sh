#!/usr/bin/env bash
# Runs every fuzz target, side by side, for SECONDS each (default 60), starting from its seed
# corpus. Exits 1 on any finding; the inputs that broke a target are copied to fuzz-findings/.
# Build the targets first: cmake --workflow --preset fuzz
set -uo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
build=${RASTERQUILL_FUZZ_BUILD:-$here/../../build-fuzz/tests/fuzz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

targets=(wbmp_read load_split split convert wbmptotext wbmp_memory_read pbm_read xbm_read bmp_read)
declare -A pids
for target in "${targets[@]}"; do
  mkdir -p "$work/$target" "$work/findings-$target"
  options=(-max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 -print_final_stats=1
           -artifact_prefix="$work/findings-$target/")
  # The conversions print their error messages on standard error for every input they refuse;
  # libFuzzer keeps its own and the sanitizers' reports when it closes it.
  [ "$target" = convert ] || [ "$target" = wbmptotext ] && options+=(-close_fd_mask=2)
  # New inputs go to the first folder, a scratch one; the seeds are only read.
  "$build/${target}_fuzz" "${options[@]}" "$work/$target" "$here/corpus/$target" \
    > "$work/$target.log" 2>&1 &
  pids[$target]=$!
done
declare -A statuses
for target in "${targets[@]}"; do
  statuses[$target]=0
  wait "${pids[$target]}" || statuses[$target]=$?
done

status=0
for target in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$')
  rss=$(grep -o 'stat::peak_rss_mb: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$')
  findings=$(find "$work/findings-$target" -type f | wc -l)
  printf '%-16s %10s runs in %ss, %s MB peak, %s findings, exit %s\n' "$target" "${runs:-?}" \
    "$seconds" "${rss:-?}" "$findings" "${statuses[$target]}"
  # A target that did not run, or stopped for any reason, fails the run as a finding does.
  if [ "$findings" != 0 ] || [ -z "$runs" ] || [ "${statuses[$target]}" != 0 ]; then
    status=1
    tail -40 "$work/$target.log"
    mkdir -p fuzz-findings/"$target"
    cp "$work/findings-$target"/* fuzz-findings/"$target"/ 2>/dev/null
    for f in "$work/findings-$target"/*; do [ -f "$f" ] && od -An -tx1 "$f" | head -5; done
  fi
done
exit $status
