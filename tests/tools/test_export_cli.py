#!/usr/bin/python3
"""The MIDI file exporter as a musician runs it: plinkrow-export on the command line, its files
read by a MIDI reader that nobody here wrote (mido, from Debian's python3-mido) and compared
with the framework's reading and with what the offline renderer says the processor plays;
bad input gets a message, a non-zero exit and no file.

usage: test_export_cli.py [unittest options]
  with PLINKROW_EXPORT, PLINKROW_EXPORT_FIXTURES and PLINKROW_OFFLINE_RENDER set
"""

import os
import subprocess
import tempfile
import unittest

import mido

EXPORT = os.environ.get("PLINKROW_EXPORT", "")
FIXTURES = os.environ.get("PLINKROW_EXPORT_FIXTURES", "")
RENDERER = os.environ.get("PLINKROW_OFFLINE_RENDER", "")
DRUM_CHANNEL = 9  # channel 10, counted from 0
RATE = 48000
GATE_TAIL_SECONDS = 1

_home = None


def setUpModule():
    # Nothing here may read or write the real user's files.
    global _home
    _home = tempfile.TemporaryDirectory(prefix="plinkrow-export-cli-")
    for name, sub in (("HOME", ""), ("XDG_CONFIG_HOME", ".config"),
                      ("XDG_CACHE_HOME", ".cache"), ("XDG_DATA_HOME", ".local/share")):
        path = os.path.join(_home.name, sub)
        os.makedirs(path, exist_ok=True)
        os.environ[name] = path


def tearDownModule():
    _home.cleanup()


def run(*arguments):
    return subprocess.run([EXPORT, *arguments], capture_output=True, text=True, timeout=120)


def mido_notes(path):
    """(tick, 'on'|'off', note, velocity) of every note event, as mido reads the file."""
    midi = mido.MidiFile(path)
    events = []
    for track in midi.tracks:
        tick = 0
        for message in track:
            tick += message.time
            if message.type == "note_on" and message.velocity > 0:
                events.append((tick, "on", message.note, message.velocity))
            elif message.type in ("note_on", "note_off"):
                events.append((tick, "off", message.note, 0))
    return midi, events


def framework_notes(path):
    lines = subprocess.run([FIXTURES, "dump", path], capture_output=True, text=True,
                           check=True, timeout=60).stdout.splitlines()
    events = []
    for line in lines[1:]:
        tick, kind, note, velocity = line.split()
        events.append((int(tick), kind, int(note), int(velocity)))
    return int(lines[0].split()[1]), events


def rendered_notes(bars, bpm, ppq):
    """What the processor plays for a new instance, rolled by the offline renderer, in the
    exporter's terms: nothing starts at or after the end; notes begun before keep their gate."""
    end = round(bars * 4 * 60 * RATE / bpm)
    lines = subprocess.run([RENDERER, "--bpm", str(bpm), "--samples",
                            str(end + GATE_TAIL_SECONDS * RATE)],
                           capture_output=True, text=True, check=True, timeout=60).stdout
    sounding = set()
    events = []
    for line in lines.splitlines():
        sample, kind, *rest = line.split()
        if kind not in ("on", "off"):
            continue
        sample, note, velocity = int(sample), int(rest[0]), int(rest[1])
        if kind == "on" and sample >= end or kind == "off" and note not in sounding:
            continue
        (sounding.add if kind == "on" else sounding.discard)(note)
        tick = round(sample * bpm * ppq / (60 * RATE))
        events.append((tick, kind, note, velocity if kind == "on" else 0))
    return events


class Export(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="plinkrow-export-")
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def export(self, *arguments):
        output = self.path("out.mid")
        result = run("--output", output, *arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        return output

    def test_a_new_instance_gives_what_the_processor_plays(self):
        for bars, bpm, ppq in ((4, 120, 960), (2, 93, 480), (1, 137.5, 96)):
            with self.subTest(bars=bars, bpm=bpm, ppq=ppq):
                output = self.export("--bars", str(bars), "--bpm", str(bpm), "--ppq", str(ppq))
                midi, notes = mido_notes(output)
                self.assertEqual(midi.type, 1)
                self.assertEqual(midi.ticks_per_beat, ppq)
                self.assertEqual(len(midi.tracks), 2)
                tempos = [m.tempo for m in midi.tracks[0] if m.type == "set_tempo"]
                self.assertEqual(tempos, [round(60_000_000 / bpm)])
                metres = [(m.numerator, m.denominator, m.clocks_per_click,
                           m.notated_32nd_notes_per_beat)
                          for m in midi.tracks[0] if m.type == "time_signature"]
                self.assertEqual(metres, [(4, 4, 24, 8)])
                names = [m.name for m in midi.tracks[1] if m.type == "track_name"]
                self.assertEqual(names, ["Plinkrow"])
                channels = {m.channel for m in midi.tracks[1] if m.type in ("note_on", "note_off")}
                self.assertEqual(channels, {DRUM_CHANNEL})

                self.assertEqual(framework_notes(output), (ppq, notes))
                self.assertEqual(notes, rendered_notes(bars, bpm, ppq))
                self.assertGreater(len(notes), 8 * bars)

    def test_swing_moves_the_odd_sixteenths(self):
        state = self.path("swing.state")
        subprocess.run([FIXTURES, "state", state, "--swing", "75", "--steps", "1:1:ffff"],
                       check=True, timeout=60)
        _, notes = mido_notes(self.export("--state", state, "--bars", "1"))
        ons = [tick for tick, kind, _, _ in notes if kind == "on"]
        self.assertEqual(ons, [pair * 480 + (360 if odd else 0)
                               for pair in range(8) for odd in (0, 1)])

    def test_a_chain_changes_patterns_at_the_bar(self):
        state = self.path("chain.state")
        subprocess.run([FIXTURES, "state", state, "--steps", "1:1:1111", "--steps", "3:2:1111"],
                       check=True, timeout=60)
        _, notes = mido_notes(self.export("--state", state, "--chain", "1,3,1", "--bars", "1"))
        first_note, second_note = 36, 37  # the chromatic map's notes of tracks 1 and 2
        ons = [(tick, note) for tick, kind, note, _ in notes if kind == "on"]
        bar = 4 * 960
        self.assertEqual([tick for tick, note in ons if note == second_note],
                         [bar + beat * 960 for beat in range(4)])
        self.assertEqual([tick for tick, note in ons if note == first_note],
                         [beat * 960 for beat in range(4)] + [2 * bar + beat * 960 for beat in range(4)])

    def test_bad_input_says_so_and_writes_nothing(self):
        not_a_state = self.path("text.state")
        with open(not_a_state, "w") as file:
            file.write("these bytes are no Plinkrow state")
        unreadable_folder = self.path("a file")
        with open(unreadable_folder, "w") as file:
            file.write("not a folder")
        cases = [
            ("missing state file", ["--state", self.path("missing.state")], "No state file"),
            ("not a state", ["--state", not_a_state], "is not a saved Plinkrow state"),
            ("pattern 17", ["--pattern", "17"], "Pattern '17' is not one of 1 to 16"),
            ("pattern 0", ["--pattern", "0"], "Pattern '0' is not one of 1 to 16"),
            ("chain with 17", ["--chain", "1,17"], "Pattern '17' is not one of 1 to 16"),
            ("no bars", ["--bars", "0"], "--bars must be"),
            ("negative bars", ["--bars", "-3"], "--bars must be"),
            ("tempo 0", ["--bpm", "0"], "--bpm must be a tempo above 0"),
            ("negative tempo", ["--bpm", "-120"], "--bpm must be a tempo above 0"),
            ("tempo not a number", ["--bpm", "fast"], "--bpm must be a tempo above 0"),
            ("both pattern and chain", ["--pattern", "1", "--chain", "1,2"], "not both"),
            ("unknown option", ["--loud", "yes"], "Unknown option --loud"),
        ]
        for what, arguments, message in cases:
            with self.subTest(what):
                output = self.path("bad.mid")
                result = run("--output", output, *arguments)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(output))

        result = run()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("--output FILE is required", result.stderr)

        output = os.path.join(unreadable_folder, "out.mid")
        result = run("--output", output)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("does not exist", result.stderr)
        self.assertFalse(os.path.exists(output))
        self.assertEqual(sorted(os.listdir(self.folder.name)), ["a file", "text.state"],
                         "no temporary file is left behind")

    def test_help(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn("usage: plinkrow-export", result.stdout)


if __name__ == "__main__":
    unittest.main()
