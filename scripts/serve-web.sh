#!/usr/bin/env bash
# Serves the built site in DIR on 127.0.0.1:PORT with sirv (platform/web/serve,
# installed by make web-serve-deps): the build's .br and .gz copies for
# browsers that accept them, ETags, and a Cache-Control that has every use
# ask whether the file changed. Extra arguments go to sirv (e.g. --quiet).
#   scripts/serve-web.sh DIR PORT [SIRV_ARGS...]
set -euo pipefail
dir=${1:?usage: scripts/serve-web.sh DIR PORT}
port=${2:?usage: scripts/serve-web.sh DIR PORT}
shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
sirv="$here/platform/web/serve/node_modules/sirv-cli/bin.js"
if [ ! -f "$sirv" ]; then
  echo "kelva: sirv is not installed: make web-serve-deps" >&2
  exit 1
fi
if [ ! -f "$dir/index.html" ]; then
  echo "kelva: $dir: no index.html here: run make web" >&2
  exit 1
fi
# sirv takes HOST and PORT from the environment over its flags.
unset HOST PORT
exec node "$sirv" "$dir" --host 127.0.0.1 --port "$port" --etag --maxage 0 --gzip --brotli "$@"
