#!/usr/bin/env bash
# The pace figures, passes a second: the desktop's pacing at 50 to 240 Hz
# (kelva-bench: on a fake clock, then sleeping on the real one; with vsync as
# the GPU path presents, without as the CPU path does; and with one 300 ms
# stall), the desktop program itself under Xvfb on both paths (its window
# grabbed over 6 s, desktop_pace_data_test), then the page in Debian's
# chromium at its own 60 Hz and with animation frames at 50 and 144 Hz (10 s
# each).
#   scripts/bench-pace.sh BUILD_DIR SITE_DIR
set -euo pipefail
build=${1:?usage: bench-pace.sh BUILD_DIR SITE_DIR}
site=${2:?usage: bench-pace.sh BUILD_DIR SITE_DIR}
here=$(cd "$(dirname "$0")" && pwd)
"$build/bin/kelva-bench" --benchmark_filter=BM_Pace
echo "desktop program (desktop_pace_data_test):"
[ -f "$build/test-data/kelva.mod" ] || "$build/bin/kelva-forge" --out "$build/test-data" >/dev/null
(cd "$build" && bin/desktop_pace_data_test) | grep '^pace:'
echo "chromium (browser_pace_test, 10 s of frames at each rate):"
KELVA_PACE_SECONDS=10 node "$here/../tests/web/browser_pace_test.js" "$site" "$build/bin" \
  "$build/test-tmp/bench-pace" | grep '^pace:'
