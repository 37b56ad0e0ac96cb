#!/usr/bin/env bash
# Prints the size of the static site in DIR, whole and gzipped file by file
# (the build's own .gz and .br copies left out), and fails when it is over the
# budget (1.5 MB, 800 KB gzipped). The importer in DIR/import, which the page
# loads only when it is given a file to import, is counted apart and has no
# budget.
#   scripts/site-size.sh DIR
set -euo pipefail
dir=${1:?usage: scripts/site-size.sh DIR}
# Bytes and gzipped bytes of the files find lists from its arguments.
measure() {
  local raw=0 packed=0 f
  while IFS= read -r -d '' f; do
    raw=$((raw + $(stat -c %s "$f")))
    packed=$((packed + $(gzip -9 -c "$f" | wc -c)))
  done < <(find "$@" -type f ! -name '*.gz' ! -name '*.br' -print0)
  echo "$raw $packed"
}
read -r raw packed < <(measure "$dir" -path "$dir/import" -prune -o)
echo "kelva: site $dir: $raw bytes, $packed bytes gzipped"
if [ -d "$dir/import" ]; then
  read -r import_raw import_packed < <(measure "$dir/import")
  echo "kelva: importer $dir/import (loaded on demand): $import_raw bytes, $import_packed bytes gzipped"
fi
if [ "$raw" -gt 1500000 ] || [ "$packed" -gt 800000 ]; then
  echo "kelva: the site is over its budget of 1500000 bytes, 800000 gzipped" >&2
  exit 1
fi
