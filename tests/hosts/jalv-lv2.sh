#!/usr/bin/env bash
# The LV2 plug-in in jalv under a JACK server of its own, driven by the JACK transport: it must
# play the starter groove sample for sample as the offline renderer does, follow a reposition
# while rolling, and leave nothing sounding after the stop.
#
# usage: jalv-lv2.sh LV2_FOLDER RENDERER CYCLE
#   LV2_FOLDER  the folder that holds Plinkrow.lv2
#   RENDERER    plinkrow_offline_render
#   CYCLE       the JACK cycle size (256 or 1024, any size from 16 to 8192 works)
#
# The run: jackd with the dummy driver at 48 kHz; jalv (console) with the plug-in; jack_midi_dump
# on the plug-in's MIDI output; jack_transport as timebase master: tempo 120, locate 0, play for
# 3 s, reposition to frame 225000 while rolling, play 2 s more, stop. Then every process is ended
# by its pid, the dump is placed on the roll's timeline and compared, with no tolerance, with the
# render of the same roll (align_jack_capture.py says how the timeline is found exactly).
#
# Frame 225000 is song position 9.375: beat 2 of bar 3 and half way into a step. It is exact in
# every form the plug-in can receive it: jack_transport's bar|beat|tick (3|2|0720), jalv's float
# barBeat 1.375 and the frame itself. The first step after it (9.5) comes 3000 samples later.
# The roll from there starts on a cycle boundary, a multiple of 16 frames, so its steps lie
# 3000 + 12000k samples after such a boundary and never on a multiple of 12000, where every step
# of the roll before the reposition lies: the first of them cannot pass for one of the old roll.
#
# A busy machine can make a client miss a cycle; such an xrun in jackd's log while rolling
# reruns the whole run once instead of failing. Every wait is bounded; a run takes about 10 s.
#
# PLINKROW_KEEP_HOST_LOGS=1 keeps the run's folder (logs, dump, capture, render) and prints it.

set -euo pipefail

usage() {
    echo "usage: $0 LV2_FOLDER RENDERER CYCLE" >&2
    exit 2
}
[[ $# -eq 3 ]] || usage
lv2_folder=$(realpath "$1")
renderer=$(realpath "$2")
cycle=$3
[[ -d $lv2_folder/Plinkrow.lv2 ]] || { echo "no Plinkrow.lv2 in $lv2_folder" >&2; exit 2; }
[[ -x $renderer ]] || { echo "renderer not found: $renderer" >&2; exit 2; }
if ! [[ $cycle =~ ^[0-9]+$ ]] || ((cycle < 16 || cycle > 8192)); then usage; fi

here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
uri=urn:plinkrow:plinkrow
rate=48000
bpm=120
locate_frame=225000
play_seconds=3
after_locate_seconds=2

source "$here/jack-scene.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/plinkrow-jalv-XXXXXX")

cleanup() {
    local status=$?
    stop_processes
    exec 7>&- 8>&-
    remove_or_keep_work
    exit "$status"
}
trap cleanup EXIT

# The MIDI output port of a client, found by its type and direction.
midi_output_of() {
    jack_lsp -p -t "$1:" 2>/dev/null | awk '
        /^[^ \t]/ { port = $0; output = 0; next }
        /properties:/ { output = ($0 ~ /output/); next }
        /raw midi/ && output { print port; exit }'
}

show_logs() {
    local dir=$1 file
    for file in jackd.log jalv.log dump.err transport.log reposition.log; do
        [[ -s $dir/$file ]] || continue
        echo "--- last lines of $file" >&2
        tail -n 15 "$dir/$file" >&2
    done
}

# One run of the whole scene in folder $1. Returns 0 when it ran, 3 when jackd reported an
# xrun, 1 when something did not start. It runs as the left side of `||`, where errexit is off,
# so every step that can fail says so itself.
run_scene() {
    local dir=$1
    local server="plinkrow-jalv-$cycle-$$-$RANDOM"
    local client="plinkrow" dump_client="capture"

    mkdir -p "$dir/home/.config" "$dir/home/.cache" "$dir/home/.local/share"
    export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config"
    export XDG_CACHE_HOME="$dir/home/.cache" XDG_DATA_HOME="$dir/home/.local/share"
    export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=$server

    # Synchronous mode: each cycle waits for the whole graph, so a busy machine makes cycles
    # late rather than letting a client miss one.
    forget_dead_jack_servers
    jackd -n "$server" -S -d dummy -r "$rate" -p "$cycle" >"$dir/jackd.log" 2>&1 &
    local jackd_pid=$!
    pids+=("$jackd_pid")
    wait_for_server "$jackd_pid" 10 || return 1

    # jalv's console reads commands from stdin and quits at its end: give it a pipe that stays
    # open (opened read-write here, so opening it never blocks). -d prints every time:Position
    # it sends the plug-in.
    mkfifo "$dir/jalv.in" "$dir/transport.in" || return 1
    exec 8<>"$dir/jalv.in"
    LV2_PATH="$lv2_folder" stdbuf -oL -eL jalv -d -n "$client" "$uri" \
        <"$dir/jalv.in" >"$dir/jalv.log" 2>&1 &
    pids+=($!)
    wait_for_port "$client:out" 20 || return 1
    local plugin_out
    plugin_out=$(midi_output_of "$client")
    [[ -n $plugin_out ]] || { echo "jalv shows no MIDI output port" >&2; return 1; }

    jack_midi_dump -a "$dump_client" >"$dir/dump.log" 2>"$dir/dump.err" &
    pids+=($!)
    wait_for_port "$dump_client:input" 10 || return 1
    jack_connect "$plugin_out" "$dump_client:input" || return 1

    exec 7<>"$dir/transport.in"
    jack_transport <"$dir/transport.in" >"$dir/transport.log" 2>&1 &
    local transport_pid=$!
    pids+=("$transport_pid")
    printf 'master\ntempo %s\nlocate 0\n' "$bpm" >&7
    sleep 0.5
    # Only what jackd reports between here and the end of the roll counts as an xrun: clients
    # joining and leaving may make it complain too.
    local roll_log_start
    roll_log_start=$(wc -l <"$dir/jackd.log")
    echo play >&7
    sleep "$play_seconds"
    # Not jack_transport's own `locate`: see jack_reposition.py.
    timeout 10 "$python" "$here/jack_reposition.py" "$locate_frame" --bpm "$bpm" \
        >"$dir/reposition.log" 2>&1 || { cat "$dir/reposition.log" >&2; return 1; }
    sleep "$after_locate_seconds"
    echo stop >&7
    sleep 0.5
    tail -n "+$((roll_log_start + 1))" "$dir/jackd.log" >"$dir/jackd-roll.log"
    echo quit >&7
    for _ in {1..30}; do
        kill -0 "$transport_pid" 2>/dev/null || break
        sleep 0.1
    done

    stop_processes
    exec 7>&- 8>&-

    [[ -z $(costly_xruns "$dir/jackd-roll.log") ]] || return 3
}

run_scene_with_one_rerun || exit 1

echo "dumped $(grep -c ':' "$dir/dump.log" || true) MIDI events from the plug-in"
if ! "$python" "$here/align_jack_capture.py" --dump "$dir/dump.log" --positions "$dir/jalv.log" \
    --renderer "$renderer" --cycle "$cycle" --locate-frame "$locate_frame" \
    --rate "$rate" --bpm "$bpm" --capture "$dir/capture.txt" --expected "$dir/expected.txt"; then
    show_logs "$dir"
    exit 1
fi

"$python" "$here/check_capture.py" --expected "$dir/expected.txt" --capture "$dir/capture.txt" \
    --tolerance 0 --label "jalv LV2, cycle $cycle"
