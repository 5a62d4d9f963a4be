#!/usr/bin/python3
"""Tests of the tools the host tests stand on: the offline renderer (what the plug-in must play
for a given transport), the capture checker (whether a recording matches it) and the alignment
of a jack_midi_dump recording (where a recording sits on the roll).

usage: test_host_tools.py [unittest options]   with PLINKROW_OFFLINE_RENDER set to the renderer
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_capture.py")
ALIGNER = os.path.join(HERE, "align_jack_capture.py")
RENDERER = os.environ.get("PLINKROW_OFFLINE_RENDER", "")
PYTHON = "/usr/bin/python3"

_home = None


def setUpModule():
    # Nothing here may read or write the real user's files.
    global _home
    _home = tempfile.TemporaryDirectory(prefix="plinkrow-host-tools-")
    for name, sub in (("HOME", ""), ("XDG_CONFIG_HOME", ".config"),
                      ("XDG_CACHE_HOME", ".cache"), ("XDG_DATA_HOME", ".local/share")):
        path = os.path.join(_home.name, sub)
        os.makedirs(path, exist_ok=True)
        os.environ[name] = path


def tearDownModule():
    _home.cleanup()


def render(*args):
    result = subprocess.run([RENDERER] + [str(a) for a in args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, timeout=60, check=False)
    return result.returncode, [line.split() for line in result.stdout.splitlines()]


def note_ons(events):
    return [(int(e[0]), int(e[2])) for e in events if e[1] == "on"]


class Files:
    """Temporary files for one test."""

    def __init__(self, test):
        self.folder = tempfile.TemporaryDirectory(prefix="plinkrow-host-tools-")
        test.addCleanup(self.folder.cleanup)

    def write(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def path(self, name):
        return os.path.join(self.folder.name, name)


# One bar of the starter groove at 120 bpm and 48 kHz: kick (36) on steps 0, 4, 8, 12, snare (37)
# on 4 and 12, closed hat (38) on every even step; a step is 6000 samples, a note 25 ms long.
FIRST_BAR_ONS = sorted(
    [(s * 6000, 36) for s in (0, 4, 8, 12)] + [(s * 6000, 37) for s in (4, 12)] +
    [(s * 6000, 38) for s in range(0, 16, 2)])


@unittest.skipUnless(RENDERER and os.access(RENDERER, os.X_OK),
                     "PLINKROW_OFFLINE_RENDER does not name the renderer")
class OfflineRenderer(unittest.TestCase):
    def test_a_fresh_instance_plays_the_starter_groove_on_exact_samples(self):
        for block in (64, 256, 1024, 4096):
            with self.subTest(block=block):
                status, events = render("--block", block, "--samples", 96000)
                self.assertEqual(status, 0)
                self.assertEqual(sorted(note_ons(events)), FIRST_BAR_ONS)
                ons = [e for e in events if e[1] == "on"]
                self.assertTrue(all(e[3] == "100" for e in ons))
                offs = sorted((int(e[0]), int(e[2])) for e in events if e[1] == "off")
                self.assertEqual(offs, sorted((s + 1200, n) for s, n in FIRST_BAR_ONS))

    def test_transport_changes_take_effect_at_their_sample_inside_a_block(self):
        cases = [
            # name, arguments, events expected around the change (sample range, events)
            ("a stop cuts the sounding notes",
             ["--stop-at", 600], (0, 96000),
             [[0, "on", 36], [0, "on", 38], [600, "off", 36], [600, "off", 38]]),
            ("a locate ends the sounding notes and plays the step it lands on",
             ["--locate", "600:1.0"], (0, 7000),
             [[0, "on", 36], [0, "on", 38], [600, "off", 36], [600, "off", 38],
              [600, "on", 36], [600, "on", 37], [600, "on", 38],
              [1800, "off", 36], [1800, "off", 37], [1800, "off", 38]]),
            ("a locate between steps plays the next step where it falls",
             ["--locate", "1000:0.375"], (900, 20000),
             [[1000, "off", 36], [1000, "off", 38], [4000, "on", 38], [5200, "off", 38],
              [16000, "on", 36], [16000, "on", 37], [16000, "on", 38],
              [17200, "off", 36], [17200, "off", 37], [17200, "off", 38]]),
            ("a roll that stops and starts again begins with the step it starts on",
             ["--stop-at", 6000, "--play-at", "12100:2.0"], (6000, 14000),
             [[12100, "on", 36], [12100, "on", 38], [13300, "off", 36], [13300, "off", 38]]),
        ]
        for name, args, (start, end), wanted in cases:
            with self.subTest(name):
                status, events = render("--block", 256, "--samples", 48000, *args)
                self.assertEqual(status, 0)
                got = [[int(e[0]), e[1], int(e[2])] for e in events
                       if start <= int(e[0]) < end]
                self.assertEqual(got, wanted)

    def test_a_roll_from_a_song_position_starts_with_the_step_after_it(self):
        # The jalv test relies on this: from 9.375 the next step (9.5) is 3000 samples away.
        status, events = render("--block", 256, "--start-ppq", 9.375, "--samples", 20000)
        self.assertEqual(status, 0)
        self.assertEqual(note_ons(events)[0], (3000, 38))

    def test_bad_arguments_are_refused(self):
        for args in (["--bogus", "1"], ["--locate", "5"], ["--block", "0"], ["--rate", "-1"],
                     ["--samples", "x"], ["--stop-at"]):
            with self.subTest(args=args):
                status, events = render(*args)
                self.assertEqual(status, 2)
                self.assertEqual(events, [])


def run_checker(files, expected, captured, *options):
    result = subprocess.run(
        [PYTHON, CHECKER, "--expected", files.write("expected.txt", expected),
         "--capture", files.write("capture.txt", captured), "--label", "t", *options],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30, check=False)
    return result.returncode, result.stdout + result.stderr


GROOVE = """0 on 36 100
0 on 38 100
1200 off 36 0
1200 off 38 0
12000 on 38 100
13200 off 38 0
"""


class CaptureChecker(unittest.TestCase):
    def test_verdicts(self):
        cases = [
            # name, capture, options, exit status, text the output must hold
            ("the same events pass", GROOVE, [], 0,
             "t: note-ons matched 3/3, largest offset 0 samples, note lengths 1200..1200 samples"),
            ("a note-on a sample late fails without tolerance",
             GROOVE.replace("12000 on", "12001 on").replace("13200", "13201"), [], 1,
             "missing: note-on 38 velocity 100 at 12000"),
            ("and passes within it",
             GROOVE.replace("12000 on", "12001 on").replace("13200", "13201"),
             ["--tolerance", "1"], 0, "largest offset 1 samples"),
            ("a missing note fails", "\n".join(GROOVE.splitlines()[:4]) + "\n", [], 1,
             "missing: note-on 38 velocity 100 at 12000"),
            ("an extra note fails", GROOVE + "30000 on 40 100\n31200 off 40 0\n", [], 1,
             "extra: note-on 40 velocity 100 at 30000"),
            ("a doubled note fails", GROOVE + "12000 on 38 100\n13200 off 38 0\n", [], 1,
             "doubled: note-on 38 velocity 100 at 12000"),
            ("a wrong velocity fails", GROOVE.replace("12000 on 38 100", "12000 on 38 127"), [],
             1, "extra: note-on 38 velocity 127 at 12000"),
            ("a short note fails", GROOVE.replace("13200", "13000"), [], 1,
             "length: note 38 at 12000 lasts 1000 samples, the expected note 1200"),
            ("a note longer than the gate fails", GROOVE, ["--gate", "1000"], 1,
             "lasts 1200 samples, the gate 1000"),
            ("a note left sounding fails", GROOVE.replace("13200 off 38 0\n", ""), [], 1,
             "capture: note 38 from 12000 is left sounding at the end"),
            ("a note-off without its note-on fails", GROOVE + "20000 off 36 0\n", [], 1,
             "capture: note-off of note 36 at 20000 without a note-on"),
            ("a note switched on while it sounds fails",
             GROOVE.replace("1200 off 38 0\n", "") + "1200 off 38 0\n", [], 1,
             "capture: note 38 on again at 12000 while the one from 0 still sounds"),
            ("a message that is not a note must match too", GROOVE + "500 other b9 7b 00\n", [],
             1, "extra: message b9 7b 00 at 500"),
            ("a line that cannot be read is an error", GROOVE + "12x on 36 100\n", [], 2,
             "cannot read '12x on 36 100'"),
        ]
        for name, captured, options, status, text in cases:
            with self.subTest(name):
                got_status, output = run_checker(Files(self), GROOVE, captured, *options)
                self.assertEqual(got_status, status, output)
                self.assertIn(text, output)

    def test_a_note_cut_short_in_both_passes_unless_a_gate_is_demanded(self):
        cut = GROOVE.replace("13200 off", "12600 off")
        self.assertEqual(run_checker(Files(self), cut, cut)[0], 0)
        status, output = run_checker(Files(self), cut, cut, "--gate", "1200")
        self.assertEqual(status, 1)
        self.assertIn("lasts 600 samples, the gate 1200", output)

    def test_an_empty_expectation_is_refused_unless_allowed(self):
        status, output = run_checker(Files(self), "", "")
        self.assertEqual(status, 1)
        self.assertIn("no note-ons", output)
        self.assertEqual(run_checker(Files(self), "", "", "--allow-empty")[0], 0)


# What jalv -d prints for a roll from 0 repositioned to 225000 while rolling, then stopped.
def jalv_positions(stop_frame, locate_starting=True, locate_frame=225000, bar_beat="1.375"):
    def position(frame, speed, bar_beat=None, bar=None):
        text = (f'\n## Position ##\n[]\n\ta time:Position ;\n\ttime:frame "{frame}"^^xsd:long ;\n'
                f'\ttime:speed "{speed}"^^xsd:float')
        if bar_beat is not None:
            text += (f' ;\n\ttime:barBeat "{bar_beat}"^^xsd:float ;\n\ttime:bar "{bar}"^^xsd:long ;'
                     '\n\ttime:beatUnit "4"^^xsd:int ;\n\ttime:beatsPerBar "4.0"^^xsd:float ;\n'
                     '\ttime:beatsPerMinute "120.0"^^xsd:float')
        return text + " .\n\n"
    text = "Block length: 256 frames\n> " + position(0, "0.0") + position(0, "0.0", "0.0", 0)
    text += position(0, "1.0", "0.0", 0)
    if locate_starting:
        text += position(locate_frame, "0.0", "1.38541663", 2)
    text += position(locate_frame, "1.0", bar_beat, 2)
    text += position(stop_frame, "0.0", "1.28125", 3)
    return text + "Exiting...\n"


def dump_lines(events, origin):
    """jack_midi_dump -a lines for renderer events, with the dump's counter at `origin` when
    the roll starts."""
    lines = []
    for sample, kind, note, velocity in events:
        status = "99" if kind == "on" else "89"
        what = "note on " if kind == "on" else "note off"
        lines.append(f"{int(sample) + origin:7d}: {status} {int(note):02x} {int(velocity):02x} "
                     f"{what} (channel  9): pitch {int(note):3d}, velocity {int(velocity):3d}\n")
    return "".join(lines)


@unittest.skipUnless(RENDERER and os.access(RENDERER, os.X_OK),
                     "PLINKROW_OFFLINE_RENDER does not name the renderer")
class JackCaptureAlignment(unittest.TestCase):
    """A dump made from the renderer's own output, as a plug-in that plays exactly right would
    produce it, placed at some cycle of the dump's counter."""

    CYCLE = 256
    ORIGIN = 37 * 256          # the dump had run 37 cycles when the roll started
    LOCATE = 150 * 256 * 4     # the reposition rolls from here (Starting cycle just before)
    STOP_FRAME = 321000

    def roll(self):
        locate = self.LOCATE
        stop = locate + self.STOP_FRAME - 225000
        status, events = render("--block", self.CYCLE, "--samples", stop + 4 * self.CYCLE,
                                "--stop-at", locate - self.CYCLE, "--play-at", f"{locate}:9.375",
                                "--stop-at", stop)
        self.assertEqual(status, 0)
        return [tuple(e) for e in events]

    def align(self, files, dump, positions):
        result = subprocess.run(
            [PYTHON, ALIGNER, "--dump", files.write("dump.log", dump),
             "--positions", files.write("jalv.log", positions), "--renderer", RENDERER,
             "--cycle", str(self.CYCLE), "--locate-frame", "225000",
             "--capture", files.path("capture.txt"), "--expected", files.path("expected.txt")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60, check=False)
        return result.returncode, result.stdout + result.stderr

    def test_a_correct_recording_is_placed_exactly_and_matches_its_render(self):
        files = Files(self)
        roll = self.roll()
        status, output = self.align(files, dump_lines(roll, self.ORIGIN),
                                    jalv_positions(self.STOP_FRAME))
        self.assertEqual(status, 0, output)
        self.assertIn(f"roll start: dump frame {self.ORIGIN}", output)
        self.assertIn(f"at sample {self.LOCATE}, Starting cycle from {self.LOCATE - self.CYCLE}",
                      output)
        self.assertIn(f"stop: sample {self.LOCATE + self.STOP_FRAME - 225000}", output)
        with open(files.path("capture.txt"), encoding="utf-8") as f:
            capture = [tuple(line.split()) for line in f]
        self.assertEqual(capture, roll)
        status, output = run_checker_files(files.path("expected.txt"), files.path("capture.txt"))
        self.assertEqual(status, 0, output)

    def test_recordings_that_cannot_be_placed_are_refused(self):
        roll = self.roll()
        late = [(str(int(e[0]) + 1),) + e[1:] for e in roll]
        status, never_relocated = render("--block", self.CYCLE, "--samples", 300000)
        self.assertEqual(status, 0)
        never_relocated = [tuple(e) for e in never_relocated]
        cases = [
            ("nothing recorded", "", jalv_positions(self.STOP_FRAME), "sent no note-on"),
            ("the roll starting inside a cycle", dump_lines(late, self.ORIGIN),
             jalv_positions(self.STOP_FRAME), "offset 1 of its cycle"),
            ("the reposition not followed",
             dump_lines(never_relocated, self.ORIGIN),
             jalv_positions(self.STOP_FRAME), "did not follow the reposition"),
            ("the first step after the reposition off the cycle grid",
             dump_lines([e if int(e[0]) < self.LOCATE else (str(int(e[0]) + 8),) + e[1:]
                         for e in roll], self.ORIGIN),
             jalv_positions(self.STOP_FRAME), "8 samples late"),
            ("no Starting cycle before the reposition", dump_lines(roll, self.ORIGIN),
             jalv_positions(self.STOP_FRAME, locate_starting=False), "no Starting cycle"),
            ("a reposition elsewhere", dump_lines(roll, self.ORIGIN),
             jalv_positions(self.STOP_FRAME, locate_frame=230000), "rolled from 230000"),
            ("a reposition whose bar and beat disagree with its frame",
             dump_lines(roll, self.ORIGIN), jalv_positions(self.STOP_FRAME, bar_beat="1.38541663"),
             "bar and beat of the reposition are not frame 225000"),
        ]
        for name, dump, positions, text in cases:
            with self.subTest(name):
                status, output = self.align(Files(self), dump, positions)
                self.assertEqual(status, 1, output)
                self.assertIn(text, output)


def run_checker_files(expected, captured):
    result = subprocess.run([PYTHON, CHECKER, "--expected", expected, "--capture", captured],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            timeout=30, check=False)
    return result.returncode, result.stdout + result.stderr


if __name__ == "__main__":
    unittest.main(argv=sys.argv)
