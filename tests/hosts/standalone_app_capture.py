#!/usr/bin/python3
"""Places what jack_midi_dump recorded from the standalone app's JACK client on the roll's
timeline, and writes it with the offline render of the same roll for check_capture.py.

usage: standalone_app_capture.py --dump DUMP --renderer RENDER --cycle N
                                 --capture OUT --expected OUT [--rate 48000] [--bpm 120]

The run: the app started under JACK, Play pressed (the space bar), a few seconds of the starter
groove, Stop pressed. The app's transport starts at the first frame of a cycle and the starter
groove sounds its first step there, so the first note-on's timestamp is the roll's start R and
must lie on a cycle boundary of the dump's counter (its timestamps modulo the cycle are the
offsets within cycles). A stop also takes effect at a cycle's first frame, one the test cannot
see from outside; it is the cycle boundary after the last note-on for which the render of the
roll, stopped there, is what the app sent. None fitting is a failure.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import align_jack_capture  # noqa: E402


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--renderer", required=True)
    parser.add_argument("--cycle", type=int, required=True)
    parser.add_argument("--capture", required=True)
    parser.add_argument("--expected", required=True)
    parser.add_argument("--rate", type=int, default=48000)
    parser.add_argument("--bpm", type=float, default=120.0)
    args = parser.parse_args(argv)

    dumped = [(t, align_jack_capture.describe(d)) for t, d in align_jack_capture.read_dump(args.dump)]
    note_ons = [t for t, what in dumped if what.startswith("on ")]
    if len(note_ons) < 2:
        print(f"the app sent {len(note_ons)} note-ons: it did not play", file=sys.stderr)
        return 1
    start = note_ons[0]
    if start % args.cycle != 0:
        print(f"the roll starts at {start}, not on a cycle boundary", file=sys.stderr)
        return 1
    captured = [(t - start, what) for t, what in dumped if t >= start]
    last_note_on = note_ons[-1] - start
    end = captured[-1][0] + 1
    print(f"roll starts at dump frame {start}; {len(captured)} events over {end} samples")

    first_candidate = (last_note_on // args.cycle + 1) * args.cycle
    for stop in range(first_candidate, end + args.cycle, args.cycle):
        expected = align_jack_capture.render(
            args.renderer, ["--rate", args.rate, "--bpm", args.bpm, "--block", args.cycle,
                            "--samples", stop + 4 * args.rate, "--stop-at", stop])
        if expected == captured:
            print(f"stop took effect {stop} samples into the roll")
            for path, events in ((args.capture, captured), (args.expected, expected)):
                with open(path, "w", encoding="utf-8") as f:
                    f.writelines(f"{t} {what}\n" for t, what in events)
            return 0
    print("no stop at a cycle boundary makes the render match what the app sent",
          file=sys.stderr)
    for t, what in captured[:40]:
        print(f"  {t} {what}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
