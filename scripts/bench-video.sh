#!/usr/bin/env bash
# Times kelva-render's clips: 60 s of demo (4200 frames through the metal, glass
# and blur looks, tilting) as 1280x960 MP4 and WebM, and as the default GIF.
#   scripts/bench-video.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
render="$build/bin/kelva-render"
data="$build/data"
out=$(mktemp -d "${TMPDIR:-/tmp}/kelva-bench-video.XXXXXX")
trap 'rm -rf "$out"' EXIT
keys="right@700-708,up@1000-1300,right@1600-1608,down@2400-2700,left@3200-3216"

echo "kelva-render: $seconds s of demo at 70 frames/s on $(nproc) cores"
for file in clip.mp4 clip.webm clip.gif; do
  start=$(date +%s.%N)
  if ! "$render" --data "$data" --keys "$keys" --seconds "$seconds" \
    $([ "$file" = clip.gif ] && echo --gif || echo --video) "$out/$file" >"$out/log" 2>&1; then
    echo "bench-video: kelva-render failed on $file:" >&2
    cat "$out/log" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  size=$(stat -c %s "$out/$file")
  awk -v f="$file" -v s="$seconds" -v a="$start" -v b="$end" -v n="$size" 'BEGIN {
    t = b - a; printf "%-10s %6.1f s  %4.1fx real time  %6.1f MB\n", f, t, s / t, n / 1e6 }'
done
