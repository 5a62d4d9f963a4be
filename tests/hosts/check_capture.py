#!/usr/bin/python3
"""Compares the MIDI a host recorded from the plug-in with what the offline renderer says it
must play.

Both files hold one event per line, as plinkrow_offline_render prints them:

    <sample> on <note> <velocity>
    <sample> off <note> <velocity>
    <sample> other <hex bytes>

with <sample> counted from the first sample of the roll in both. Blank lines and lines that
start with '#' are skipped; events of the same sample keep their order in the file.

It checks that
  - every expected note-on has exactly one recorded note-on of the same note and velocity within
    +-tolerance samples, and every recorded one has an expected one (nothing doubled, missing or
    extra); any other message must likewise be recorded once, byte for byte;
  - every note-on is followed by its note-off: with --gate G exactly G samples later (within the
    tolerance), otherwise as long as the expected note it matched, since a stop or a locate may
    cut a note short;
  - no note is switched on again while it sounds, no note-off comes without its note-on, and
    nothing is left sounding at the end.

It prints one summary line, then the first problems, and exits 0 only when everything holds
(1 when something does not, 2 when a file cannot be read).
"""

import argparse
import sys
from collections import defaultdict

MAX_LISTED_PROBLEMS = 12


class FormatError(Exception):
    pass


class Event:
    __slots__ = ("sample", "kind", "note", "velocity", "data", "line")

    def __init__(self, sample, kind, note=None, velocity=None, data=None, line=0):
        self.sample = sample
        self.kind = kind
        self.note = note
        self.velocity = velocity
        self.data = data
        self.line = line


class Note:
    """A note-on with the note-off that ended it (None while it still sounds)."""

    __slots__ = ("on", "off")

    def __init__(self, on):
        self.on = on
        self.off = None

    @property
    def length(self):
        return None if self.off is None else self.off.sample - self.on.sample


def parse_events(path):
    events = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, start=1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            try:
                sample = int(fields[0])
                kind = fields[1]
                if kind in ("on", "off") and len(fields) == 4:
                    note, velocity = int(fields[2]), int(fields[3])
                    if not (0 <= note <= 127 and 0 <= velocity <= 127):
                        raise ValueError
                    events.append(Event(sample, kind, note, velocity, line=number))
                elif kind == "other" and len(fields) >= 3:
                    data = bytes(int(b, 16) for b in fields[2:])
                    events.append(Event(sample, kind, data=data, line=number))
                else:
                    raise ValueError
            except (ValueError, IndexError):
                raise FormatError(f"{path}:{number}: cannot read '{line}'")
    return events


def pair_notes(events, name, problems):
    """Pairs each note-on with the next note-off of the same note, in file order."""
    notes = []
    sounding = {}
    for e in events:
        if e.kind == "on":
            if e.note in sounding:
                earlier = sounding[e.note].on
                problems.append(
                    f"{name}: note {e.note} on again at {e.sample} while the one from "
                    f"{earlier.sample} still sounds")
            note = Note(e)
            sounding[e.note] = note
            notes.append(note)
        elif e.kind == "off":
            note = sounding.pop(e.note, None)
            if note is None:
                problems.append(
                    f"{name}: note-off of note {e.note} at {e.sample} without a note-on")
            else:
                note.off = e
    for note in sorted(sounding.values(), key=lambda n: n.on.sample):
        problems.append(
            f"{name}: note {note.on.note} from {note.on.sample} is left sounding at the end")
    return notes


def match_in_order(expected, captured, tolerance, key):
    """Matches two lists sorted by sample, one to one, each pair within the tolerance. Walking
    both in order and pairing greedily finds the largest possible matching for intervals of equal
    width. Returns (pairs, unmatched expected, unmatched captured)."""
    pairs, missing, extra = [], [], []
    i = j = 0
    while i < len(expected) and j < len(captured):
        e, c = key(expected[i]), key(captured[j])
        if c < e - tolerance:
            extra.append(captured[j])
            j += 1
        elif c > e + tolerance:
            missing.append(expected[i])
            i += 1
        else:
            pairs.append((expected[i], captured[j]))
            i += 1
            j += 1
    missing.extend(expected[i:])
    extra.extend(captured[j:])
    return pairs, missing, extra


def check(expected_events, captured_events, tolerance, gate):
    problems = []
    expected_notes = pair_notes(expected_events, "expected", problems)
    captured_notes = pair_notes(captured_events, "capture", problems)

    # Note-ons, note by note (and velocity by velocity, so a wrong velocity shows as a missing
    # and an extra note-on at the same place).
    by_key_expected, by_key_captured = defaultdict(list), defaultdict(list)
    for n in expected_notes:
        by_key_expected[(n.on.note, n.on.velocity)].append(n)
    for n in captured_notes:
        by_key_captured[(n.on.note, n.on.velocity)].append(n)

    pairs, missing, extra = [], [], []
    for k in set(by_key_expected) | set(by_key_captured):
        p, m, x = match_in_order(sorted(by_key_expected[k], key=lambda n: n.on.sample),
                                 sorted(by_key_captured[k], key=lambda n: n.on.sample),
                                 tolerance, lambda n: n.on.sample)
        pairs += p
        missing += m
        extra += x

    matched_samples = defaultdict(list)
    for e, c in pairs:
        matched_samples[c.on.note].append(c.on.sample)
    for n in sorted(missing, key=lambda n: n.on.sample):
        problems.append(
            f"missing: note-on {n.on.note} velocity {n.on.velocity} at {n.on.sample}")
    for n in sorted(extra, key=lambda n: n.on.sample):
        doubled = any(abs(s - n.on.sample) <= max(tolerance, 0)
                      for s in matched_samples[n.on.note])
        problems.append(
            f"{'doubled' if doubled else 'extra'}: note-on {n.on.note} velocity "
            f"{n.on.velocity} at {n.on.sample}")

    # Lengths of the notes that matched.
    lengths = []
    for e, c in sorted(pairs, key=lambda p: p[1].on.sample):
        if c.length is None:
            continue  # already reported as left sounding
        lengths.append(c.length)
        if gate is not None:
            wanted, why = gate, "the gate"
        elif e.length is not None:
            wanted, why = e.length, "the expected note"
        else:
            continue
        if abs(c.length - wanted) > tolerance:
            problems.append(
                f"length: note {c.on.note} at {c.on.sample} lasts {c.length} samples, "
                f"{why} {wanted}")

    # Everything else, byte for byte.
    others_expected = sorted((e for e in expected_events if e.kind == "other"),
                             key=lambda e: (e.data, e.sample))
    others_captured = sorted((e for e in captured_events if e.kind == "other"),
                             key=lambda e: (e.data, e.sample))
    for data in {e.data for e in others_expected} | {e.data for e in others_captured}:
        _, m, x = match_in_order([e for e in others_expected if e.data == data],
                                 [e for e in others_captured if e.data == data], tolerance,
                                 lambda e: e.sample)
        problems += [f"missing: message {e.data.hex(' ')} at {e.sample}" for e in m]
        problems += [f"extra: message {e.data.hex(' ')} at {e.sample}" for e in x]

    largest_offset = max((abs(c.on.sample - e.on.sample) for e, c in pairs), default=0)
    summary = (f"note-ons matched {len(pairs)}/{len(expected_notes)}, "
               f"largest offset {largest_offset} samples, ")
    summary += (f"note lengths {min(lengths)}..{max(lengths)} samples" if lengths
                else "no complete notes")
    if extra:
        summary += f", {len(extra)} recorded note-ons not expected"
    return summary, problems, len(expected_notes)


def main(argv):
    parser = argparse.ArgumentParser(
        description="Compare a host's MIDI recording with the offline render.")
    parser.add_argument("--expected", required=True, help="the renderer's output")
    parser.add_argument("--capture", required=True, help="what the host recorded")
    parser.add_argument("--tolerance", type=int, default=0,
                        help="largest allowed offset of a note-on, in samples (0)")
    parser.add_argument("--gate", type=int,
                        help="every note lasts exactly this many samples")
    parser.add_argument("--label", default="capture", help="name for the summary line")
    parser.add_argument("--allow-empty", action="store_true",
                        help="accept an expected file without note-ons")
    args = parser.parse_args(argv)
    if args.tolerance < 0:
        parser.error("--tolerance must not be negative")

    try:
        expected = parse_events(args.expected)
        captured = parse_events(args.capture)
    except (OSError, FormatError) as error:
        print(f"{args.label}: {error}", file=sys.stderr)
        return 2

    summary, problems, expected_count = check(expected, captured, args.tolerance, args.gate)
    if expected_count == 0 and not args.allow_empty:
        problems.insert(0, "the expected file has no note-ons: nothing to compare")

    print(f"{args.label}: {summary}" + (f", {len(problems)} problems" if problems else ""))
    for problem in problems[:MAX_LISTED_PROBLEMS]:
        print(f"  {problem}")
    if len(problems) > MAX_LISTED_PROBLEMS:
        print(f"  ... and {len(problems) - MAX_LISTED_PROBLEMS} more")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
