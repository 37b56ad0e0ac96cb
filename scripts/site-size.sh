#!/usr/bin/env bash
# Prints the size of the static site in DIR, whole and gzipped file by file
# (the build's own .gz and .br copies left out), and fails when it is over the
# budget (1.5 MB, 800 KB gzipped).
#   scripts/site-size.sh DIR
set -euo pipefail
dir=${1:?usage: scripts/site-size.sh DIR}
raw=0
packed=0
while IFS= read -r -d '' f; do
  raw=$((raw + $(stat -c %s "$f")))
  packed=$((packed + $(gzip -9 -c "$f" | wc -c)))
done < <(find "$dir" -type f ! -name '*.gz' ! -name '*.br' -print0)
echo "kelva: site $dir: $raw bytes, $packed bytes gzipped"
if [ "$raw" -gt 1500000 ] || [ "$packed" -gt 800000 ]; then
  echo "kelva: the site is over its budget of 1500000 bytes, 800000 gzipped" >&2
  exit 1
fi
