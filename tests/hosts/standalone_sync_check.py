#!/usr/bin/python3
"""Checks a run of standalone-sync.sh: the MIDI the standalone app's JACK client sent while it
followed the JACK transport or MIDI clock, drove the JACK transport, or sent MIDI clock, to the
frame.

usage: standalone_sync_check.py --log CHECK_LOG --scenes SCENES --dump-out DUMP --dump-send DUMP
                                --renderer RENDER --cycle N [--rate 48000]

What it reads:
 - the check program's log, for the calibration note it sent ("sent 90 3c 64 at frame S ...");
 - scenes.txt, one line a scene as the script noted it (JACK frames throughout):
     clock-out BPM START STOP                  the app's own roll with "Send clock" on
     master-rolling|master-stopped BPM START transport STATE frame F bbt yes BAR BEAT TICK bpm X
     jack-master BPM START STOP                jack_transport as timebase master, from frame 0
     jack-locate BPM START STOP LOCATE         no master; a locate to LOCATE while rolling
     transport-log J:S:F ...                   the JACK transport's changes, cycle by cycle
     clock-in|clock-continue|clock-silent clock head MODE at F spp N stop at F|none
         tempos T... frames F...               MIDI clock the sender sent
     followed playing yes|no tempo X loss L    the engine's report after the clock scene before
 - two jack_midi_dump -a logs, one on Plinkrow:midi_out and one on the sender. Each counts
   frames from its own first cycle; the calibration note, dumped once as sent and once as
   Plinkrow passed it through, fixes each one's origin on JACK's timeline.

Which steps of the starter groove play which notes comes from the offline renderer at 120 bpm
(every note-on lies on a sixteenth there). The frame of sixteenth k in a roll from song position
0 at frame R is R + the first sample n with n * bpm / (rate * 60) >= k / 4, counted exactly with
fractions; for a roll located to transport frame X at the app's tempo, R + the first n with
(X + n) * bpm / (rate * 60) >= k / 4. With MIDI clock, step k of a roll whose first clock has
position P clocks sounds on clock 6k - P's frame.

Prints the figures, one fact a line (among them the largest distance between a note-on and its
clock, and between a sent clock and its ideal frame), and exits 0 only when everything holds.
"""

import argparse
import fractions
import math
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import align_jack_capture  # noqa: E402

CALIBRATION = bytes([0x90, 0x3C, 0x64])
DRUM_CHANNEL_STATUS = 0x09
NOTE_ON, NOTE_OFF = 0x90, 0x80
CLOCK, START, CONTINUE, STOP, SONG_POSITION = 0xF8, 0xFA, 0xFB, 0xFC, 0xF2
CLOCKS_PER_QUARTER = 24
CLOCKS_PER_SIXTEENTH = 6
SIXTEENTHS_PER_QUARTER = 4
TICKS_PER_BEAT = 1920
BEATS_PER_BAR = 4
# The renderer's run that maps steps to notes: 120 bpm, long enough for every scene.
MAP_BPM = 120
MAP_STEPS = 96
FOLLOWED_TEMPO_TOLERANCE = 0.05

SENT = re.compile(r"^sent ((?:[0-9a-f]{2} ?)+) at frame (\d+) offset (\d+)$")
CLOCK_SCENE = re.compile(r"^clock head (\w+) at (\d+) spp (-?\d+) stop at (\d+|none) "
                         r"tempos ([\d. ]*?) frames ([\d ]+)$")
QUERY = re.compile(r"^transport (\w+) frame (\d+) bbt (yes|no) (\d+) (\d+) (\d+) bpm ([\d.e+-]+)$")
FOLLOWED = re.compile(r"^followed playing (yes|no) tempo ([\d.]+) loss (\w+)$")


class CheckFailure(Exception):
    pass


class Checker:
    def __init__(self, args):
        self.args = args
        self.ok = True

    def expect(self, condition, message):
        """Prints a fact, marked when it does not hold."""
        print(("  " if condition else "  FAILED: ") + message)
        self.ok &= bool(condition)
        return condition


def samples_per_quarter(rate, bpm):
    return fractions.Fraction(rate * 60) / fractions.Fraction(bpm)


def first_sample_at(position, rate, bpm, from_frame=0):
    """The first sample n >= 0 whose song position (from_frame + n) * bpm / (rate * 60) reaches
    `position` quarter notes, exactly."""
    return max(0, math.ceil(fractions.Fraction(position) * samples_per_quarter(rate, bpm))
               - from_frame)


def step_notes(renderer, rate):
    """{sixteenth: sorted (note, velocity)} of the starter groove, from the renderer."""
    per_step = samples_per_quarter(rate, MAP_BPM) / SIXTEENTHS_PER_QUARTER
    events = align_jack_capture.render(renderer, [
        "--rate", rate, "--bpm", MAP_BPM, "--block", 1024,
        "--samples", int(MAP_STEPS * per_step)])
    steps = {}
    for sample, what in events:
        fields = what.split()
        if fields[0] != "on":
            continue
        step = fractions.Fraction(sample) / per_step
        if step.denominator != 1:
            raise CheckFailure(f"the render has a note-on off the sixteenths, at sample {sample}")
        steps.setdefault(int(step), []).append((int(fields[1]), int(fields[2])))
    if not steps:
        raise CheckFailure("the render has no note-on")
    return {k: sorted(v) for k, v in steps.items()}


def dump_frames(path, sent_frame):
    """(JACK frame, bytes) of every event of a dump, placed by the calibration note."""
    dumped = align_jack_capture.read_dump(path)
    found = [t for t, data in dumped if data == CALIBRATION]
    if len(found) != 1:
        raise CheckFailure(f"{os.path.basename(path)}: the calibration note was dumped "
                           f"{len(found)} times, expected once")
    origin = found[0] - sent_frame
    return [(t - origin, data) for t, data in dumped]


def drum_notes(events, begin, end):
    """Note-ons and note-offs on the drum channel in JACK frames [begin, end):
    [(frame, 'on'|'off', note, velocity)]."""
    notes = []
    for frame, data in events:
        if not begin <= frame < end or len(data) != 3 or data[0] & 0x0F != DRUM_CHANNEL_STATUS:
            continue
        kind = data[0] & 0xF0
        if kind == NOTE_ON and data[2] > 0:
            notes.append((frame, "on", data[1], data[2]))
        elif kind in (NOTE_ON, NOTE_OFF):
            notes.append((frame, "off", data[1], data[2]))
    return notes


def expected_ons(steps, frames_of_steps):
    """[(frame, note, velocity)] for {step: frame}."""
    expected = []
    for step, frame in frames_of_steps.items():
        for note, velocity in steps.get(step % MAP_STEPS, []):
            expected.append((frame, note, velocity))
    return sorted(expected)


def compare_ons(check, name, notes, expected):
    got = sorted((frame, note, velocity) for frame, kind, note, velocity in notes if kind == "on")
    missing = sorted(set(expected) - set(got))
    extra = sorted(set(got) - set(expected))
    check.expect(not missing and not extra and len(got) == len(expected),
                 f"{name}: {len(got)} note-ons, {len(expected)} expected on the grid; "
                 f"missing {missing[:4]}, unexpected {extra[:4]}")
    return got


def check_ended(check, name, notes, latest):
    """Every note-on has its note-off, at a frame no later than `latest`."""
    sounding = {}
    late = []
    for frame, kind, note, _ in sorted(notes, key=lambda n: (n[0], n[1] == "on")):
        if kind == "on":
            sounding[note] = frame
        elif note in sounding:
            del sounding[note]
            if frame > latest:
                late.append((note, frame))
    check.expect(not sounding and not late,
                 f"{name}: every note ended by frame {latest}; left sounding {sorted(sounding)}, "
                 f"ended late {late[:4]}")


def grid(rate, bpm, start, stop, locate_frame=0, first_step=0):
    """{step: JACK frame} of the steps a roll from `start` (transport frame locate_frame, song
    position locate_frame * bpm / (rate * 60)) plays before `stop`."""
    frames = {}
    position = fractions.Fraction(locate_frame) / samples_per_quarter(rate, bpm)
    step = max(first_step, math.ceil(position * SIXTEENTHS_PER_QUARTER))
    while True:
        frame = start + first_sample_at(fractions.Fraction(step, SIXTEENTHS_PER_QUARTER), rate,
                                        bpm, locate_frame)
        if frame >= stop:
            return frames
        frames[step] = frame
        step += 1


def check_jack_roll(check, steps, out, fields, next_start):
    name, bpm, start, stop = fields[0], float(fields[1]), int(fields[2]), int(fields[3])
    print(f"{name} at {fields[1]} bpm: JACK frames {start}..{stop}")
    notes = drum_notes(out, start, next_start)
    expected = expected_ons(steps, grid(check.args.rate, bpm, start, stop))
    compare_ons(check, name, [n for n in notes if n[0] < stop], expected)
    check_ended(check, name, notes, stop + check.args.cycle)
    after = [n for n in notes if n[0] >= stop and n[1] == "on"]
    check.expect(not after, f"{name}: no note-on after the stop ({after[:3]})")


def check_locate(check, steps, out, fields, transport_log, next_start):
    bpm, start, stop, locate_frame = float(fields[1]), int(fields[2]), int(fields[3]), \
        int(fields[4])
    located = [cycle for cycle, state, frame in transport_log
               if state == "R" and frame == locate_frame and start < cycle < stop]
    if not check.expect(len(located) == 1, f"jack-locate: the transport rolled on from frame "
                        f"{locate_frame} at JACK frames {located}"):
        return
    at = located[0]
    print(f"jack-locate at {fields[1]} bpm: rolled from frame {start}, from transport frame "
          f"{locate_frame} at JACK frame {at}, stopped at {stop}")
    notes = drum_notes(out, start, next_start)
    before = grid(check.args.rate, bpm, start, at)
    after = grid(check.args.rate, bpm, at, stop, locate_frame)
    # A roll that starts inside a step sounds that step at once, as in any host: the renderer,
    # started at the located position, says what the located roll plays; past its first sample
    # that must be the grid of the new position.
    position = fractions.Fraction(locate_frame) / samples_per_quarter(check.args.rate, bpm)
    rendered = align_jack_capture.render(check.args.renderer, [
        "--rate", check.args.rate, "--bpm", fields[1], "--block", check.args.cycle,
        "--samples", stop - at, "--start-ppq", repr(float(position))])
    located_ons = sorted((at + sample, int(what.split()[1]), int(what.split()[2]))
                         for sample, what in rendered if what.startswith("on "))
    on_grid = expected_ons(steps, after)
    check.expect([n for n in located_ons if n[0] > at] == on_grid,
                 f"jack-locate: past its first sample the render from quarter note "
                 f"{float(position):.6f} is the grid of transport frame {locate_frame}")
    expected = sorted(expected_ons(steps, before) + located_ons)
    got = compare_ons(check, "jack-locate", [n for n in notes if n[0] < stop], expected)
    at_locate = [n for n in got if n[0] == at]
    check.expect(at_locate == [n for n in located_ons if n[0] == at],
                 f"jack-locate: at the locate frame the step in progress sounds {at_locate}")
    first_after = min((n for n in got if n[0] > at), default=None)
    first_expected = min(on_grid, default=None)
    check.expect(first_after is not None and first_after == first_expected,
                 f"jack-locate: the first note-on after the locate {first_after}, on the grid "
                 f"of transport frame {locate_frame}: {first_expected} "
                 f"({first_expected[0] - at if first_expected else None} frames after it)")
    check_ended(check, "jack-locate", notes, stop + check.args.cycle)


def check_master(check, fields):
    name, bpm, start = fields[0], float(fields[1]), int(fields[2])
    m = QUERY.match(" ".join(fields[3:]))
    if not check.expect(m is not None, f"{name}: a transport query {' '.join(fields[3:])}"):
        return
    state, frame, bbt = m.group(1), int(m.group(2)), m.group(3) == "yes"
    bar, beat, tick, reported_bpm = int(m.group(4)), int(m.group(5)), int(m.group(6)), \
        float(m.group(7))
    rolling = name == "master-rolling"
    check.expect(state == ("Rolling" if rolling else "Stopped"),
                 f"{name}: the JACK transport is {state}")
    check.expect(bbt and reported_bpm == bpm,
                 f"{name}: bar/beat/tick given {bbt}, tempo {reported_bpm} (the app's {bpm})")
    position = fractions.Fraction(frame) / samples_per_quarter(check.args.rate, bpm)
    from_bbt = fractions.Fraction((bar - 1) * BEATS_PER_BAR + beat - 1) + \
        fractions.Fraction(tick, TICKS_PER_BEAT)
    off_by = float(position - from_bbt)
    check.expect(0 <= off_by < 1 / TICKS_PER_BEAT,
                 f"{name}: frame {frame} at {bpm} bpm is quarter note {float(position):.6f}; "
                 f"bar {bar} beat {beat} tick {tick} is {float(from_bbt):.6f} "
                 f"(within the tick: {off_by * TICKS_PER_BEAT:.3f} ticks on)")


def check_clock_out(check, steps, out, fields, next_start):
    bpm, start, stop = float(fields[1]), int(fields[2]), int(fields[3])
    rate = check.args.rate
    print(f"clock-out at {fields[1]} bpm: JACK frames {start}..{stop}")
    window = [(frame, data) for frame, data in out if start <= frame < next_start]
    realtime = [(frame, data[0]) for frame, data in window if len(data) == 1]
    starts = [f for f, b in realtime if b == START]
    stops = [f for f, b in realtime if b == STOP]
    clocks = [f for f, b in realtime if b == CLOCK]
    check.expect(starts == [start], f"clock-out {fields[1]}: Start at {starts}, the roll "
                 f"started at {start}")
    check.expect(stops == [stop], f"clock-out {fields[1]}: Stop at {stops}, the roll stopped "
                 f"at {stop}")
    ideal = []
    k = 0
    while True:
        frame = start + first_sample_at(fractions.Fraction(k, CLOCKS_PER_QUARTER), rate, bpm)
        if frame >= stop:
            break
        ideal.append(frame)
        k += 1
    error = max((abs(a - b) for a, b in zip(clocks, ideal)), default=None)
    check.expect(clocks == ideal,
                 f"clock-out {fields[1]}: {len(clocks)} clocks, {len(ideal)} ideal "
                 f"({len(ideal) / CLOCKS_PER_QUARTER:.2f} quarter notes); largest |clock - "
                 f"ideal frame| {error}")
    wrong = [(k, ideal[k] - start, clocks[k] - start) for k in range(min(len(clocks), len(ideal)))
             if clocks[k] != ideal[k]]
    if wrong:
        print(f"    clocks off their ideal frame (clock, ideal, sent, in samples from the roll's "
              f"start): {len(wrong)}, first {wrong[:4]}")
    after = [f for f in clocks if f >= stop]
    check.expect(not after, f"clock-out {fields[1]}: no clock after the stop")
    notes = drum_notes(out, start, next_start)
    compare_ons(check, f"clock-out {fields[1]} notes", [n for n in notes if n[0] < stop],
                expected_ons(steps, grid(rate, bpm, start, stop)))
    return error


def parse_clock(fields):
    m = CLOCK_SCENE.match(" ".join(fields[1:]))
    if not m:
        raise CheckFailure(f"not a clock answer: {' '.join(fields)[:120]}")
    return {"mode": m.group(1), "head": int(m.group(2)), "spp": int(m.group(3)),
            "stop": None if m.group(4) == "none" else int(m.group(4)),
            "tempos": [float(t) for t in m.group(5).split()],
            "frames": [int(f) for f in m.group(6).split()]}


def check_clock_sent(check, name, clock, sent):
    """The sender's dump holds the job's messages at the frames it reported."""
    end = clock["stop"] if clock["stop"] is not None else clock["frames"][-1]
    window = [(f, d) for f, d in sent if clock["head"] <= f <= end]
    clocks = [f for f, d in window if d == bytes([CLOCK])]
    check.expect(clocks == clock["frames"],
                 f"{name}: the sender's dump shows {len(clocks)} clocks at the frames it "
                 f"reported ({len(clock['frames'])})")


def check_clock_in(check, steps, out, sent, name, clock, next_start, followed):
    frames = clock["frames"]
    first_clock = clock["spp"] * CLOCKS_PER_SIXTEENTH if clock["spp"] >= 0 else 0
    print(f"{name}: {clock['mode']} at {clock['head']}, song position {first_clock} clocks, "
          f"{len(frames)} clocks from {frames[0]} to {frames[-1]}, stop {clock['stop']}")
    check_clock_sent(check, name, clock, sent)
    notes = drum_notes(out, clock["head"], next_start)
    # Step k sounds on the clock with position 6k; the roll covers the clocks it received.
    on_clocks = {}
    for k in range(math.ceil(first_clock / CLOCKS_PER_SIXTEENTH), MAP_STEPS):
        index = k * CLOCKS_PER_SIXTEENTH - first_clock
        if index >= len(frames):
            break
        on_clocks[k] = frames[index]
    expected = expected_ons(steps, on_clocks)
    got = compare_ons(check, name, notes, expected)
    for k, frame in sorted(on_clocks.items()):
        played = [n for n in got if n[0] == frame]
        wanted = [n for n in expected if n[0] == frame]
        if played != wanted:
            near = [n for n in got if abs(n[0] - frame) <= check.args.cycle and n not in wanted]
            print(f"    sixteenth {k} (clock {k * CLOCKS_PER_SIXTEENTH} of the song, frame "
                  f"{frame}, offset {frame % check.args.cycle} of its cycle): expected {wanted}, got {played}, nearby {near}")
    errors = [abs(g[0] - e[0]) for g, e in zip(got, expected)]
    if clock["spp"] >= 0 and got:
        first_expected = expected_ons(steps, {first_clock // CLOCKS_PER_SIXTEENTH: frames[0]})
        check.expect(got[:len(first_expected)] == first_expected,
                     f"{name}: the first notes {got[:len(first_expected)]} are sixteenth "
                     f"{clock['spp']}'s on the first clock's frame {frames[0]}")
    latest = clock["stop"] if clock["stop"] is not None else \
        frames[-1] + 2 * CLOCKS_PER_QUARTER * (frames[-1] - frames[-2]) + check.args.cycle
    check_ended(check, name, notes, latest)
    if followed is not None:
        m = FOLLOWED.match(followed)
        check.expect(m is not None, f"{name}: the engine reported {followed}")
    return max(errors, default=None) if len(got) == len(expected) else None


def read_sent_frame(log):
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = SENT.match(line.strip())
            if m and bytes.fromhex(m.group(1)) == CALIBRATION:
                return int(m.group(2))
    raise CheckFailure("the log lacks the calibration note")


def main(argv):
    parser = argparse.ArgumentParser(description="Check a run of standalone-sync.sh.")
    parser.add_argument("--log", required=True)
    parser.add_argument("--scenes", required=True)
    parser.add_argument("--dump-out", required=True)
    parser.add_argument("--dump-send", required=True)
    parser.add_argument("--renderer", required=True)
    parser.add_argument("--cycle", type=int, required=True)
    parser.add_argument("--rate", type=int, default=48000)
    args = parser.parse_args(argv)
    check = Checker(args)

    try:
        sent_frame = read_sent_frame(args.log)
        out = dump_frames(args.dump_out, sent_frame)
        sent = dump_frames(args.dump_send, sent_frame)
        steps = step_notes(args.renderer, args.rate)
        print(f"starter groove: {len(steps)} of the first {MAP_STEPS} sixteenths play notes")
        with open(args.scenes, encoding="utf-8") as f:
            scenes = [line.split() for line in f if line.strip()]
        transport_log = []
        for fields in scenes:
            if fields[0] == "transport-log":
                for entry in fields[1:]:
                    cycle, state, frame = entry.split(":")
                    transport_log.append((int(cycle), state, int(frame)))

        def start_of(fields):
            if fields[0] in ("clock-out", "jack-master", "jack-locate"):
                return int(fields[2])
            if fields[0].startswith("clock-") and fields[0] != "clock-out":
                return parse_clock(fields)["head"]
            return None

        starts = [start_of(s) for s in scenes]
        clock_in_errors, clock_out_errors = [], []
        seen = set()
        for i, fields in enumerate(scenes):
            later = [s for s in starts[i + 1:] if s is not None]
            next_start = later[0] if later else 1 << 62
            followed = scenes[i + 1] if i + 1 < len(scenes) and \
                scenes[i + 1][0] == "followed" else None
            name = fields[0]
            seen.add(name)
            if name == "clock-out":
                clock_out_errors.append(check_clock_out(check, steps, out, fields, next_start))
            elif name in ("master-rolling", "master-stopped"):
                check_master(check, fields)
            elif name == "jack-master":
                check_jack_roll(check, steps, out, fields, next_start)
            elif name == "jack-locate":
                check_locate(check, steps, out, fields, transport_log, next_start)
            elif name in ("clock-in", "clock-continue", "clock-silent"):
                clock = parse_clock(fields)
                clock_in_errors.append(check_clock_in(check, steps, out, sent, name, clock,
                                                      next_start,
                                                      " ".join(followed) if followed else None))
                check_followed(check, name, clock, followed)
        missing = {"clock-out", "master-rolling", "master-stopped", "jack-master",
                   "jack-locate", "clock-in", "clock-continue", "clock-silent"} - seen
        check.expect(not missing, f"every scene ran (missing {sorted(missing)})")
    except (CheckFailure, align_jack_capture.AlignmentError, OSError,
            subprocess.SubprocessError) as error:
        print(f"check failed: {error}", file=sys.stderr)
        return 1

    print(f"clock following error (largest |note-on frame - its clock's frame|): "
          f"{figure(clock_in_errors)}")
    print(f"clock sending error (largest |clock frame - ideal frame|): "
          f"{figure(clock_out_errors)}")
    print("all checks held" if check.ok else "some checks failed")
    return 0 if check.ok else 1


def figure(errors):
    if not errors or any(e is None for e in errors):
        return "not measured (a run lacked the expected events)"
    return max(errors)


def check_followed(check, name, clock, followed):
    """The tempo after each section and, after the scene, what the engine reports."""
    if name == "clock-in":
        expected = [float(s.split(":")[0]) for s in ("120:48", "90:48")]
        check.expect(len(clock["tempos"]) == len(expected) and all(
            abs(a - b) <= FOLLOWED_TEMPO_TOLERANCE for a, b in zip(clock["tempos"], expected)),
            f"{name}: followed tempo after each section {clock['tempos']}, expected {expected}")
    if followed is None:
        return
    m = FOLLOWED.match(" ".join(followed))
    if not m:
        check.expect(False, f"{name}: no followed report")
        return
    playing, tempo, loss = m.group(1) == "yes", float(m.group(2)), m.group(3)
    if name == "clock-silent":
        check.expect(not playing and loss == "ClockSilent",
                     f"{name}: after 2 beats of silence: playing {playing}, loss {loss}")
    else:
        check.expect(not playing and loss == "None",
                     f"{name}: after Stop: playing {playing}, loss {loss}, tempo {tempo}")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
