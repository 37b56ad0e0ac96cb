#!/usr/bin/env bash
# The page's loading time on a slow phone line (bench/web_load.js): the built
# site served as make serve-web serves it, RUNS fresh loads in chromium at
# 1.6 Mbit/s and 150 ms latency, the median time to the first frame.
#   scripts/bench-web-load.sh SITE_DIR [RUNS]
# With KELVA_SERVER=python the site is served by python3 -m http.server
# instead (no compression), for comparison.
set -euo pipefail
site=${1:?usage: scripts/bench-web-load.sh SITE_DIR [RUNS]}
runs=${2:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
if [ "${KELVA_SERVER:-sirv}" = python ]; then
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site" >/dev/null 2>&1 &
else
  bash "$here/scripts/serve-web.sh" "$site" "$port" --quiet &
fi
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  python3 -c "import urllib.request, sys; urllib.request.urlopen(sys.argv[1], timeout=1)" "http://127.0.0.1:$port/" 2>/dev/null && break
  sleep 0.1
done
NODE_PATH="$here/tests/web/node_modules" node "$here/bench/web_load.js" "http://127.0.0.1:$port/" "$runs"
