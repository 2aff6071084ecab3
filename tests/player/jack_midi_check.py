#!/usr/bin/env python3
"""Checks a recording of the player against the MIDI that played it.

  jack_midi_check.py CAPTURE.wav CAPTURE.log BLOCK FILE_HZ
                     [--xruns XRUNS.log] [--cycles CYCLES.log SIZE...]

CAPTURE.wav holds the player's two outputs (32-bit float) and CAPTURE.log the
sequencer's events ("FRAME b0 b1 b2", hex) on the same frame clock. For every
note whose note-on and note-off are both in the log: the sound starts within
one block of the note-on's frame, plays at FILE_HZ * 2^((note - 60) / 12),
is the same on both outputs without a jump in between, and stops within one block of the note-off's
frame, with silence until the next note, and no silent stretch (a cycle
left out) inside it. Prints each note's figures.
A FILE_HZ of 0 means no sample is loaded: the notes must leave silence.
With XRUNS.log (the frames at which the server reported an xrun, from the
capture) a note the server reported an xrun during is not judged: a busy
machine, not the player, spoilt it; at least three notes must be left.
With CYCLES.log (the capture's block sizes, "FRAME SIZE" at each change) the
recording must have seen the block sizes SIZE... in that order, a judged
note must start at each size, and one must be held across a change.
Exits 1 when a judged note is wrong, 3 when too few notes are left to judge.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from recording import frequency_between, notes_of, read_float_wav, read_midi_log, rising_crossings  # noqa: E402

LOUD = 1e-3      # a played frame of the half-scale test tone is far above this
SILENT = 1e-5


def whole_notes(events):
    """(note, on frame, off frame) for each note with both ends in the log."""
    return sorted(((note, on, off) for note, _, on, off in notes_of(events) if off is not None), key=lambda n: n[1])


def frequency(samples, rate):
    """From the first to the last upward zero crossing, interpolated."""
    return frequency_between(rising_crossings(samples, 0, len(samples)), rate)


def discontinuities(samples, hz, rate):
    """Frames where the tone steps further than a sine of its pitch and peak can."""
    peak = max(abs(x) for x in samples)
    limit = 1.5 * 2 * math.pi * hz / rate * peak
    return [i for i in range(1, len(samples)) if abs(samples[i] - samples[i - 1]) > limit]


def longest_silence(samples):
    """The longest run of frames that are silent."""
    longest = run = 0
    for x in samples:
        run = run + 1 if abs(x) < SILENT * 10 else 0
        longest = max(longest, run)
    return longest


def main():
    wav, log, block, file_hz = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    rest = sys.argv[5:]
    xruns, cycles_log, sizes = [], None, []
    while rest:
        if rest[0] == "--xruns":
            with open(rest[1]) as f:
                xruns = [int(line) for line in f if line.strip()]
            rest = rest[2:]
        elif rest[0] == "--cycles":
            cycles_log, sizes, rest = rest[1], [int(a) for a in rest[2:]], []
        else:
            raise SystemExit("unknown argument %s" % rest[0])
    rate, (left, right) = read_float_wav(wav)
    events = read_midi_log(log)
    notes = whole_notes(events)
    note_ons = [frame for frame, data in events if data[0] & 0xF0 == 0x90 and data[2] > 0]
    failures = []

    # An xrun is reported a little after the cycle it spoilt.
    spoilt = [(n, on, off) for n, on, off in notes
              if any(on - 8192 <= frame <= off + 2 * block + rate // 10 for frame in xruns)]
    for note, on, off in spoilt:
        print("note %d at %d: the server reported an xrun meanwhile; not judged" % (note, on))
    notes = [n for n in notes if n not in spoilt]

    played = {n for n, _, _ in notes}
    if (not {60, 72} <= played or len(notes) < 3) and not spoilt:
        failures.append("the log holds too few whole notes: %s" % notes)
    undecided = len(notes) < 3

    if file_hz == 0:
        loudest = max(max(abs(x) for x in left), max(abs(x) for x in right))
        print("no sample loaded: the loudest frame is %g" % loudest)
        if loudest > SILENT:
            failures.append("notes sound with no sample loaded")
        notes = []

    for index, (note, on, off) in enumerate(notes):
        following = next((frame for frame in note_ons if frame > on), len(left))
        window = max(0, on - block)
        onset = next((i for i in range(window, off) if abs(left[i]) > LOUD), None)
        if onset is None:
            failures.append("note %d at %d: no sound" % (note, on))
            continue
        # Sound at the very start of the window looked at began before it:
        # a voice that nothing started now, not this note a block early.
        if onset == window > 0 and abs(left[window - 1]) > SILENT:
            failures.append("note %d at %d: something sounds already before its note-on" % (note, on))
            continue

        last_loud = max(i for i in range(onset, following) if abs(left[i]) > SILENT)
        start_error, stop_error = onset - on, last_loud + 1 - off
        expected = file_hz * 2 ** ((note - 60) / 12)
        measured = frequency(left[on + rate // 20:off - rate // 20], rate)
        channel_gap = max(abs(a - b) for a, b in zip(left[on:off], right[on:off]))
        print("note %d on at frame %d: sound from %+d frames, %.2f Hz (expected %.2f), "
              "silent from %+d frames after the note-off" % (note, on, start_error, measured, expected, stop_error))

        if not 0 <= start_error < block:
            failures.append("note %d at %d starts %+d frames from its note-on" % (note, on, start_error))
        if abs(measured / expected - 1) > 0.002:
            failures.append("note %d plays at %.2f Hz, not %.2f" % (note, measured, expected))
        jumps = discontinuities(left[onset + 1:off], expected, rate)
        if jumps:
            failures.append("note %d at %d jumps at frames %s (a lost or repeated block?)"
                            % (note, on, [onset + 1 + j for j in jumps[:5]]))
        silence = longest_silence(left[onset + 1:off])
        if silence > 3:
            failures.append("note %d at %d falls silent for %d frames (a silent cycle?)" % (note, on, silence))
        if channel_gap > 1e-6:
            failures.append("note %d: the outputs differ by %g" % (note, channel_gap))
        if not 0 <= stop_error < block:
            failures.append("note %d sounds until %+d frames after its note-off" % (note, stop_error))

    if cycles_log is not None:
        with open(cycles_log) as f:
            changes = [tuple(int(v) for v in line.split()) for line in f if line.strip()]
        seen = [size for _, size in changes]
        print("block sizes: %s" % " -> ".join("%d from frame %d" % (size, frame) for frame, size in changes))
        if seen != sizes:
            failures.append("the block sizes were %s, not %s" % (seen, sizes))
        held = [(note, on, off, frame) for note, on, off in notes for frame, _ in changes[1:] if on < frame < off]
        for note, on, off, frame in held:
            print("note %d (%d to %d) held across the change at frame %d" % (note, on, off, frame))
        if not held:
            undecided = undecided or bool(spoilt)
            if not spoilt:
                failures.append("no note was held across a change of block size")
        bounds = [frame for frame, _ in changes] + [len(left)]
        for (start, size), end in zip(changes, bounds[1:]):
            if not any(start <= on < end for _, on, _ in notes):
                print("no judged note starts while the block size is %d" % size)
                undecided = undecided or bool(spoilt)
                if not spoilt:
                    failures.append("no note starts while the block size is %d" % size)

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    if undecided:
        print("UNDECIDED: the xruns left too few notes to judge")
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
