#!/usr/bin/env bash
# The build without its hundreds of lines: one progress line (redrawn in
# place on a terminal), and on a failure the whole output, errors in full.
# VERBOSE=1 shows everything as it comes.
#   quiet-build.sh BUILD_DIR JOBS
set -uo pipefail
dir=$1
jobs=$2
if [ -n "${VERBOSE:-}" ]; then
    exec cmake --build "$dir" -j"$jobs"
fi
log=$dir/build.log
mkdir -p "$dir"
tty=0
[ -t 1 ] && tty=1
[ $tty = 1 ] || echo "kelva: building in $dir (VERBOSE=1 shows it all)"
cmake --build "$dir" -j"$jobs" 2>&1 | tee "$log" | while IFS= read -r line; do
    case $line in
        \[*%\]*)
            if [ $tty = 1 ]; then
                pct=${line%%]*}
                pct=${pct#[}
                printf '\r\033[Kkelva: building in %s: %s' "$dir" "${pct// /}"
            fi
            ;;
    esac
done
status=${PIPESTATUS[0]}
[ $tty = 1 ] && printf '\r\033[K'
if [ "$status" != 0 ]; then
    cat "$log" >&2
    echo "kelva: the build failed (its output is in $log)" >&2
    exit "$status"
fi
[ $tty = 1 ] && echo "kelva: built in $dir"
exit 0
