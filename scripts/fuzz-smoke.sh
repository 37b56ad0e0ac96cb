#!/usr/bin/env bash
# Runs every fuzz target in DIR for SECONDS from its committed seed corpus.
# Usage: scripts/fuzz-smoke.sh DIR SECONDS
set -euo pipefail
dir=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
found=0
for target in "$dir"/fuzz_*; do
  [ -x "$target" ] || continue
  found=1
  name=$(basename "$target")
  what=${name#fuzz_}
  corpus="$root/fuzz/corpus/$what"
  work=$(mktemp -d)
  if [ -d "$corpus" ]; then
    cp -r "$corpus"/. "$work"/
  else
    echo "fuzz: $name has no seed corpus in fuzz/corpus/$what; starting empty"
  fi
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="$work/" "$work" >"$work.log" 2>&1; then
    tail -n 40 "$work.log"
    echo "fuzz: $name found a problem; reproducers in $work"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work.log")
  echo "fuzz: $name: ${runs:-?} executions, no finding"
  rm -rf "$work" "$work.log"
done
[ $found = 1 ] || echo "fuzz: no targets in $dir"
