#!/usr/bin/env bash
# What showing the frames costs the page in Debian's headless chromium
# without a GPU: the main thread's busy share and the passes per second at
# 1280x800 (ratio 1), 1920x1080 (ratio 2) and 2560x1440 (ratio 1), each the
# median of ROUNDS runs of SECONDS, for the page's own choice of drawing and
# for each one named with VIEWS (e.g. VIEWS="2d webgl").
#   scripts/bench-web-present.sh [SITE_DIR [SECONDS [ROUNDS]]]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
site=${1:-build-web/site}
[ -f "$site/index.html" ] || { echo "bench-web-present: no site in $site (make web)" >&2; exit 1; }
[ -d "$here/../tests/web/node_modules/puppeteer-core" ] ||
    { echo "bench-web-present: puppeteer-core is missing (make web-test-deps)" >&2; exit 1; }
# shellcheck disable=SC2086
exec node "$here/bench-web-present.js" "$site" "${2:-5}" "${3:-3}" "" ${VIEWS:-}
