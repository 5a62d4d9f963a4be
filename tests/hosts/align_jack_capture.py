#!/usr/bin/python3
"""Places what jack_midi_dump recorded from the plug-in on the transport's timeline, and renders
what the plug-in had to play over the same roll.

usage: align_jack_capture.py --dump DUMP --positions JALV_LOG --renderer RENDER --cycle N
                             --locate-frame X --capture OUT --expected OUT
                             [--rate 48000] [--bpm 120]

The run it reads: a JACK server with a fixed cycle; jack_transport as timebase master located
to frame 0, rolling from there; one reposition while rolling to frame X; a stop. jalv ran the
plug-in with -d, so its log holds every time:Position it sent.

What the timestamps mean, and how the mapping is made exact:

 - `jack_midi_dump -a` prints, for each event, the number of frames its own process callback
   had been called for before the event's cycle, plus the event's offset inside that cycle. It
   starts counting at the dump's first cycle, so it is a free-running frame counter with an
   unknown origin, and a timestamp modulo the cycle size is the event's offset in its cycle.
   The dump's input is connected to jalv's output, so it runs after jalv in the same cycle and
   sees each event in the cycle and at the offset jalv wrote it.

 - jalv sends a time:Position only when the transport differs from what it expected (rolling
   state, frame, tempo), always at offset 0 of a cycle. JACK changes the transport only between
   cycles, and a start or a reposition passes through one cycle of Starting, which jalv reports
   as speed 0: the plug-in sees [speed 0 at frame F] for one cycle, then [speed 1 at frame F]
   and rolls from the next cycle on. A stop is one [speed 0] at the frame where it stopped.

 - Roll start R: the song position is 0 at the first frame of the first rolling cycle, where
   the first step sounds. So R is the first note-on's timestamp, and it must lie on a cycle
   boundary (timestamp % cycle == 0), which is checked. Every timestamp minus R is the event's
   sample counted from the start of the roll, the renderer's convention.

 - Locate L: from L on, the transport rolls from frame X; the cycle before it is the Starting
   cycle the plug-in sees as stopped. Every note-on of the uninterrupted roll falls on the grid
   the renderer gives for a roll from 0; the first one that does not is the first step after
   the locate, which the renderer places d samples after the start of a roll from X. So
   L = (that note-on) - d, and it must lie on a cycle boundary, which is checked. For the chosen
   X that step is never on the old grid (see jalv-lv2.sh).

 - Stop T: jalv's [speed 0] position reports the frame where the transport stopped, counted on
   from X, so T = L + (stop frame - X) exactly, with no guessing.

The expected events are then the render of: roll from 0, stopped from L - cycle, rolling again
from L at X's song position, stopped from T, in blocks of the cycle size from R. Everything
found on the way is printed, one fact a line.
"""

import argparse
import re
import subprocess
import sys

POSITION_FIELD = re.compile(r'time:(\w+) "([^"]*)"')
GRID_SLACK = 2
DUMP_LINE = re.compile(r"^\s*(\d+):((?:\s[0-9a-f]{2})+)")


class AlignmentError(Exception):
    pass


def read_positions(path):
    """Every time:Position jalv printed, in order, as dicts of field -> text."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    positions = []
    for block in text.split("## Position ##")[1:]:
        fields = dict(POSITION_FIELD.findall(block))
        if "frame" in fields:
            positions.append(fields)
    return positions


def read_dump(path):
    """(timestamp, bytes) of every event jack_midi_dump -a printed."""
    events = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = DUMP_LINE.match(line)
            if m:
                events.append((int(m.group(1)), bytes(int(b, 16) for b in m.group(2).split())))
    return events


def describe(data):
    if len(data) == 3 and data[0] == 0x99 and data[2] > 0:
        return f"on {data[1]} {data[2]}"
    if len(data) == 3 and data[0] in (0x89, 0x99):
        return f"off {data[1]} {data[2]}"
    return "other " + data.hex(" ")


def render(renderer, args):
    result = subprocess.run([renderer] + [str(a) for a in args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, timeout=60, check=False)
    if result.returncode != 0:
        raise AlignmentError(f"renderer failed ({result.returncode}): {result.stderr.strip()}")
    events = []
    for line in result.stdout.splitlines():
        fields = line.split()
        events.append((int(fields[0]), " ".join(fields[1:])))
    return events


def transport_facts(positions, locate_frame, bpm, rate):
    """Checks the positions jalv sent have the shape described above. Returns the stop frame,
    then the positions of the start, the Starting cycle and the roll of the reposition, and the
    stop."""
    def rolling(p):
        return float(p.get("speed", "0")) != 0.0

    starts = [i for i, p in enumerate(positions) if rolling(p)]
    if len(starts) != 2:
        raise AlignmentError(
            f"jalv sent {len(starts)} rolling positions, expected 2 (start, reposition): "
            f"{[positions[i] for i in starts]}")
    first, second = positions[starts[0]], positions[starts[1]]
    expected_first = {"frame": "0", "barBeat": "0.0", "bar": "0"}
    if any(first.get(k) != v for k, v in expected_first.items()):
        raise AlignmentError(f"the roll did not start at frame 0, bar 0, beat 0: {first}")
    if int(second["frame"]) != locate_frame:
        raise AlignmentError(f"the reposition rolled from {second['frame']}, not {locate_frame}")
    # The bar and beat must say the same as the frame, or the plug-in may rightly play
    # something else than the render.
    bar_ppq = int(second["bar"]) * float(second["beatsPerBar"]) + float(second["barBeat"])
    if bar_ppq != locate_frame * bpm / (60.0 * rate):
        raise AlignmentError(f"bar and beat of the reposition are not frame {locate_frame}: "
                             f"{second}")
    for p in (first, second):
        if "beatsPerMinute" not in p or float(p["beatsPerMinute"]) != bpm:
            raise AlignmentError(f"rolling position without tempo {bpm}: {p}")
    stops = [p for p in positions[starts[1] + 1:] if not rolling(p)]
    if not stops:
        raise AlignmentError("jalv sent no position for the stop")
    starting = positions[starts[1] - 1]
    if rolling(starting) or int(starting["frame"]) != locate_frame:
        raise AlignmentError(f"no Starting cycle at frame {locate_frame} before rolling from it: "
                             f"{starting}")
    return int(stops[0]["frame"]), first, second, starting, stops[0]


def main(argv):
    parser = argparse.ArgumentParser(description="Align a jack_midi_dump capture with the roll.")
    parser.add_argument("--dump", required=True)
    parser.add_argument("--positions", required=True, help="jalv -d output")
    parser.add_argument("--renderer", required=True)
    parser.add_argument("--cycle", type=int, required=True)
    parser.add_argument("--locate-frame", type=int, required=True)
    parser.add_argument("--rate", type=int, default=48000)
    parser.add_argument("--bpm", type=float, default=120.0)
    parser.add_argument("--capture", required=True, help="where to write the aligned capture")
    parser.add_argument("--expected", required=True, help="where to write the render")
    args = parser.parse_args(argv)
    cycle = args.cycle
    locate_ppq = args.locate_frame * args.bpm / (60.0 * args.rate)
    common = ["--rate", args.rate, "--bpm", args.bpm, "--block", cycle]

    try:
        stop_frame, start_pos, locate_pos, starting_pos, stop_pos = transport_facts(
            read_positions(args.positions), args.locate_frame, args.bpm, args.rate)
        print(f"jalv position at the roll start: {start_pos}")
        print(f"jalv position in the Starting cycle of the reposition: {starting_pos}")
        print(f"jalv position when rolling from the reposition: {locate_pos}")
        print(f"jalv position at the stop: {stop_pos}")

        dumped = read_dump(args.dump)
        note_ons = [t for t, data in dumped
                    if len(data) == 3 and data[0] & 0xF0 == 0x90 and data[2]]
        if not note_ons:
            raise AlignmentError(
                f"the plug-in sent no note-on in the whole roll ({len(dumped)} events dumped)")
        roll_start = note_ons[0]
        if roll_start % cycle != 0:
            raise AlignmentError(
                f"the first note-on is at offset {roll_start % cycle} of its cycle, not at the "
                f"first frame of the roll")
        capture = [(t - roll_start, describe(data)) for t, data in dumped]
        print(f"roll start: dump frame {roll_start} (cycle {roll_start // cycle} of the dump)")

        # The first note-on off the grid of the uninterrupted roll is the first step after the
        # locate. A note-on a sample or two away from the grid still counts as on it (the
        # comparison will report it); the steps after the locate are further off.
        span = capture[-1][0] + 8 * cycle
        grid = [e for e in render(args.renderer, common + ["--samples", span])
                if e[1].startswith("on ")]
        after_locate = [e for e in capture if e[1].startswith("on ") and not any(
            g[1] == e[1] and abs(g[0] - e[0]) <= GRID_SLACK for g in grid)]
        if not after_locate:
            raise AlignmentError("every note-on lies on the grid of a roll from 0: the plug-in "
                                 "did not follow the reposition")
        from_locate = render(args.renderer, common + ["--start-ppq", repr(locate_ppq),
                                                      "--samples", 16 * args.rate])
        first_step = next(t for t, what in from_locate if what.startswith("on "))
        locate = after_locate[0][0] - first_step
        if locate % cycle != 0 or locate < cycle:
            raise AlignmentError(
                f"the first step after the reposition ({after_locate[0]}) is not {first_step} "
                f"samples after the start of a cycle (it is {locate % cycle} samples late)")
        stop = locate + stop_frame - args.locate_frame
        if stop <= locate:
            raise AlignmentError(f"stop frame {stop_frame} is not after the reposition")
        print(f"reposition: rolling from frame {args.locate_frame} (song position {locate_ppq}) "
              f"at sample {locate}, Starting cycle from {locate - cycle}; first step there "
              f"{first_step} samples later")
        print(f"stop: sample {stop} (frame {stop_frame})")

        end = max(stop, capture[-1][0] + 1) + 4 * cycle
        expected = render(args.renderer, common + [
            "--samples", end, "--stop-at", locate - cycle,
            "--play-at", f"{locate}:{locate_ppq!r}", "--stop-at", stop])
    except AlignmentError as error:
        print(f"alignment failed: {error}", file=sys.stderr)
        return 1

    with open(args.capture, "w", encoding="utf-8") as f:
        f.writelines(f"{t} {what}\n" for t, what in capture)
    with open(args.expected, "w", encoding="utf-8") as f:
        f.writelines(f"{t} {what}\n" for t, what in expected)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
