#!/usr/bin/env bash
# The standalone app's sync under a JACK server of its own: its engine and JACK client (the check
# program) following the JACK transport (jack_transport as timebase master at 120 and 93 bpm; a
# locate while rolling with no master), driving it as timebase master, following MIDI clock from
# the check program's sender (a tempo change, Stop, Song Position Pointer and Continue, a clock
# that falls silent) and sending MIDI clock itself at 120 and 137 bpm.
#
# usage: standalone-sync.sh CHECK RENDERER CYCLE
#   CHECK     plinkrow_jack_engine_check
#   RENDERER  plinkrow_offline_render (says which steps of the starter groove play which notes)
#   CYCLE     the JACK cycle size (64 to 1024)
#
# The run: jackd with the dummy driver at 48 kHz and CYCLE frames; the check program, driven
# through a pipe; jack_transport, driven through another; jack_midi_dump on Plinkrow:midi_out and
# one on the sender (which feeds Plinkrow:midi_in). A note on channel 1 sent first and passed
# through fixes both dumps' origins on JACK's timeline. The script notes each scene's frames in
# scenes.txt; standalone_sync_check.py then checks every note and clock message, to the frame.
#
# An xrun in jackd's log while the scenes run reruns the whole run once instead of failing.
# Every wait is bounded; a run takes about 30 s.
#
# PLINKROW_KEEP_HOST_LOGS=1 keeps the run's folder and prints it.

set -euo pipefail

usage() {
    echo "usage: $0 CHECK RENDERER CYCLE" >&2
    exit 2
}
[[ $# -eq 3 ]] || usage
check=$(realpath "$1")
renderer=$(realpath "$2")
cycle=$3
[[ -x $check ]] || { echo "check program not found: $check" >&2; exit 2; }
[[ -x $renderer ]] || { echo "renderer not found: $renderer" >&2; exit 2; }
if ! [[ $cycle =~ ^[0-9]+$ ]] || ((cycle < 64 || cycle > 1024)); then usage; fi

here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
rate=48000
calibration_offset=$((cycle * 3 / 8 + 1))
calibration_on="90 3c 64"
calibration_off="80 3c 40"
master_tempo=133
# A locate while rolling, to a frame between two sixteenths at 120 bpm.
locate_frame=100000
# 2 beats of clock at 120 bpm and 2 at 90; 2 beats from sixteenth 8; 2 beats, then silence.
clock_run="120:48 90:48"
continue_position=8
continue_run="120:48"
silent_run="120:48"

source "$here/jack-scene.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/plinkrow-standalone-sync-XXXXXX")

cleanup() {
    local status=$?
    stop_processes
    exec 8>&- 9>&-
    remove_or_keep_work
    exit "$status"
}
trap cleanup EXIT


# Tells jack_transport a command (it answers nothing worth reading).
transport() {
    echo "$1" >&9
    sleep 0.1
}

# Notes a fact for the checker: a scene's name and frames.
scene() {
    echo "$*" >>"$dir/scenes.txt"
}

frame_of() {
    [[ $answer =~ frame\ ([0-9]+) ]] && echo "${BASH_REMATCH[1]}"
}

show_logs() {
    local dir=$1 file
    for file in jackd.log check.log check.err transport.log dump-out.err dump-send.err; do
        [[ -s $dir/$file ]] || continue
        echo "--- last lines of $file" >&2
        tail -n 15 "$dir/$file" >&2
    done
}

# One roll of the app's own transport, stopped with a note sounding.
internal_roll() {
    local name=$1 bpm=$2 seconds=$3 start
    ask "tempo $bpm" '^tempo ' || return 1
    ask play '^rolling from frame ' || return 1
    start=$(frame_of)
    sleep "$seconds"
    ask stop '^stopped at frame ' || return 1
    scene "$name $bpm $start $(frame_of)"
}

# One roll of the JACK transport from frame 0 by jack_transport, which the engine follows.
jack_transport_roll() {
    local name=$1 bpm=$2 seconds=$3 start
    ask mark '^marked$' || return 1
    transport "tempo $bpm"
    transport "locate 0"
    transport play
    ask wait-roll '^roll from frame ' || return 1
    start=$(frame_of)
    sleep "$seconds"
    transport stop
    ask wait-stop '^stop at frame ' || return 1
    scene "$name $bpm $start $(frame_of)"
    sleep 0.3
}

run_scene() {
    local server="plinkrow-sync-$cycle-$$-$RANDOM"
    mkdir -p "$dir/home/.config"
    export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config"
    export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=$server
    : >"$dir/scenes.txt"

    forget_dead_jack_servers
    jackd -n "$server" -S -d dummy -r "$rate" -p "$cycle" >"$dir/jackd.log" 2>&1 &
    local jackd_pid=$!
    pids+=("$jackd_pid")
    wait_for_server "$jackd_pid" 10 || return 1

    mkfifo "$dir/check.in" "$dir/transport.in" || return 1
    exec 8<>"$dir/check.in" 9<>"$dir/transport.in"
    "$check" --record-seconds 1 <"$dir/check.in" >"$dir/check.log" 2>"$dir/check.err" &
    pids+=($!)
    local i
    for ((i = 0; i < 200; i++)); do
        grep -qE '^(ready|error)' "$dir/check.log" 2>/dev/null && break
        sleep 0.1
    done
    grep -qx "ready client Plinkrow rate $rate cycle $cycle" "$dir/check.log" || {
        echo "the check program did not open its client as expected" >&2
        return 1
    }
    jack_transport <"$dir/transport.in" >"$dir/transport.log" 2>&1 &
    pids+=($!)
    jack_midi_dump -a dumpout >"$dir/dump-out.log" 2>"$dir/dump-out.err" &
    pids+=($!)
    jack_midi_dump -a dumpsend >"$dir/dump-send.log" 2>"$dir/dump-send.err" &
    pids+=($!)
    wait_for_port "dumpout:input" 10 && wait_for_port "dumpsend:input" 10 || return 1
    wait_for_port "jack_transport:" 1 2>/dev/null || true
    jack_connect Plinkrow:midi_out dumpout:input &&
        jack_connect PlinkrowSend:out Plinkrow:midi_in &&
        jack_connect PlinkrowSend:out dumpsend:input || return 1

    local scenes_log_start
    scenes_log_start=$(wc -l <"$dir/jackd.log")
    ask "sound off" '^sound off$' || return 1
    ask "send $calibration_offset $calibration_on" '^sent ' || return 1
    ask "send $calibration_offset $calibration_off" '^sent ' || return 1

    # The app sends MIDI clock while its own transport plays.
    ask "sync internal" '^sync Internal$' || return 1
    ask "send-clock on" '^send clock on$' || return 1
    internal_roll clock-out 120 1.5 || return 1
    sleep 0.3
    internal_roll clock-out 137 1.5 || return 1
    ask "send-clock off" '^send clock off$' || return 1
    sleep 0.3

    # The app as JACK timebase master.
    ask "timebase on" '^timebase on$' || return 1
    ask "tempo $master_tempo" '^tempo ' || return 1
    ask jack-start '^jack rolling from frame ' || return 1
    local start
    start=$(frame_of)
    sleep 1
    ask query '^transport ' || return 1
    scene "master-rolling $master_tempo $start $answer"
    ask jack-stop '^jack stopped at frame ' || return 1
    sleep 0.2
    ask query '^transport ' || return 1
    scene "master-stopped $master_tempo $start $answer"
    ask "timebase off" '^timebase off$' || return 1
    ask "tempo 120" '^tempo ' || return 1

    # The JACK transport with jack_transport as timebase master.
    ask "sync jack" '^sync JACK transport$' || return 1
    transport master
    jack_transport_roll jack-master 120 3 || return 1
    jack_transport_roll jack-master 93 3 || return 1
    transport release

    # A locate while rolling, no timebase master: the app's own tempo places the transport.
    sleep 0.3
    ask mark '^marked$' || return 1
    transport "locate 0"
    transport play
    ask wait-roll '^roll from frame ' || return 1
    start=$(frame_of)
    sleep 1.5
    transport "locate $locate_frame"
    sleep 1.5
    ask mark '^marked$' || return 1
    transport stop
    ask wait-stop '^stop at frame ' || return 1
    scene "jack-locate 120 $start $(frame_of) $locate_frame"
    sleep 0.3
    ask transport-log '^transport-log' || return 1
    scene "$answer"

    # MIDI clock into the app.
    ask "sync clock" '^sync MIDI clock$' || return 1
    ask "clock start $clock_run stop" '^clock head ' 20 || return 1
    scene "clock-in $answer"
    sleep 0.3
    ask followed '^followed playing no ' || return 1
    scene "$answer"
    ask "clock continue spp $continue_position $continue_run stop" '^clock head ' 20 || return 1
    scene "clock-continue $answer"
    sleep 0.3
    ask "clock start $silent_run" '^clock head ' 20 || return 1
    scene "clock-silent $answer"
    sleep 1.5
    ask followed '^followed ' || return 1
    scene "$answer"
    sleep 0.3
    tail -n "+$((scenes_log_start + 1))" "$dir/jackd.log" >"$dir/jackd-roll.log"

    echo quit >&8
    stop_processes
    exec 8>&- 9>&-
    [[ -z $(costly_xruns "$dir/jackd-roll.log") ]] || return 3
}

run_scene_with_one_rerun || exit 1

if ! "$python" "$here/standalone_sync_check.py" --log "$dir/check.log" \
    --scenes "$dir/scenes.txt" --dump-out "$dir/dump-out.log" --dump-send "$dir/dump-send.log" \
    --renderer "$renderer" --cycle "$cycle" --rate "$rate"; then
    show_logs "$dir"
    exit 1
fi
