"""Reading and measuring recordings of the plug-in: float WAV files, MIDI
logs as vexlo-jack-capture writes them ("FRAME b0 b1 b2", hex, on the
recording's frame clock), and a note's pitch, level and silence. Shared by
the checks of the Ardour render, the jalv graph and the player. Standard
library only."""

import math
import struct


def read_float_wav(path):
    """Channels of a 32-bit float WAV (format 3), and its rate."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + " is not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError(path + " has no fmt or data chunk")
    kind, channels, rate, _, _, bits = fmt
    if kind != 3 or bits != 32:
        raise ValueError("%s is not 32-bit float (format %d, %d bits)" % (path, kind, bits))
    values = struct.unpack("<%df" % (len(samples) // 4), samples)
    return rate, [list(values[c::channels]) for c in range(channels)]


def read_midi_log(path):
    """(frame, [status, data...]) for each event of the log, in its order."""
    events = []
    with open(path, encoding="ascii") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 4:
                events.append((int(fields[0]), [int(b, 16) for b in fields[1:]]))
    return events


def notes_of(events):
    """[note, velocity, on frame, off frame] for each note, in the order of
    their note-ons; a note still held at the end has no off frame (None)."""
    notes, held = [], {}
    for frame, data in events:
        kind, note, velocity = data[0] & 0xF0, data[1], data[2]
        if kind == 0x90 and velocity > 0:
            held[note] = len(notes)
            notes.append([note, velocity, frame, None])
        elif (kind == 0x80 or kind == 0x90) and note in held:
            notes[held.pop(note)][3] = frame
    return notes


def rising_crossings(x, start, end):
    """Positions, interpolated between samples, where x rises through zero
    between samples start and end."""
    points = []
    for i in range(max(start, 1), end):
        if x[i - 1] < 0.0 <= x[i]:
            points.append(i - 1 + x[i - 1] / (x[i - 1] - x[i]))
    return points


def frequency_between(crossings, rate):
    """The frequency from the first to the last of two or more crossings."""
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])


def rms_between(x, crossings):
    """The RMS level over whole periods: from the first to the last crossing."""
    lo, hi = int(math.ceil(crossings[0])), int(math.floor(crossings[-1]))
    return math.sqrt(sum(v * v for v in x[lo:hi]) / (hi - lo))


def stray_frames(x, covered, threshold):
    """Frames louder than threshold outside every (start, end) span."""
    return [i for i, v in enumerate(x) if abs(v) > threshold and not any(s <= i < e for s, e in covered)]


def report(failures):
    """Prints each failure; the exit status of a check: 1 when any failed."""
    for f in failures:
        print("FAIL  " + f)
    return 1 if failures else 0
