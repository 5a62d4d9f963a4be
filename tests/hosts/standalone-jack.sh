#!/usr/bin/env bash
# The standalone app's audio path (its engine under its own JACK client "Plinkrow") under a JACK
# server of its own: the client must send the starter groove sample for sample as the offline
# renderer plays it, from the JACK frame where its transport started, end every note at the
# stop, pass incoming MIDI through at the frame it arrived, let incoming MIDI be learned and
# drive a binding, and play the monitor kit on its audio ports with Sound on and nothing with
# Sound off.
#
# usage: standalone-jack.sh CHECK RENDERER CYCLE
#   CHECK     plinkrow_jack_engine_check (the engine and client, a MIDI sender, a recorder)
#   RENDERER  plinkrow_offline_render
#   CYCLE     the JACK cycle size (256 or 1024; any size from 64 to 1024 works: each stop is
#             made in a cycle that starts with a note sounding past its end, which the 25 ms
#             gate allows up to 1024 frames)
#
# The run: jackd with the dummy driver at 48 kHz and a cycle of 128 frames; the check program,
# driven through a pipe; the cycle changed to CYCLE with jack_bufsize, which the client must
# prepare for; jack_midi_dump on Plinkrow:midi_out and on the program's sender, which also
# feeds Plinkrow:midi_in (the dump sees what was sent next to what came out); the program's
# recorder on Plinkrow:out_1/out_2. Before any roll: a note on channel 1 (no track's) and its
# note-off are sent and must pass through unchanged; a note on channel 4 is learned for the
# mute of track 2, then sent twice more and must mute and unmute it. Then Sound on, play for
# 4 s at 120 bpm, stop; Sound off, play for 2 s, stop. standalone_jack_capture.py then places
# everything on JACK's timeline and compares it with the render, with no tolerance. Last, jackd
# is ended under the client, which must notice it and let the program quit.
#
# A busy machine can make a client miss a cycle; such an xrun in jackd's log while rolling
# reruns the whole run once instead of failing. Every wait is bounded; a run takes 10 to 20 s.
#
# PLINKROW_KEEP_HOST_LOGS=1 keeps the run's folder (logs, dump, recording, render) and prints it.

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
bpm=120
sound_on_seconds=4
sound_off_seconds=2
# Any offset inside the cycle will do; one that is neither 0 nor a power of two shows a shift.
pass_through_offset=$((cycle * 3 / 8 + 1))
start_cycle=128
# Note-on and note-off of middle C on channel 1, which no track listens to.
pass_through_on="90 3c 64"
pass_through_off="80 3c 40"
# The learned message: note 62 on channel 4, for the mute (action 5) of track 2.
learned_note="93 3e 5a"
mute_action=5
learned_track=2

source "$here/jack-scene.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/plinkrow-standalone-jack-XXXXXX")

cleanup() {
    local status=$?
    stop_processes
    exec 8>&-
    remove_or_keep_work
    exit "$status"
}
trap cleanup EXIT


show_logs() {
    local dir=$1 file
    for file in jackd.log check.log check.err dump.err; do
        [[ -s $dir/$file ]] || continue
        echo "--- last lines of $file" >&2
        tail -n 15 "$dir/$file" >&2
    done
}

# One run of the whole scene in folder $dir. Returns 0 when it ran, 3 when jackd reported an
# xrun, 1 when something did not start or answer. It runs as the left side of `||`, where
# errexit is off, so every step that can fail says so itself.
run_scene() {
    local server="plinkrow-standalone-$cycle-$$-$RANDOM"
    local dump_client="capture"

    mkdir -p "$dir/home/.config"
    export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config"
    export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=$server

    # Synchronous mode: each cycle waits for the whole graph (see jalv-lv2.sh). The server
    # starts with another cycle size, so that the client has prepared for a new one before
    # the rolls.
    forget_dead_jack_servers
    jackd -n "$server" -S -d dummy -r "$rate" -p "$start_cycle" >"$dir/jackd.log" 2>&1 &
    local jackd_pid=$!
    pids+=("$jackd_pid")
    wait_for_server "$jackd_pid" 10 || return 1

    # The program reads commands until the pipe's end: keep it open (read-write, so opening it
    # never blocks).
    mkfifo "$dir/check.in" || return 1
    exec 8<>"$dir/check.in"
    "$check" --bpm "$bpm" --record-seconds 30 <"$dir/check.in" >"$dir/check.log" \
        2>"$dir/check.err" &
    local check_pid=$!
    pids+=("$check_pid")
    local i
    for ((i = 0; i < 200; i++)); do
        grep -qE '^(ready|error)' "$dir/check.log" 2>/dev/null && break
        sleep 0.1
    done
    grep -q '^ready client Plinkrow ' "$dir/check.log" || {
        echo "the check program did not open its client" >&2
        return 1
    }
    grep -qx "ready client Plinkrow rate $rate cycle $start_cycle" "$dir/check.log" || {
        echo "the client reports other settings than the server's" >&2
        return 1
    }
    timeout 10 jack_bufsize "$cycle" >"$dir/bufsize.log" 2>&1 || {
        cat "$dir/bufsize.log" >&2
        return 1
    }
    ask status "^client Plinkrow rate $rate cycle $cycle reopen no\$" || return 1
    # The server's frame clock may jump at the change: record from after it.
    ask record '^recording$' || return 1

    jack_midi_dump -a "$dump_client" >"$dir/dump.log" 2>"$dir/dump.err" &
    pids+=($!)
    wait_for_port "$dump_client:input" 10 || return 1
    jack_connect Plinkrow:midi_out "$dump_client:input" &&
        jack_connect PlinkrowSend:out Plinkrow:midi_in &&
        jack_connect PlinkrowSend:out "$dump_client:input" &&
        jack_connect Plinkrow:out_1 PlinkrowRecord:in_1 &&
        jack_connect Plinkrow:out_2 PlinkrowRecord:in_2 || return 1

    # The kit sounds whatever note-ons the block sends: keep it quiet until the roll, so that
    # the silence before the first step means something.
    ask "sound off" '^sound off$' || return 1
    ask "send $pass_through_offset $pass_through_on" '^sent ' || return 1
    ask "send $((pass_through_offset + 1)) $pass_through_off" '^sent ' || return 1
    ask "learn $mute_action $learned_track" '^learning$' || return 1
    ask "send $pass_through_offset $learned_note" '^sent ' || return 1
    local learned="learned note channel 4 number 62 action $mute_action target $learned_track"
    ask "wait-learn 5" "^$learned\$" || return 1
    ask "send $pass_through_offset $learned_note" '^sent ' || return 1
    ask "muted $learned_track" "^track $learned_track muted yes\$" || return 1
    ask "send $pass_through_offset $learned_note" '^sent ' || return 1
    ask "muted $learned_track" "^track $learned_track muted no\$" || return 1

    # Only what jackd reports from here to the end of the rolls counts as an xrun: clients
    # joining and leaving may make it complain too.
    local roll_log_start
    roll_log_start=$(wc -l <"$dir/jackd.log")
    ask "sound on" '^sound on$' || return 1
    ask play '^rolling from frame ' || return 1
    sleep "$sound_on_seconds"
    ask stop '^stopped at frame [0-9]+ while a note sounded$' || return 1
    sleep 0.5
    ask "sound off" '^sound off$' || return 1
    ask play '^rolling from frame ' || return 1
    sleep "$sound_off_seconds"
    ask stop '^stopped at frame [0-9]+ while a note sounded$' || return 1
    sleep 0.5
    tail -n "+$((roll_log_start + 1))" "$dir/jackd.log" >"$dir/jackd-roll.log"
    ask "save $dir/recording.f32" '^recorded .* gaps 0$' || return 1

    # The server goes away under the client: the client must say so and close without hanging.
    kill -TERM "$jackd_pid"
    for _ in {1..50}; do
        kill -0 "$jackd_pid" 2>/dev/null || break
        sleep 0.1
    done
    ask status ' reopen yes$' || return 1
    echo quit >&8
    for _ in {1..50}; do
        kill -0 "$check_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$check_pid" 2>/dev/null; then
        echo "the check program did not quit within 5 s once the server had gone" >&2
        return 1
    fi

    stop_processes
    exec 8>&-

    [[ -z $(costly_xruns "$dir/jackd-roll.log") ]] || return 3
}

run_scene_with_one_rerun || exit 1

echo "dumped $(grep -c ":" "$dir/dump.log" || true) MIDI events (Plinkrow:midi_out and the sender)"
if ! "$python" "$here/standalone_jack_capture.py" --log "$dir/check.log" --dump "$dir/dump.log" \
    --renderer "$renderer" --cycle "$cycle" --rate "$rate" --bpm "$bpm" --out "$dir"; then
    show_logs "$dir"
    exit 1
fi
