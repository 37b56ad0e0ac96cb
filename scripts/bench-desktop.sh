#!/usr/bin/env bash
# What the desktop window costs: starts kelva in a private Xvfb (1280x1024, so
# the window is 960x720) once per presentation path and prints the whole
# process's CPU share (all threads, user and system) over a few seconds.
#   scripts/bench-desktop.sh [BINARY [DATA_DIR [SECONDS]]]
# The paths: the default choice (on a machine without a GPU, the CPU path),
# and each SDL renderer named with SDL_RENDER_DRIVER (the program keeps a
# named renderer even on a software rasteriser, except SDL's software one,
# which it replaces by the CPU path). Music goes to SDL's dummy driver, so its
# mixing counts too.
set -euo pipefail

binary=$(realpath "${1:-build/bin/kelva}")
data=$(realpath "${2:-build/data}")
seconds=${3:-5}
[ -x "$binary" ] || { echo "bench-desktop: $binary is not an executable" >&2; exit 1; }
[ -f "$data/kelvap.kv3" ] || { echo "bench-desktop: no data files in $data (make data)" >&2; exit 1; }

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -nolisten tcp -noreset -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
read -r -t 20 -u "$fd" number || { echo "bench-desktop: Xvfb did not start" >&2; exit 1; }
display=":$number"

ticks=$(getconf CLK_TCK)
# utime + stime of the process, all its threads included (fields 14 and 15).
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null; }

printf '%-34s %8s %8s %8s %9s\n' "path" "CPU" "threads" "window" "X server"
measure() {
    local label=$1; shift
    (cd "$data" && exec env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u SDL_RENDER_DRIVER \
        DISPLAY="$display" SDL_AUDIODRIVER=dummy "$@" "$binary" >/dev/null 2>&1) &
    local pid=$!
    local window=""
    for _ in $(seq 100); do
        window=$(DISPLAY="$display" xdotool search --onlyvisible --name '^kelva$' 2>/dev/null | head -1) || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        printf '%-34s %8s\n' "$label" "no window"
        kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
        return
    fi
    sleep 1  # past start-up
    window=$(DISPLAY="$display" xdotool search --onlyvisible --name '^kelva$' 2>/dev/null | head -1) || true
    local size
    size=$(DISPLAY="$display" xdotool getwindowgeometry "$window" 2>/dev/null |
        awk '/Geometry/ { print $2 }') || true
    local t0 c0 t1 c1
    t0=$(date +%s%N); c0=$(cpu_ticks "$pid"); x0=$(cpu_ticks "$xvfb")
    sleep "$seconds"
    t1=$(date +%s%N); c1=$(cpu_ticks "$pid"); x1=$(cpu_ticks "$xvfb")
    if [ -z "$c0" ] || [ -z "$c1" ]; then
        printf '%-34s %8s\n' "$label" "ended early"
        wait "$pid" 2>/dev/null || true
        return
    fi
    local threads
    threads=$(ls "/proc/$pid/task" | wc -l)
    DISPLAY="$display" xdotool key --window "$window" Escape 2>/dev/null || true
    sleep 0.5
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v l="$label" -v c=$((c1 - c0)) -v t=$((t1 - t0)) -v hz="$ticks" -v n="$threads" -v s="$size" \
        -v x=$((x1 - x0)) 'BEGIN { printf "%-34s %7.1f%% %8d %8s %8.1f%%\n", l, 100 * c / hz / (t / 1e9), n, s,
                                   100 * x / hz / (t / 1e9) }'
}

measure "default"
measure "SDL_RENDER_DRIVER=opengl" SDL_RENDER_DRIVER=opengl
measure "SDL_RENDER_DRIVER=opengles2" SDL_RENDER_DRIVER=opengles2
measure "SDL_RENDER_DRIVER=software" SDL_RENDER_DRIVER=software
echo "(CPU: share of one core over ${seconds} s, the whole process; window: its size;"
echo " X server: Xvfb's own share meanwhile, not counted in CPU)"
