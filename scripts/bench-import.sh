#!/usr/bin/env bash
# How long an import takes: kelva-forge's native run against the page's
# importer (SITE/import/kelva-import.wasm, the same code) under node, each
# ROUNDS times on a fresh copy of SITE/data, with the median of each and
# whether both wrote the same files. The native time is the whole process,
# the importer's the import alone (its module loaded and the files in place).
#   scripts/bench-import.sh BIN SITE ROUNDS COMMAND:FILE...
set -euo pipefail
bin=${1:?usage: scripts/bench-import.sh BIN SITE ROUNDS COMMAND:FILE...}
site=${2:?usage}
rounds=${3:?usage}
shift 3
bin=$(cd "$bin" && pwd)
site=$(cd "$site" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
driver="$work/import.js"
cat > "$driver" <<'JS'
// node import.js SITE COMMAND FILE DIR: imports FILE into DIR with the page's importer; prints its seconds.
const fs = require('fs'), path = require('path');
const [site, command, file, dir] = process.argv.slice(2);
const create = require(path.join(site, 'import', 'kelva-import.js'));
create({ wasmBinary: fs.readFileSync(path.join(site, 'import', 'kelva-import.wasm')),
         print: () => {}, printErr: (t) => { if (!t.startsWith('kelva-forge: ') || /: (cannot|not)/.test(t)) console.error(t); } })
  .then((M) => {
    M.FS.mkdir('/work');
    M.FS.mkdir('/work/data');
    for (const n of fs.readdirSync(dir)) M.FS.writeFile(`/work/data/${n}`, fs.readFileSync(path.join(dir, n)));
    M.FS.writeFile(`/work/${path.basename(file)}`, fs.readFileSync(file));
    M.FS.chdir('/work');
    const start = process.hrtime.bigint();
    const status = M.ccall('kelva_import_run', 'number', ['string', 'string', 'string'], [command, 'data', path.basename(file)]);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (status !== 0) process.exit(status);
    for (const n of M.FS.readdir('/work/data')) if (n !== '.' && n !== '..') fs.writeFileSync(path.join(dir, n), M.FS.readFile(`/work/data/${n}`));
    console.log(seconds.toFixed(3));
  });
JS
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for item in "$@"; do
  command=${item%%:*}
  file=$(realpath "${item#*:}")
  native_times=() page_times=()
  for ((i = 0; i < rounds; ++i)); do
    rm -rf "$work/native" "$work/page"
    cp -r "$site/data" "$work/native"
    cp -r "$site/data" "$work/page"
    start=$(date +%s.%N)
    (cd "$(dirname "$file")" && "$bin/kelva-forge" "$command" "$(basename "$file")" --out "$work/native" >/dev/null 2>&1)
    native_times+=("$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')")
    page_times+=("$(node "$driver" "$site" "$command" "$file" "$work/page")")
  done
  same=same
  diff -rq "$work/native" "$work/page" >/dev/null || same=DIFFERENT
  printf '%-8s %-40s native %6.3f s   page importer %6.3f s   (median of %d; files %s)\n' "$command" \
    "$(basename "$file")" "$(printf '%s\n' "${native_times[@]}" | median)" "$(printf '%s\n' "${page_times[@]}" | median)" \
    "$rounds" "$same"
done
