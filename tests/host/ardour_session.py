#!/usr/bin/env python3
"""Helpers for the Ardour render test: edits and reads an Ardour session file
and measures the exported audio. Standard library only."""

import base64
import math
import os
import re
import struct
import sys
import wave
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from recording import frequency_between, report, rising_crossings, rms_between, stray_frames  # noqa: E402
import subcommands  # noqa: E402
from subcommands import arg  # noqa: E402

# Ardour 7 writes positions in superclock ticks.
SUPERCLOCK_RATE = 282240000

JUCE_XML_MAGIC = b"VC2!"
ARDOUR_CHUNK_MAGIC = b"VST3"


# --- Ardour's VST3 chunk -----------------------------------------------------
# Ardour keeps a VST3 plug-in's state in the layout of a VST3 preset file:
# "VST3", a version, the 32-character class ID, the offset of a chunk list;
# then the component's stream; then the list: "List", a count and entries of
# a four-character ID, an offset and a size.

def split_chunk(chunk):
    if chunk[:4] != ARDOUR_CHUNK_MAGIC:
        raise ValueError("not a VST3 chunk")
    list_offset = struct.unpack_from("<q", chunk, 40)[0]
    if chunk[list_offset:list_offset + 4] != b"List":
        raise ValueError("VST3 chunk without a chunk list")
    count = struct.unpack_from("<i", chunk, list_offset + 4)[0]
    entries = {}
    for i in range(count):
        base = list_offset + 8 + i * 20
        ident = chunk[base:base + 4].decode("ascii")
        offset, size = struct.unpack_from("<qq", chunk, base + 4)
        entries[ident] = chunk[offset:offset + size]
    return chunk[:40], entries


def join_chunk(header, entries):
    body = bytearray(header) + b"\0" * 8
    table = []
    for ident, data in entries.items():
        table.append((ident, len(body), len(data)))
        body += data
    list_offset = len(body)
    body += b"List" + struct.pack("<i", len(table))
    for ident, offset, size in table:
        body += ident.encode("ascii") + struct.pack("<qq", offset, size)
    struct.pack_into("<q", body, 40, list_offset)
    return bytes(body)


# --- JUCE's part of the component stream --------------------------------------
# The processor's own bytes come first: JUCE's binary XML (magic, length,
# text, a zero byte). The wrapper's private data follows and is kept as is.

def split_component(component):
    if component[:4] != JUCE_XML_MAGIC:
        raise ValueError("the component state does not start with JUCE's binary XML")
    length = struct.unpack_from("<I", component, 4)[0]
    text = component[8:8 + length].decode("utf-8")
    return text, component[8 + length + 1:]


def join_component(text, trailer):
    data = text.encode("utf-8")
    return JUCE_XML_MAGIC + struct.pack("<I", len(data)) + data + b"\0" + trailer


CHUNK = re.compile(r"(<Processor [^>]*type=\"vst3\"[^>]*>.*?<chunk>)([^<]*)(</chunk>)", re.S)


def processor_state(session_text):
    match = CHUNK.search(session_text)
    if match is None:
        raise ValueError("the session holds no VST3 plug-in state")
    header, entries = split_chunk(base64.b64decode(match.group(2)))
    text, trailer = split_component(entries["Comp"])
    return match, header, entries, text, trailer


# --- Ardour's LV2 state ----------------------------------------------------------
# Ardour keeps an LV2 plug-in's state beside the session file, in
# plugins/<processor id>/<state-dir>/state.ttl, and the session names that
# folder. JUCE's LV2 wrapper stores the processor's bytes (its binary XML,
# with no private data after it) there in one string property,
# <plug-in URI>:StateString, as JUCE's own base64 text: the byte count, a dot,
# then six bits a character, least significant first, from its own alphabet.

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
LV2_PROCESSOR = re.compile(r"<Processor id=\"(\d+)\"[^>]*type=\"lv2\"[^>]*>.*?<lv2 [^>]*state-dir=\"([^\"]+)\"", re.S)
STATE_STRING = re.compile(r"(:StateString>\s*\")([^\"]*)(\")")


def juce_base64_decode(text):
    size, dot, chars = text.partition(".")
    if not dot or not size.isdigit():
        raise ValueError("not JUCE base64 text")
    value = 0
    for i, c in enumerate(chars):
        value |= JUCE_BASE64.index(c) << (6 * i)
    size = int(size)
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def juce_base64_encode(data):
    value = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return "%d.%s" % (len(data), "".join(JUCE_BASE64[(value >> (6 * i)) & 63] for i in range(count)))


def lv2_state_file(session_path, session_text):
    match = LV2_PROCESSOR.search(session_text)
    if match is None:
        return None
    return os.path.join(os.path.dirname(os.path.abspath(session_path)), "plugins", match.group(1),
                        match.group(2), "state.ttl")


def lv2_state(state_file):
    with open(state_file, encoding="utf-8") as f:
        turtle = f.read()
    match = STATE_STRING.search(turtle)
    if match is None:
        raise ValueError(state_file + " holds no JUCE state string")
    text, trailer = split_component(juce_base64_decode(match.group(2)))
    return turtle, match, text


# --- Both formats ------------------------------------------------------------------

def with_sample(text, sample):
    # Without JUCE's XML declaration, so that a state the plug-in wrote
    # itself later on can be told from this one.
    text = re.sub(r"^\s*<\?xml[^>]*\?>\s*", "", text)
    text = re.sub(r" samplePath=\"[^\"]*\"", "", text)
    text, n = re.subn(r"<Parameters\b", "<Parameters samplePath=" + quoteattr(sample), text, count=1)
    if n != 1:
        raise ValueError("the plug-in's state has no Parameters element")
    return text


def set_sample(args):
    with open(args.session, encoding="utf-8") as f:
        session = f.read()
    state_file = lv2_state_file(args.session, session)
    if state_file is not None:
        turtle, match, text = lv2_state(state_file)
        encoded = juce_base64_encode(join_component(with_sample(text, args.sample), b""))
        with open(state_file, "w", encoding="utf-8") as f:
            f.write(turtle[:match.start(2)] + encoded + turtle[match.end(2):])
        return
    match, header, entries, text, trailer = processor_state(session)
    entries["Comp"] = join_component(with_sample(text, args.sample), trailer)
    encoded = base64.b64encode(join_chunk(header, entries)).decode("ascii")
    session = session[:match.start(2)] + encoded + session[match.end(2):]
    with open(args.session, "w", encoding="utf-8") as f:
        f.write(session)


def print_state(args):
    with open(args.session, encoding="utf-8") as f:
        session = f.read()
    state_file = lv2_state_file(args.session, session)
    if state_file is not None:
        print(lv2_state(state_file)[2])
        return
    _, _, _, text, trailer = processor_state(session)
    if not trailer.endswith(b"JUCEPrivateData"):
        raise ValueError("the wrapper's private data is missing")
    print(text)


def set_range(args):
    """Ardour's Lua bindings cannot make the session range, which is what
    ardour-export renders, so it is written into the file."""
    with open(args.session, encoding="utf-8") as f:
        session = f.read()
    end = round(args.seconds * SUPERCLOCK_RATE)
    location = ('<Locations>\n    <Location id="90000" name="session" start="a0" end="a%d" '
                'flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n  </Locations>' % end)
    session, n = re.subn(r"<Locations/>|<Locations>.*?</Locations>", location, session, count=1, flags=re.S)
    if n != 1:
        raise ValueError("the session has no Locations element")
    with open(args.session, "w", encoding="utf-8") as f:
        f.write(session)


# --- Audio ----------------------------------------------------------------------

def write_tone(args):
    """A stereo 16-bit cosine: it starts at its peak, so the first sample a
    note plays is plain to see in the render."""
    rate, amplitude, freq = args.rate, args.amplitude, args.frequency
    period = rate / freq
    if period != int(period):
        raise ValueError("the tone must have a whole number of samples per period")
    frames = bytearray()
    for i in range(int(period)):
        value = round(amplitude * 32767 * math.cos(2 * math.pi * i / period))
        frames += struct.pack("<hh", value, value)
    repeats = round(args.seconds * rate / period)
    with wave.open(args.out, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        chunk = bytes(frames) * 1000
        for _ in range(repeats // 1000):
            out.writeframes(chunk)
        out.writeframes(bytes(frames) * (repeats % 1000))


def read_wav(path):
    with wave.open(path, "rb") as w:
        channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        raw = w.readframes(w.getnframes())
    scale = float(1 << (8 * width - 1))
    step = channels * width
    data = [[] for _ in range(channels)]
    for c in range(channels):
        for i in range(c * width, len(raw), step):
            data[c].append(int.from_bytes(raw[i:i + width], "little", signed=True) / scale)
    return rate, data


def check_complete(args):
    """Exit 0 when the WAV's header reads and its data holds SECONDS at its rate."""
    try:
        with wave.open(args.wav, "rb") as w:
            expected = round(args.seconds * w.getframerate())
            frames = w.getnframes()
            data = w.readframes(frames)
            whole = len(data) == frames * w.getnchannels() * w.getsampwidth()
    except (OSError, EOFError, wave.Error) as e:
        print(f"{args.wav}: {e}")
        return 1
    if frames != expected or not whole:
        print(f"{args.wav}: {len(data)} bytes of {frames} frames, expected {expected} frames")
        return 1
    return 0


def analyse(args):
    """Checks each expected note of the render (start and end in samples,
    frequency and peak level) and that nothing else sounds."""
    rate, channels = read_wav(args.wav)
    threshold = 1e-4
    failures = []
    covered = []

    for note in args.note:
        start, end, freq, peak = (float(v) for v in note.split(":"))
        start, end = int(start), int(end)
        window = int(0.25 * rate)

        for c, x in enumerate(channels):
            sounding = [i for i in range(max(0, start - window), min(len(x), end + window)) if abs(x[i]) > threshold]
            if not sounding:
                failures.append("channel %d: silence where the note at sample %d should sound" % (c, start))
                print("channel %d  note %d..%d: silent" % (c, start, end))
                continue

            onset, last = sounding[0], sounding[-1]
            margin = int(0.05 * rate)
            crossings = rising_crossings(x, onset + margin, last - margin)
            if len(crossings) < 2:
                failures.append("channel %d: no steady tone in the note at sample %d" % (c, start))
                continue
            measured = frequency_between(crossings, rate)
            rms = rms_between(x, crossings)
            expected_rms = peak / math.sqrt(2)

            print("channel %d  note %d..%d: starts %+d, ends %+d samples from there; %.3f Hz (expected %.3f), "
                  "first sample %.5f (expected %.5f), RMS %.5f (expected %.5f, %+.3f dB)"
                  % (c, start, end, onset - start, last + 1 - end, measured, freq, x[onset], peak,
                     rms, expected_rms, 20 * math.log10(rms / expected_rms)))

            if onset != start:
                failures.append("channel %d: the note at %d starts at %d" % (c, start, onset))
            if last + 1 != end:
                failures.append("channel %d: the note at %d ends at %d, expected %d" % (c, start, last + 1, end))
            if abs(measured - freq) > 0.05:
                failures.append("channel %d: %.3f Hz, expected %.3f Hz" % (c, measured, freq))
            if abs(x[onset] - peak) > 0.002:
                failures.append("channel %d: the note starts at %.5f, not at the sample's first value" % (c, x[onset]))
            if abs(rms / expected_rms - 1) > 0.005:
                failures.append("channel %d: RMS %.5f, expected %.5f" % (c, rms, expected_rms))
        covered.append((start, end))

    for c, x in enumerate(channels):
        stray = stray_frames(x, covered, threshold)
        if stray:
            failures.append("channel %d: %d samples sound outside the notes, from sample %d" % (c, len(stray), stray[0]))

    return report(failures)


def main():
    subcommands.run(__doc__, [
        ("set-sample", "write samplePath into the plug-in's saved state", set_sample,
         [arg("session"), arg("sample")]),
        ("state", "print the XML of the plug-in's saved state", print_state,
         [arg("session")]),
        ("set-range", "make the session range run from 0 to SECONDS", set_range,
         [arg("session"), arg("seconds", type=float)]),
        ("tone", "write a stereo 16-bit cosine WAV", write_tone,
         [arg("out"), arg("--seconds", type=float, required=True), arg("--rate", type=int, default=44100),
          arg("--frequency", type=float, default=441.0), arg("--amplitude", type=float, default=0.5)]),
        ("complete", "check that a WAV holds SECONDS of audio in full", check_complete,
         [arg("wav"), arg("seconds", type=float)]),
        ("analyse", "check the notes of a render", analyse,
         [arg("wav"), arg("--note", action="append", required=True, metavar="START:END:HZ:PEAK")]),
    ])

if __name__ == "__main__":
    main()
