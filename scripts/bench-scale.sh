#!/usr/bin/env bash
# The scaling benchmark: a finely divided sphere (80 x 75: 11,840 triangles)
# brought in through the forge's mesh import, then kelva-render --bench on it
# (levels 0, 8 and 16, the set-up and the floor in one run).
#   scripts/bench-scale.sh BIN_DIR WORK_DIR
# The imported data stays in WORK_DIR/data and is reused while the sphere
# file is unchanged.
set -euo pipefail
bin=${1:?usage: bench-scale.sh BIN_DIR WORK_DIR}
work=${2:?usage: bench-scale.sh BIN_DIR WORK_DIR}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
"$here/sphere-obj.sh" 80 75 > "$work/sphere.obj.new"
if [ -f "$work/data/kelva0.kv3" ] && cmp -s "$work/sphere.obj.new" "$work/sphere.obj"; then
  rm "$work/sphere.obj.new"
else
  # The sphere file is kept only once its data set is complete, so a failed
  # import is never mistaken for a finished one on the next run.
  rm -rf "$work/data" "$work/sphere.obj"
  echo "bench-scale: forging the data and importing the sphere (about 15 s)" >&2
  "$bin/kelva-forge" --out "$work/data" >/dev/null
  "$bin/kelva-forge" mesh "$work/sphere.obj.new" --out "$work/data" --faces 20000 >/dev/null
  mv "$work/sphere.obj.new" "$work/sphere.obj"
fi
echo "object: $(grep -c '^f' "$work/sphere.obj") triangles read, $(head -1 "$work/data/kelva0.kv3" | cut -d' ' -f2) faces imported"
"$bin/kelva-render" --bench --data "$work/data"
