#!/usr/bin/env bash
# The standalone app as a musician starts it, on an X display, with a JACK server running: it
# must come up as the JACK client "Plinkrow" with its four ports, the space bar must play the
# starter groove on its MIDI output sample for sample as the offline renderer plays it, and the
# space bar again must stop it with every note ended.
#
# usage: standalone-app.sh APP RENDERER CYCLE [SERVER]
#   APP       the standalone app (Plinkrow)
#   RENDERER  plinkrow_offline_render
#   CYCLE     the JACK cycle size (256 or 1024)
#   SERVER    jackd (the default) or pipewire: PipeWire's own JACK library, every client
#             started through pw-jack
#
# The run: jackd with the dummy driver at 48 kHz, or PipeWire (with its dummy driver, rate and
# quantum forced to 48 kHz and CYCLE) in a runtime folder of its own; the app with a fresh home
# folder; jack_midi_dump
# on Plinkrow:midi_out; a click on the bar's status text (a window manager would give the new
# window the keyboard; Xvfb has none), space, 3 s of playing, space. xdotool finds the window
# and presses the keys. standalone_app_capture.py places the dump on the roll's timeline and
# check_capture.py compares it with the render, with no tolerance.
#
# An xrun in jackd's log while rolling reruns the whole run once instead of failing. Every wait
# is bounded; a run takes about 10 s. PLINKROW_KEEP_HOST_LOGS=1 keeps the run's folder.

set -euo pipefail

usage() {
    echo "usage: $0 APP RENDERER CYCLE" >&2
    exit 2
}
[[ $# -eq 3 || $# -eq 4 ]] || usage
app=$(realpath "$1")
renderer=$(realpath "$2")
cycle=$3
server_kind=${4:-jackd}
[[ $server_kind == jackd || $server_kind == pipewire ]] || usage
[[ -x $app ]] || { echo "app not found: $app" >&2; exit 2; }
[[ -x $renderer ]] || { echo "renderer not found: $renderer" >&2; exit 2; }
[[ $cycle =~ ^[0-9]+$ ]] || usage
[[ -n ${DISPLAY:-} ]] || { echo "no X display: run under xvfb-run" >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
rate=48000
play_seconds=3
# Where the status text sits in the bar, from the window's left edge and top.
status_x=700
status_y=18

source "$here/jack-scene.sh"
[[ $server_kind == pipewire ]] && jack_tool=(pw-jack)
work=$(mktemp -d "${TMPDIR:-/tmp}/plinkrow-standalone-app-XXXXXX")

cleanup() {
    local status=$?
    stop_processes
    remove_or_keep_work
    exit "$status"
}
trap cleanup EXIT

show_logs() {
    local dir=$1 file
    for file in server.log app.log dump.err; do
        [[ -s $dir/$file ]] || continue
        echo "--- last lines of $file" >&2
        grep -v BadAtom "$dir/$file" | tail -n 15 >&2
    done
}

# The app's window, once it is mapped; fails after `seconds`.
find_window() {
    local seconds=$1 i id
    for ((i = 0; i < seconds * 10; i++)); do
        id=$(xdotool search --onlyvisible --name '^Plinkrow$' 2>/dev/null | head -n 1) || true
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "the app's window did not appear within $seconds s" >&2
    return 1
}

# Starts the JACK server of the run (jackd, or PipeWire serving JACK clients) in folder $1.
start_server() {
    local dir=$1 server_pid
    if [[ $server_kind == jackd ]]; then
        local name="plinkrow-app-$cycle-$$-$RANDOM"
        export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=$name
        forget_dead_jack_servers
        jackd -n "$name" -S -d dummy -r "$rate" -p "$cycle" >"$dir/server.log" 2>&1 &
        server_pid=$!
        pids+=("$server_pid")
        wait_for_server "$server_pid" 10
        return
    fi
    export JACK_NO_START_SERVER=1 XDG_RUNTIME_DIR="$dir/runtime"
    unset JACK_DEFAULT_SERVER
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    pipewire >"$dir/server.log" 2>&1 &
    server_pid=$!
    pids+=("$server_pid")
    wait_for_server "$server_pid" 10 || return 1
    pw-metadata -n settings 0 clock.force-rate "$rate" >/dev/null &&
        pw-metadata -n settings 0 clock.force-quantum "$cycle" >/dev/null
}

# One run in folder $1: 0 when it ran, 3 when jackd reported an xrun, 1 when something failed.
# (PipeWire's log has no such reports to read; its run is taken as it comes.)
run_scene() {
    local dir=$1

    mkdir -p "$dir/home/.config"
    export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config"
    start_server "$dir" || return 1

    "${jack_tool[@]}" "$app" >"$dir/app.log" 2>&1 &
    local app_pid=$!
    pids+=("$app_pid")
    local port
    for port in midi_in midi_out out_1 out_2; do
        wait_for_port "Plinkrow:$port" 20 || return 1
    done

    "${jack_tool[@]}" jack_midi_dump -a capture >"$dir/dump.log" 2>"$dir/dump.err" &
    pids+=($!)
    wait_for_port "capture:input" 10 || return 1
    "${jack_tool[@]}" jack_connect Plinkrow:midi_out capture:input || return 1

    local window
    window=$(find_window 20) || return 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove "$((X + status_x))" "$((Y + status_y))" click 1
    sleep 0.5

    local roll_log_start
    roll_log_start=$(wc -l <"$dir/server.log")
    xdotool key space
    sleep "$play_seconds"
    xdotool key space
    sleep 1
    tail -n "+$((roll_log_start + 1))" "$dir/server.log" >"$dir/jackd-roll.log"
    kill -0 "$app_pid" 2>/dev/null || { echo "the app has quit" >&2; return 1; }

    stop_processes
    if [[ $server_kind == jackd ]]; then
        [[ -z $(costly_xruns "$dir/jackd-roll.log") ]] || return 3
    fi
    "$python" "$here/standalone_app_capture.py" --dump "$dir/dump.log" --renderer "$renderer" \
        --cycle "$cycle" --rate "$rate" --capture "$dir/capture.txt" \
        --expected "$dir/expected.txt" && return 0
    # PipeWire reports no xruns in its log. A client it skipped for a cycle shows only here: the
    # dump counts the cycles it was called for, so its timeline shrinks by the cycles it missed.
    # A fault of the app would fail the run again.
    if [[ $server_kind == pipewire ]]; then
        echo "the dump did not match; PipeWire may have skipped a client for a cycle" |
            tee "$dir/jackd-roll.log"
        return 3
    fi
    return 1
}

run_scene_with_one_rerun || exit 1
"$python" "$here/check_capture.py" --expected "$dir/expected.txt" --capture "$dir/capture.txt" \
    --tolerance 0 --label "standalone app under $server_kind, cycle $cycle"
