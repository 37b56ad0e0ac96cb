#!/usr/bin/env bash
# What showing the frames costs on the desktop: kelva's whole process (all
# threads, user and system) as a share of one core, paced, under a private
# Xvfb with openbox, for the 960x720 window (on a 1280x1024 screen) and
# fullscreen at 1280x1024, 1920x1080 and 3840x2160, at levels 0, 8 and 16.
# Each figure is the median of ROUNDS runs (default 3).
#   scripts/bench-desktop.sh [BINARY [DATA_DIR [SECONDS]]]
# Environment:
#   COMPARE=OTHER_BINARY  also measure another build, its runs alternated
#                         with BINARY's, side by side
#   ROUNDS=N              runs per figure
#   CPUS=LIST             pin kelva to these processors (taskset -c), e.g. 10-11;
#                         Xvfb and openbox go to XCPUS when given
#   PATHS=1               afterwards, the 960x720 window once per SDL renderer
#                         (SDL_RENDER_DRIVER), beside the default choice
# Level 8 is reached by holding Right for eight frames' time, so it may be a
# level or two off; levels 1 to 15 draw alike. Music goes to SDL's dummy
# driver, so its mixing counts too. Xvfb's own share is printed apart.
set -euo pipefail

binary=$(realpath "${1:-build/bin/kelva}")
data=$(realpath "${2:-build/data}")
seconds=${3:-4}
rounds=${ROUNDS:-3}
compare=${COMPARE:+$(realpath "$COMPARE")}
[ -x "$binary" ] || { echo "bench-desktop: $binary is not an executable" >&2; exit 1; }
[ -z "$compare" ] || [ -x "$compare" ] || { echo "bench-desktop: $compare is not an executable" >&2; exit 1; }
[ -f "$data/kelvap.kv3" ] || { echo "bench-desktop: no data files in $data (make data)" >&2; exit 1; }
for tool in Xvfb openbox wmctrl xdotool; do
    command -v "$tool" >/dev/null || { echo "bench-desktop: $tool is missing (make deps-test)" >&2; exit 1; }
done


ticks=$(getconf CLK_TCK)
# utime + stime of the process, all its threads included (fields 14 and 15).
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null; }

xvfb="" wm="" display=""
stop_screen() {
    [ -n "$wm" ] && { kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null || true; }
    [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; }
    xvfb="" wm=""
}
trap stop_screen EXIT

# A private X server with a screen of $1 (WxH) and openbox on it.
start_screen() {
    stop_screen
    local fd
    exec {fd}<> <(:)
    ${XCPUS:+taskset -c "$XCPUS"} Xvfb -displayfd "$fd" -nolisten tcp -noreset -screen 0 "${1}x24" >/dev/null 2>&1 &
    xvfb=$!
    local number
    read -r -t 20 -u "$fd" number || { echo "bench-desktop: Xvfb did not start" >&2; exit 1; }
    exec {fd}<&-
    display=":$number"
    DISPLAY="$display" ${XCPUS:+taskset -c "$XCPUS"} openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 50); do
        DISPLAY="$display" wmctrl -m 2>/dev/null | grep -q Openbox && break
        sleep 0.1
    done
}

# One run: prints "CPU XSERVER WxH" for binary $1, fullscreen when $2 is
# "full", at level $3 (0, 8 or 16).
run_once() {
    local bin=$1 mode=$2 level=$3
    (cd "$data" && exec env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u SDL_RENDER_DRIVER \
        DISPLAY="$display" SDL_AUDIODRIVER=dummy ${EXTRA_ENV:-} ${CPUS:+taskset -c "$CPUS"} "$bin" \
        >>"${KELVA_LOG:-/dev/null}" 2>&1) &
    local pid=$!
    local window=""
    for _ in $(seq 100); do
        window=$(DISPLAY="$display" xdotool search --onlyvisible --name '^kelva$' 2>/dev/null | head -1) || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        echo "- - none"
        kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
        return
    fi
    sleep 0.5
    DISPLAY="$display" xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    [ "$mode" = full ] && DISPLAY="$display" xdotool key --clearmodifiers alt+Return
    case $level in
        16) DISPLAY="$display" xdotool keydown Right; sleep 0.5; DISPLAY="$display" xdotool keyup Right ;;
        8) DISPLAY="$display" xdotool keydown Right; sleep 0.114; DISPLAY="$display" xdotool keyup Right ;;
    esac
    sleep 1  # past start-up and the switch to fullscreen
    local size
    size=$(DISPLAY="$display" xdotool getwindowgeometry "$window" 2>/dev/null |
        awk '/Geometry/ { print $2 }') || true
    local t0 c0 x0 t1 c1 x1
    t0=$(date +%s%N); c0=$(cpu_ticks "$pid"); x0=$(cpu_ticks "$xvfb")
    sleep "$seconds"
    t1=$(date +%s%N); c1=$(cpu_ticks "$pid"); x1=$(cpu_ticks "$xvfb")
    kill "$pid" 2>/dev/null || true  # SDL makes a quit of it
    wait "$pid" 2>/dev/null || true
    if [ -z "$c0" ] || [ -z "$c1" ]; then
        echo "- - ended-early"
        return
    fi
    awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) -v hz="$ticks" -v s="${size:-?}" \
        'BEGIN { printf "%.1f %.1f %s\n", 100 * c / hz / (t / 1e9), 100 * x / hz / (t / 1e9), s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }

binaries=("$binary")
[ -n "$compare" ] && binaries+=("$compare")
names=(A B)
header=$(printf '%-22s %5s' "shown" "level")
for i in "${!binaries[@]}"; do
    echo "${names[$i]}: ${binaries[$i]}"
    header+=$(printf ' %9s %9s' "CPU ${names[$i]}" "X ${names[$i]}")
done
echo "$header"

for setup in "window 1280x1024" "full 1280x1024" "full 1920x1080" "full 3840x2160"; do
    read -r mode screen <<<"$setup"
    start_screen "$screen"
    for level in 0 8 16; do
        declare -A cpu=() xs=()
        size=""
        for round in $(seq "$rounds"); do
            for b in "${binaries[@]}"; do
                read -r c x s < <(run_once "$b" "$mode" "$level")
                cpu[$b]+="$c "
                xs[$b]+="$x "
                size=$s
            done
        done
        label=$([ "$mode" = full ] && echo "fullscreen $size" || echo "window $size")
        line=$(printf '%-22s %5s' "$label" "$level")
        for b in "${binaries[@]}"; do
            line+=$(printf ' %8s%% %8s%%' "$(tr ' ' '\n' <<<"${cpu[$b]}" | grep -v '^-\?$' | median)" \
                "$(tr ' ' '\n' <<<"${xs[$b]}" | grep -v '^-\?$' | median)")
        done
        echo "$line"
        unset cpu xs
    done
done

if [ "${PATHS:-0}" = 1 ]; then
    start_screen 1280x1024
    echo
    printf '%-34s %8s %9s\n' "window 960x720, level 0, path" "CPU" "X server"
    for driver in "" opengl opengles2 software; do
        read -r c x _ < <(EXTRA_ENV=${driver:+SDL_RENDER_DRIVER=$driver} run_once "$binary" window 0)
        label=${driver:+SDL_RENDER_DRIVER=$driver}
        printf '%-34s %7s%% %8s%%\n' "${label:-default}" "$c" "$x"
    done
fi
echo "(CPU: share of one core over ${seconds} s, the whole kelva process, median of ${rounds};"
echo " X server: Xvfb's own share meanwhile, not counted in CPU)"
