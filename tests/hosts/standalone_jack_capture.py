#!/usr/bin/python3
"""Checks a run of plinkrow_jack_engine_check under JACK (see standalone-jack.sh): the MIDI the
standalone app's JACK client sent, as jack_midi_dump recorded it, and the audio of its two
outputs, as the check program's recorder recorded it, against the offline render.

usage: standalone_jack_capture.py --log CHECK_LOG --dump DUMP --renderer RENDER --cycle N
                                  --out DIR [--rate 48000] [--bpm 120]

The run it reads, in the check program's log (one answer a line):
    kit sounds offline yes|no
    ready client Plinkrow rate R cycle C
    sent 90 .. .. at frame S offset O         a note-on for no track, passed through
    sent 80 .. .. at frame S offset O         and its note-off
    sent 93 .. ..  (three times)              a note learned for a mute, then toggling it twice
    rolling from frame F1 / stopped at frame T1     the roll with Sound on
    rolling from frame F2 / stopped at frame T2     the roll with Sound off
    recorded PATH from frame R frames N gaps G

How the timelines meet, exactly:
 - Every frame in the log is JACK's frame time of a cycle (plus an offset for what was sent):
   the clock every client of the server shares.
 - `jack_midi_dump -a` counts frames from its own first cycle, so its timestamps are JACK frames
   minus an unknown whole number of cycles. The sender's output feeds the dump directly too:
   a message sent at frame S is dumped once as sent, which gives that number (its timestamp
   - S, a whole number of cycles when it kept its offset in the cycle), and once as Plinkrow
   passed it through, which must be at the same timestamp: no cycle of delay.
 - A roll starts at the first frame of the cycle the client reported: the first step sounds
   there. The render of a roll from sample 0, in blocks of the cycle size, stopped from T - F,
   is what the client must have sent from F on, sample for sample (tolerance 0).
 - The recorder's frames start at the JACK frame it reported, with no gap.

Audio: nothing may sound before the first note-on; with Sound on, when the monitor kit makes
sound at all (it says so before the run), sound must start within a few samples of the first
note-on and the energy of the sample-to-sample change must rise sharply at every note-on frame
(a hit's attack; the plain energy need not rise over an earlier, louder hit's tail); with
Sound off everything from the second roll on must be exactly zero while the MIDI still plays.

Prints the figures, one fact a line, and exits 0 only when everything holds.
"""

import argparse
import array
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import align_jack_capture  # noqa: E402
import check_capture  # noqa: E402

PASS_THROUGH_ON = bytes([0x90, 0x3C, 0x64])
PASS_THROUGH_OFF = bytes([0x80, 0x3C, 0x40])
LEARNED_STATUS = 0x93
RECORDED_CHANNELS = 2
# Sound must begin this close after the first note-on frame.
ONSET_SLACK_SAMPLES = 8
# The window before and after a note-on frame whose energies are compared.
ENERGY_WINDOW_SAMPLES = 64
# A hit's attack multiplies the energy of the sample-to-sample change at least this much (the
# kit's hits measure some hundredfold, even over an earlier, louder hit).
ONSET_RISE_RATIO = 10
# After the last event of the last roll, the render and the capture window go on this long.
TAIL_CYCLES = 8

SENT = re.compile(r"^sent ((?:[0-9a-f]{2} ?)+) at frame (\d+) offset (\d+)$")
ROLLING = re.compile(r"^rolling from frame (\d+)$")
STOPPED = re.compile(r"^stopped at frame (\d+) ")
RECORDED = re.compile(r"^recorded (\S+) from frame (\d+) frames (\d+) gaps (\d+)$")


class CheckFailure(Exception):
    pass


def read_log(path):
    facts = {"sent": [], "rolls": [], "stops": [], "recording": None, "kit_sounds": None}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if m := SENT.match(line):
                facts["sent"].append((bytes.fromhex(m.group(1)), int(m.group(2)),
                                      int(m.group(3))))
            elif m := ROLLING.match(line):
                facts["rolls"].append(int(m.group(1)))
            elif m := STOPPED.match(line):
                facts["stops"].append(int(m.group(1)))
            elif m := RECORDED.match(line):
                facts["recording"] = (m.group(1), int(m.group(2)), int(m.group(3)),
                                      int(m.group(4)))
            elif line.startswith("kit sounds offline "):
                facts["kit_sounds"] = line.endswith(" yes")
    if len(facts["rolls"]) != 2 or len(facts["stops"]) != 2:
        raise CheckFailure(f"the log shows {len(facts['rolls'])} rolls and "
                           f"{len(facts['stops'])} stops, expected 2 of each")
    if facts["recording"] is None or facts["kit_sounds"] is None:
        raise CheckFailure("the log lacks the recording or the kit's offline answer")
    return facts


def dump_origin(dumped, sent, cycle):
    """The dump's timestamp of JACK frame 0. The sender feeds the dump directly as well as
    Plinkrow, so each message it sent is dumped once as sent, which fixes the origin, and once
    more, at the very same timestamp, when Plinkrow passes it through."""
    origins = []
    for message in (PASS_THROUGH_ON, PASS_THROUGH_OFF):
        sends = [(frame, offset) for data, frame, offset in sent if data == message]
        found = [t for t, data in dumped if data == message]
        if len(sends) != 1 or len(found) != 2:
            raise CheckFailure(f"{message.hex(' ')}: sent {len(sends)} times, dumped "
                               f"{len(found)} times, expected once and twice (as sent and as "
                               f"passed through)")
        frame, offset = sends[0]
        as_sent = [t for t in found if t % cycle == offset]
        if not as_sent:
            raise CheckFailure(f"{message.hex(' ')} was sent at offset {offset} of its cycle "
                               f"and dumped at offsets {[t % cycle for t in found]}")
        if found[1] != found[0]:
            passed = found[1] if found[0] == as_sent[0] else found[0]
            raise CheckFailure(f"{message.hex(' ')} sent at dump frame {as_sent[0]} came out "
                               f"of Plinkrow at {passed}")
        origins.append(found[0] - frame)
        print(f"passed through: {message.hex(' ')} sent at JACK frame {frame} (offset {offset}), "
              f"came out of Plinkrow at the same frame")
    if origins[0] != origins[1]:
        raise CheckFailure(f"the dump's clock moved between two messages ({origins})")
    return origins[0]


def check_roll(name, dumped_frames, start, stop, end, args, out_dir):
    """Compares the events of JACK frames [start, end) (end None: to the last event and on)
    with the render of a roll from start, stopped at stop. Returns whether they agree and the
    JACK frames of the expected note-ons."""
    if end is None:
        last = max((frame for frame, _ in dumped_frames), default=stop)
        end = max(last, stop) + TAIL_CYCLES * args.cycle
    capture = [(frame - start, align_jack_capture.describe(data))
               for frame, data in dumped_frames if start <= frame < end]
    expected = align_jack_capture.render(args.renderer, [
        "--rate", args.rate, "--bpm", args.bpm, "--block", args.cycle,
        "--samples", end - start, "--stop-at", stop - start])

    capture_path = os.path.join(out_dir, f"capture-{name}.txt")
    expected_path = os.path.join(out_dir, f"expected-{name}.txt")
    with open(capture_path, "w", encoding="utf-8") as f:
        f.writelines(f"{t} {what}\n" for t, what in capture)
    with open(expected_path, "w", encoding="utf-8") as f:
        f.writelines(f"{t} {what}\n" for t, what in expected)

    captured_events = check_capture.parse_events(capture_path)
    expected_events = check_capture.parse_events(expected_path)
    summary, problems, expected_count = check_capture.check(expected_events, captured_events, 0,
                                                            None)
    hanging = sum(1 for p in problems if "left sounding" in p and p.startswith("capture"))
    ended_by_stop = sum(1 for e in captured_events
                        if e.kind == "off" and e.sample == stop - start)
    print(f"{name}: {summary}; {ended_by_stop} notes ended by the stop, after it "
          f"{hanging} left sounding")
    if expected_count == 0:
        problems.append("the render has no note-on: nothing to compare")
    if ended_by_stop == 0:
        problems.append("no note sounded at the stop: its note-offs went untested")
    for problem in problems[:check_capture.MAX_LISTED_PROBLEMS]:
        print(f"  {problem}")
    onsets = sorted({start + e.sample for e in expected_events if e.kind == "on"})
    return not problems, onsets


def read_recording(path, frames):
    samples = array.array("f")
    with open(path, "rb") as f:
        samples.fromfile(f, frames * RECORDED_CHANNELS)
    return samples


class Recording:
    def __init__(self, samples, first_frame, frames):
        self.samples, self.first, self.frames = samples, first_frame, frames

    def covers(self, frame):
        return self.first <= frame < self.first + self.frames

    def span(self, begin, end):
        """Every sample of both channels in JACK frames [begin, end), clipped to the recording."""
        begin = max(begin, self.first)
        end = min(end, self.first + self.frames)
        if end <= begin:
            return []
        return self.samples[(begin - self.first) * RECORDED_CHANNELS:
                            (end - self.first) * RECORDED_CHANNELS]

    def peak(self, begin, end):
        return max((abs(x) for x in self.span(begin, end)), default=0.0)

    def change_energy(self, begin, end):
        """The energy of the first difference of each channel over frames [begin, end): a hit's
        attack stands out in it even over the louder but smooth tail of an earlier hit."""
        span = self.span(begin - 1, end)
        return sum((span[i] - span[i - RECORDED_CHANNELS]) ** 2
                   for i in range(RECORDED_CHANNELS, len(span)))

    def first_sound(self, begin, end):
        for i, x in enumerate(self.span(begin, end)):
            if x != 0.0:
                return max(begin, self.first) + i // RECORDED_CHANNELS
        return None


def check_audio(recording, kit_sounds, sound_on, sound_off):
    """sound_on and sound_off: (start frame, stop frame, note-on frames) of the two rolls."""
    ok = True
    on_start, _, onsets = sound_on
    off_start, off_stop, off_onsets = sound_off
    if not (recording.covers(on_start - 1) and recording.covers(off_stop)):
        raise CheckFailure(f"the recording (frames {recording.first} to "
                           f"{recording.first + recording.frames}) does not cover both rolls")

    before = recording.peak(recording.first, onsets[0])
    print(f"audio before the first note-on (frames {recording.first}..{onsets[0]}): "
          f"peak {before}")
    ok &= before == 0.0

    if kit_sounds:
        first = recording.first_sound(onsets[0], off_start)
        delay = None if first is None else first - onsets[0]
        print(f"Sound on: first sound {delay} samples after the first note-on, peak "
              f"{recording.peak(on_start, off_start):.4f}")
        ok &= delay is not None and 0 <= delay <= ONSET_SLACK_SAMPLES
        ratios = []
        for frame in onsets:
            before_energy = recording.change_energy(frame - ENERGY_WINDOW_SAMPLES, frame)
            after_energy = recording.change_energy(frame, frame + ENERGY_WINDOW_SAMPLES)
            ratios.append(after_energy / before_energy if before_energy > 0 else float("inf"))
        rising = sum(1 for r in ratios if r >= ONSET_RISE_RATIO)
        print(f"Sound on: the energy of sample-to-sample change rises {ONSET_RISE_RATIO}-fold or "
              f"more at {rising}/{len(onsets)} note-on frames (smallest after/before ratio over "
              f"{ENERGY_WINDOW_SAMPLES} samples {min(ratios):.3g})")
        ok &= rising == len(onsets)
    else:
        peak = recording.peak(on_start, off_start)
        print(f"Sound on: the monitor kit makes no sound outside JACK either; peak {peak} "
              f"(note-on checks need a sounding kit)")
        ok &= peak == 0.0

    end = recording.first + recording.frames
    peak = recording.peak(off_start, end)
    nonzero = sum(1 for x in recording.span(off_start, end) if x != 0.0)
    print(f"Sound off: note-ons on {len(off_onsets)} frames; frames {off_start}..{end}: "
          f"peak {peak}, {nonzero} samples not zero")
    ok &= peak == 0.0 and len(off_onsets) > 0
    return ok


def main(argv):
    parser = argparse.ArgumentParser(description="Check a run of the standalone JACK client.")
    parser.add_argument("--log", required=True, help="the check program's stdout")
    parser.add_argument("--dump", required=True, help="jack_midi_dump -a output")
    parser.add_argument("--renderer", required=True)
    parser.add_argument("--cycle", type=int, required=True)
    parser.add_argument("--rate", type=int, default=48000)
    parser.add_argument("--bpm", type=float, default=120.0)
    parser.add_argument("--out", required=True, help="folder for the aligned files")
    args = parser.parse_args(argv)

    try:
        facts = read_log(args.log)
        dumped = align_jack_capture.read_dump(args.dump)
        origin = dump_origin(dumped, facts["sent"], args.cycle)
        frames = [(t - origin, data) for t, data in dumped]

        learned_sent = sum(1 for data, _, _ in facts["sent"] if data[0] == LEARNED_STATUS)
        learned_dumped = sum(1 for _, data in frames if data[0] == LEARNED_STATUS)
        print(f"learned note: sent {learned_sent} times, came out of Plinkrow "
              f"{learned_dumped - learned_sent} times")
        ok = learned_sent > 0 and learned_dumped == learned_sent
        before_roll = [(f, data) for f, data in frames if f < facts["rolls"][0]
                       and data not in (PASS_THROUGH_ON, PASS_THROUGH_OFF)
                       and data[0] != LEARNED_STATUS]
        if before_roll:
            print(f"  events before the roll: {before_roll[:4]}")
            ok = False

        (start1, start2), (stop1, stop2) = facts["rolls"], facts["stops"]
        if not start1 < stop1 < start2 < stop2:
            raise CheckFailure(f"rolls and stops out of order: {facts['rolls']} {facts['stops']}")
        print(f"roll with Sound on: JACK frames {start1}..{stop1}; with Sound off: "
              f"{start2}..{stop2}")
        ok_on, onsets = check_roll("sound-on", frames, start1, stop1, start2, args, args.out)
        ok_off, off_onsets = check_roll("sound-off", frames, start2, stop2, None, args, args.out)
        ok &= ok_on and ok_off

        path, first, count, gaps = facts["recording"]
        if gaps:
            raise CheckFailure(f"the recorder missed {gaps} cycles")
        recording = Recording(read_recording(path, count), first, count)
        ok &= check_audio(recording, facts["kit_sounds"], (start1, stop1, onsets),
                          (start2, stop2, off_onsets))
    except (CheckFailure, align_jack_capture.AlignmentError, OSError, EOFError,
            subprocess.SubprocessError) as error:
        print(f"check failed: {error}", file=sys.stderr)
        return 1
    print("all checks held" if ok else "some checks failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
