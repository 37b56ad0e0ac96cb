#!/usr/bin/env bash
# Two or more kelva-render builds timed against each other on one data set:
# their --bench runs alternate ROUNDS times, so every build meets the same
# moments of a noisy machine. Prints each run's line, then per build the
# median over the rounds of each level's us/frame and of its ratio to the
# floor of the same run.
#   scripts/bench-compare.sh DATA_DIR ROUNDS KELVA_RENDER...
set -euo pipefail
usage="usage: bench-compare.sh DATA_DIR ROUNDS KELVA_RENDER [KELVA_RENDER...]"
if [ "${1:-}" = --help ] || [ $# -lt 3 ]; then
  echo "$usage"
  [ "${1:-}" = --help ] && exit 0 || exit 2
fi
data=$1 rounds=$2
shift 2
case $rounds in '' | *[!0-9]* | 0) echo "bench-compare: ROUNDS must be a whole number above 0, not '$rounds'" >&2; exit 2 ;; esac
[ -d "$data" ] || { echo "bench-compare: $data: no such data directory" >&2; exit 2; }
for bin in "$@"; do
  [ -x "$bin" ] || { echo "bench-compare: $bin: not an executable" >&2; exit 2; }
done
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT
for round in $(seq "$rounds"); do
  echo "bench-compare: round $round of $rounds" >&2
  for bin in "$@"; do
    echo "$bin $("$bin" --bench --data "$data" | awk '/^level/ {printf "L%s=%s ", $2 + 0, $5} /^floor/ {printf "floor=%s", $2}')" |
      tee -a "$lines"
  done
done
echo
awk '
function median(list, n,    i, j, t) {
  for (i = 2; i <= n; ++i) for (j = i; j > 1 && list[j - 1] > list[j]; --j) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
  return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
}
{
  bin = $1; if (!(bin in runs)) order[++builds] = bin; n = ++runs[bin]
  for (f = 2; f <= NF; ++f) { split($f, kv, "="); value[bin, kv[1], n] = kv[2] }
}
END {
  for (b = 1; b <= builds; ++b) {
    bin = order[b]; n = runs[bin]; line = bin
    for (k = 0; k <= 16; k += 8) {
      for (i = 1; i <= n; ++i) { us[i] = value[bin, "L" k, i]; ratio[i] = us[i] / value[bin, "floor", i] }
      line = line sprintf("  level %d: %.1f us, %.1fx", k, median(us, n), median(ratio, n))
    }
    for (i = 1; i <= n; ++i) fl[i] = value[bin, "floor", i]
    print line sprintf("  floor %.2f us", median(fl, n))
  }
}' "$lines"
