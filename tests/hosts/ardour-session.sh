#!/usr/bin/env bash
# Plays Plinkrow (LV2 or VST3) in a fresh session of Ardour 7's headless Lua tool and checks what
# it sends against the offline renderer.
#
#   ardour-session.sh lv2|vst3 BUNDLE CYCLE RENDERER CHECKER
#
# BUNDLE is Plinkrow.lv2 / Plinkrow.vst3 or the folder holding it, CYCLE the engine's cycle size
# (256 or 1024), RENDERER plinkrow_offline_render, CHECKER check_capture.py.
#
# The session (ardour-session.lua) runs on the Dummy backend at 48 kHz, 120 bpm, 4/4: a MIDI track
# with the plug-in and, right after it, a capture processor (ardour-capture.lua) that records each
# MIDI event with the session position of its cycle. The transport rolls from 0 for about three
# seconds, locates while rolling to an off-grid position in the middle of bar 3, rolls about three
# seconds more and stops while a note sounds. Then it checks that
#   - every note-on lies on the sixteenth grid of the session (exactly for LV2; within 13 samples
#     for VST3, whose song position Ardour rounds to 1/1920 quarter note), but for the step the
#     locate lands in, which plays at once;
#   - the note-ons, their notes and velocities and the note-offs are those the renderer plays for
#     the same transport changes, cycle for cycle (check_capture.py): nothing doubled, missing,
#     extra or left sounding after the stop;
#   - every note that is not cut by the stop is exactly the gate long;
#   - playback goes on after the locate, and nothing but channel-10 notes comes out.
# An xrun reported by the Dummy backend makes it run the session once more before failing.
#
# It never touches the user's files: HOME and the XDG folders point into a temporary folder, where
# the VST3 scan cache and the capture script live too. Set PLINKROW_KEEP_WORK=1 to keep that
# folder (its path is printed).
set -euo pipefail

usage() {
    echo "usage: $0 lv2|vst3 BUNDLE CYCLE RENDERER CHECKER" >&2
    exit 2
}
die() {
    echo "ardour-session: $*" >&2
    exit 1
}

[[ $# -eq 5 ]] || usage
format=$1
bundle=$2
cycle=$3
renderer=$4
checker=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

readonly RATE=48000
readonly SIXTEENTH=6000   # samples at 120 bpm and 48 kHz
readonly GATE=1200        # the default gate, 25 ms, at 48 kHz
readonly LV2_URI=urn:plinkrow:plinkrow
readonly VST3_NAME=Plinkrow

# The capture processor asks for the locate once a cycle starting at or after LOCATE_AT has run and
# Ardour carries it out at the next cycle: sample 146432 (256) or 147456 (1024), 2432 or 3456
# samples after a sixteenth, when no note sounds. The target, 241125 samples = 10.046875 quarter
# notes, is three sixty-fourths past a sixteenth in the middle of bar 3, exact in binary.
readonly LOCATE_AT=146000
readonly LOCATE_TO=241125
# The stop the same way, 229 (256) or 485 (1024) samples into the notes of the downbeat at session
# position 384000: with 256 the stop cuts them, with 1024 they end in the stopped cycle.
case $cycle in
    256) stop_at=383800 ;;
    1024) stop_at=383000 ;;
    *) die "cycle size must be 256 or 1024, not '$cycle'" ;;
esac

case $format in
    lv2)
        plugin_id=$LV2_URI
        tolerance=0
        ;;
    vst3)
        plugin_id=$VST3_NAME
        tolerance=13
        ;;
    *) usage ;;
esac

[[ -d $bundle ]] || die "no folder at $bundle"
bundle=$(cd "$bundle" && pwd)
[[ $bundle == *.$format ]] || bundle=$bundle/Plinkrow.$format
[[ -d $bundle ]] || die "no bundle at $bundle"
[[ -x $renderer ]] || die "no renderer at $renderer"
[[ -f $checker ]] || die "no checker at $checker"
ardour_lua=$(command -v ardour7-lua) || die "ardour7-lua is not installed"
ardour_lib=${PLINKROW_ARDOUR_LIB:-/usr/lib/ardour7}

work=$(mktemp -d "${TMPDIR:-/tmp}/plinkrow-ardour.XXXXXX")
child=""
cleanup() {
    if [[ -n $child ]] && kill -0 "$child" 2>/dev/null; then
        kill "$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    if [[ ${PLINKROW_KEEP_WORK:-0} == 1 ]]; then
        echo "work folder kept: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Runs a command with a time limit, in the background so that cleanup can end it by its pid.
# usage: bounded SECONDS STDOUT STDERR COMMAND...
bounded() {
    local limit=$1 out=$2 err=$3
    shift 3
    if [[ $out == "$err" ]]; then
        timeout -k 5 "$limit" "$@" >"$out" 2>&1 &
    else
        timeout -k 5 "$limit" "$@" >"$out" 2>"$err" &
    fi
    child=$!
    local rc=0
    wait "$child" || rc=$?
    child=""
    return "$rc"
}

export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config
export XDG_CACHE_HOME=$HOME/.cache
export XDG_DATA_HOME=$HOME/.local/share
export JACK_NO_START_SERVER=1
unset LV2_PATH VST3_PATH
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
cp "$here/ardour-capture.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"

if [[ $format == vst3 ]]; then
    # Headless Ardour knows VST3 plug-ins only from its scan cache.
    if ! bounded 30 "$work/scan.log" "$work/scan.log" \
        env LD_LIBRARY_PATH="$ardour_lib" "$ardour_lib/ardour-vst3-scanner" -f -q "$bundle"; then
        cat "$work/scan.log"
        die "the VST3 scanner failed"
    fi
    compgen -G "$XDG_CACHE_HOME/ardour7/vst/*.v3i" >/dev/null ||
        die "the VST3 scanner wrote no cache"
    plugin_path=(VST3_PATH="$(dirname "$bundle")")
else
    plugin_path=(LV2_PATH="$(dirname "$bundle")")
fi

run=""
for attempt in 1 2; do
    run=$work/run$attempt
    mkdir -p "$run"
    rc=0
    bounded 40 "$run/ardour.log" "$run/ardour.log" \
        env "${plugin_path[@]}" "$ardour_lua" "$here/ardour-session.lua" \
        "$format" "$plugin_id" "$cycle" "$run" "$LOCATE_AT" "$LOCATE_TO" "$stop_at" || rc=$?
    status=$(head -n 1 "$run/status" 2>/dev/null || echo "no result (exit $rc)")
    [[ $status == ok ]] && break
    if [[ $status == xrun* && $attempt == 1 ]]; then
        echo "Ardour reported an $status; running the session once more"
        continue
    fi
    tail -n 30 "$run/ardour.log"
    die "the session failed: $status"
done

plan() { awk -v key="$1" '$1 == key { print $2 }' "$run/plan.txt"; }
locate_sample=$(plan locate_sample)
play_sample=$(plan play_sample)
locate_ppq=$(plan locate_ppq)
stop_sample=$(plan stop_sample)
end_sample=$(plan end_sample)
resolved=$(plan resolved_by_ardour)

problems=()
for count in events_before_roll other_events wrong_channel split_cycles; do
    value=$(plan "$count")
    [[ $value == 0 ]] || problems+=("$count: $value")
done

# Every note-on on the session's sixteenth grid, but for the step the locate lands in, which
# plays at once from the target.
read -r grid_worst grid_off <<<"$(awk -v step=$SIXTEENTH -v target=$LOCATE_TO -v tol=$tolerance '
    $2 == "on" && $1 != target {
        off = $1 % step; if (off > step / 2) off = step - off
        if (off > worst) worst = off
        if (off > tol) bad++
    }
    END { print worst + 0, bad + 0 }' "$run/timeline.txt")"
[[ $grid_off == 0 ]] ||
    problems+=("$grid_off note-ons off the sixteenth grid, up to $grid_worst samples")

# Every note that could sound its full gate before the stop lasts exactly the gate; playback
# goes on after the locate; nothing starts after the stop.
read -r gate_bad lengths after_locate after_stop <<<"$(awk -v gate=$GATE -v tol=$tolerance \
    -v play=$play_sample -v stop=$stop_sample '
    $2 == "on" {
        on[$3] = $1
        if ($1 >= play && $1 < stop) resumed++
        if ($1 >= stop) late++
    }
    $2 == "off" && ($3 in on) {
        length_ = $1 - on[$3]
        if (on[$3] + gate <= stop) {
            if (length_ < gate - tol || length_ > gate + tol) bad++
            if (min == "" || length_ < min) min = length_
            if (length_ > max) max = length_
        }
        delete on[$3]
    }
    END {
        printf "%d %s %d %d\n", bad, (min == "" ? "none" : min ".." max), resumed, late
    }' "$run/capture.txt")"
[[ $gate_bad == 0 ]] || problems+=("$gate_bad notes not $GATE samples long (lengths $lengths)")
[[ $after_locate -gt 0 ]] || problems+=("no note-on after the locate")
[[ $after_stop == 0 ]] || problems+=("$after_stop note-ons after the stop")

if ! bounded 60 "$work/expected.txt" "$work/render.log" "$renderer" --rate "$RATE" --bpm 120 \
    --block "$cycle" --samples "$end_sample" --start-ppq 0 \
    --stop-at "$locate_sample" --play-at "$play_sample:$locate_ppq" --stop-at "$stop_sample"; then
    cat "$work/render.log"
    die "the renderer failed"
fi

echo "ardour $format $cycle: locate at $locate_sample, rolling on from session position" \
    "$LOCATE_TO at $play_sample, stop at $stop_sample; note-ons off the grid by up to" \
    "$grid_worst samples, $after_locate after the locate; lengths of the notes before the" \
    "stop: $lengths; note-offs Ardour added at the stop: $resolved"
checked=0
/usr/bin/python3 "$checker" --expected "$work/expected.txt" --capture "$run/capture.txt" \
    --tolerance "$tolerance" --label "ardour $format $cycle" || checked=$?

for problem in "${problems[@]}"; do
    echo "  $problem"
done
[[ $checked == 0 && ${#problems[@]} == 0 ]]
