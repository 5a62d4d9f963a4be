#!/usr/bin/python3
"""Moves the JACK transport to a frame with a complete bar|beat|tick position, while it rolls.

usage: jack_reposition.py FRAME [--bpm 120] [--beats-per-bar 4] [--beat-type 4]

Why not `locate` in jack_transport: a plain locate asks for a position that holds only a frame
(jack_transport_locate leaves every other field at whatever its stack held). When the transport
rolls, JACK 1.9.21 hands that bare position to the timebase master's callback for one cycle as a
continuation (new_pos false) before it notices the locate; jack_transport's callback then adds
ticks and loops `while (tick >= ticks_per_beat)` with ticks_per_beat 0, which never ends: its
process thread spins, every later cycle reports it unfinished and the transport stays in
Starting. A request that carries a valid bar|beat|tick position (jack_transport_reposition with
JackPositionBBT, as a DAW sends it) gives that cycle sane numbers, and from the next cycle on
jack_transport recomputes the position from the frame as it does for any new position.

Standard library only: the JACK client library is reached through ctypes. The client is opened,
asks once and closes again; it never activates, so it takes no part in the process cycle.
"""

import argparse
import ctypes
import ctypes.util
import sys
from fractions import Fraction

JACK_NO_START_SERVER = 0x01
JACK_POSITION_BBT = 0x10
TICKS_PER_BEAT = 1920


class JackPosition(ctypes.Structure):
    """jack_position_t from <jack/types.h> (a packed structure of 136 bytes)."""

    _pack_ = 1
    _fields_ = [
        ("unique_1", ctypes.c_uint64),
        ("usecs", ctypes.c_uint64),
        ("frame_rate", ctypes.c_uint32),
        ("frame", ctypes.c_uint32),
        ("valid", ctypes.c_int),
        ("bar", ctypes.c_int32),
        ("beat", ctypes.c_int32),
        ("tick", ctypes.c_int32),
        ("bar_start_tick", ctypes.c_double),
        ("beats_per_bar", ctypes.c_float),
        ("beat_type", ctypes.c_float),
        ("ticks_per_beat", ctypes.c_double),
        ("beats_per_minute", ctypes.c_double),
        ("frame_time", ctypes.c_double),
        ("next_time", ctypes.c_double),
        ("bbt_offset", ctypes.c_uint32),
        ("audio_frames_per_video_frame", ctypes.c_float),
        ("video_offset", ctypes.c_uint32),
        ("tick_double", ctypes.c_double),
        ("padding", ctypes.c_int32 * 5),
        ("unique_2", ctypes.c_uint64),
    ]


assert ctypes.sizeof(JackPosition) == 136


def bar_beat_tick(frame, rate, bpm, beats_per_bar):
    """Bar (from 1), beat (from 1), tick and bar start tick of a frame, in exact arithmetic."""
    ticks = int(Fraction(frame) * Fraction(bpm) * TICKS_PER_BEAT / (60 * rate))
    beats = ticks // TICKS_PER_BEAT
    bar = beats // beats_per_bar
    return (bar + 1, beats - bar * beats_per_bar + 1, ticks - beats * TICKS_PER_BEAT,
            bar * beats_per_bar * TICKS_PER_BEAT)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("frame", type=int)
    parser.add_argument("--bpm", default="120")
    parser.add_argument("--beats-per-bar", type=int, default=4)
    parser.add_argument("--beat-type", type=int, default=4)
    args = parser.parse_args(argv)

    library = ctypes.util.find_library("jack") or "libjack.so.0"
    jack = ctypes.CDLL(library)
    jack.jack_client_open.restype = ctypes.c_void_p
    jack.jack_client_open.argtypes = [ctypes.c_char_p, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int)]
    jack.jack_get_sample_rate.restype = ctypes.c_uint32
    jack.jack_get_sample_rate.argtypes = [ctypes.c_void_p]
    jack.jack_transport_reposition.restype = ctypes.c_int
    jack.jack_transport_reposition.argtypes = [ctypes.c_void_p, ctypes.POINTER(JackPosition)]
    jack.jack_client_close.restype = ctypes.c_int
    jack.jack_client_close.argtypes = [ctypes.c_void_p]

    status = ctypes.c_int(0)
    client = jack.jack_client_open(b"reposition", JACK_NO_START_SERVER, ctypes.byref(status))
    if not client:
        print(f"jack_reposition: no JACK server (status 0x{status.value:x})", file=sys.stderr)
        return 1
    try:
        rate = jack.jack_get_sample_rate(client)
        bar, beat, tick, bar_start_tick = bar_beat_tick(args.frame, rate, args.bpm,
                                                        args.beats_per_bar)
        pos = JackPosition()
        pos.frame = args.frame
        pos.frame_rate = rate
        pos.valid = JACK_POSITION_BBT
        pos.bar, pos.beat, pos.tick = bar, beat, tick
        pos.bar_start_tick = bar_start_tick
        pos.beats_per_bar = args.beats_per_bar
        pos.beat_type = args.beat_type
        pos.ticks_per_beat = TICKS_PER_BEAT
        pos.beats_per_minute = float(args.bpm)
        result = jack.jack_transport_reposition(client, ctypes.byref(pos))
        if result != 0:
            print(f"jack_reposition: refused ({result})", file=sys.stderr)
            return 1
        print(f"repositioned to frame {args.frame}: {bar}|{beat}|{tick:04d}")
        return 0
    finally:
        jack.jack_client_close(client)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
