#!/usr/bin/env python3
"""Helpers for the tests that play the plug-in in a JACK graph: the saved
state a host restores with a sample in it, and the check of a recording
against the MIDI events that were sent while it was made."""

import math
import os
import struct
import sys
from xml.sax.saxutils import quoteattr

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
from ardour_session import JUCE_XML_MAGIC, join_component, juce_base64_encode  # noqa: E402
from recording import (frequency_between, notes_of, read_float_wav, read_midi_log,  # noqa: E402
                       report, rising_crossings, rms_between, stray_frames)
import subcommands  # noqa: E402
from subcommands import arg  # noqa: E402

PRESETS = "http://lv2plug.in/ns/ext/presets#"
LV2 = "http://lv2plug.in/ns/lv2core#"
STATE = "http://lv2plug.in/ns/ext/state#"


def write_preset_folder(folder, uri, encoded):
    """A state folder as LV2 hosts save one (manifest.ttl and state.ttl),
    holding ENCODED in JUCE's LV2 wrapper's one string property."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "manifest.ttl"), "w", encoding="utf-8") as f:
        f.write("@prefix lv2: <%s> .\n@prefix pset: <%s> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
                "<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\trdfs:seeAlso <state.ttl> .\n"
                % (LV2, PRESETS, uri))
    with open(os.path.join(folder, "state.ttl"), "w", encoding="utf-8") as f:
        f.write("@prefix lv2: <%s> .\n@prefix pset: <%s> .\n@prefix state: <%s> .\n\n"
                "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\tstate:state [\n"
                "\t\t<%s:StateString> \"%s\"\n\t] .\n" % (LV2, PRESETS, STATE, uri, uri, encoded))
    return 0


def write_state(args):
    """The plug-in's own state, its envelope at the defaults and the sample."""
    xml = ('<Parameters samplePath=%s><PARAM id="ATTACK" value="0"/><PARAM id="DECAY" value="2"/>'
           '<PARAM id="SUSTAIN" value="1"/><PARAM id="RELEASE" value="0"/></Parameters>'
           % quoteattr(os.path.abspath(args.sample)))
    return write_preset_folder(args.folder, args.uri, juce_base64_encode(join_component(xml, b"")))


def write_damaged_state(args):
    """A state damaged as a fuzzer found: JUCE's binary XML whose text leaves
    a character reference open before a zero byte, with a processing
    instruction and text after it, the whole counted in the text's length.
    JUCE's own XML parser read past the zero and looped for ever on what
    followed."""
    text = b"<Parameters>&#x\0<?x?>text</Parameters>"
    data = JUCE_XML_MAGIC + struct.pack("<I", len(text)) + text
    return write_preset_folder(args.folder, args.uri, juce_base64_encode(data))


def analyse(args):
    """Each note of the log must sound, on every channel, from its note-on to
    its note-off (both moved by the same delay, at most one JACK period, the
    path through the graph), at the sample's frequency transposed by the
    note, at the sample's level times the velocity; nothing else may sound."""
    rate, channels = read_float_wav(args.wav)
    notes = notes_of(read_midi_log(args.midi_log))
    threshold = 1e-4
    failures = []

    if len(notes) < args.min_notes:
        failures.append("%d notes in the MIDI log, expected at least %d" % (len(notes), args.min_notes))

    delays = set()
    for c, x in enumerate(channels):
        covered = []
        for note, velocity, on, off in notes:
            end = off if off is not None else len(x)
            sounding = [i for i in range(on, min(len(x), end + 2 * args.period)) if abs(x[i]) > threshold]
            if not sounding:
                failures.append("channel %d: note %d at frame %d is silent" % (c, note, on))
                continue
            onset, last = sounding[0], sounding[-1]
            delay = onset - on
            delays.add(delay)
            margin = int(0.01 * rate)
            crossings = rising_crossings(x, onset + margin, last - margin)
            if len(crossings) < 2:
                failures.append("channel %d: note %d at frame %d has no steady tone" % (c, note, on))
                continue
            measured = frequency_between(crossings, rate)
            expected = args.frequency * 2.0 ** ((note - 60) / 12.0)
            rms = rms_between(x, crossings)
            peak = args.amplitude * velocity / 127.0
            expected_rms = peak / math.sqrt(2)
            print("channel %d  note %d vel %d  frames %d..%s: sounds %d..%d (delay %d), %.3f Hz (expected %.3f), "
                  "first value %.5f (expected %.5f), RMS %.5f (expected %.5f)"
                  % (c, note, velocity, on, off, onset, last + 1, delay, measured, expected, x[onset], peak,
                     rms, expected_rms))
            if not 0 <= delay <= args.period:
                failures.append("channel %d: note %d sounds %d frames after its note-on" % (c, note, delay))
            if off is not None and last + 1 - off != delay:
                failures.append("channel %d: note %d ends %d frames after its note-off, starts %d after its note-on"
                                % (c, note, last + 1 - off, delay))
            if abs(measured / expected - 1) > 0.001:
                failures.append("channel %d: note %d at %.3f Hz, expected %.3f Hz" % (c, note, measured, expected))
            if abs(x[onset] - peak) > 0.002:
                failures.append("channel %d: note %d starts at %.5f, not at the sample's first value times the velocity"
                                % (c, note, x[onset]))
            if abs(rms / expected_rms - 1) > 0.005:
                failures.append("channel %d: note %d RMS %.5f, expected %.5f" % (c, note, rms, expected_rms))
            covered.append((onset, last + 1))
        stray = stray_frames(x, covered, threshold)
        if stray:
            failures.append("channel %d: %d frames sound outside the notes, from frame %d" % (c, len(stray), stray[0]))

    if len(delays) > 1:
        failures.append("the notes are delayed by different amounts: %s" % sorted(delays))
    return report(failures)


def main():
    subcommands.run(__doc__, [
        ("state", "write an LV2 state folder that loads SAMPLE", write_state,
         [arg("folder"), arg("sample"), arg("--uri", required=True)]),
        ("damaged-state", "write an LV2 preset bundle holding a damaged state", write_damaged_state,
         [arg("folder"), arg("--uri", required=True)]),
        ("analyse", "check a float WAV recording against the notes of a MIDI log", analyse,
         [arg("wav"), arg("midi_log"),
          arg("--frequency", type=float, required=True, help="the sample's own frequency"),
          arg("--amplitude", type=float, required=True, help="the sample's peak"),
          arg("--period", type=int, required=True, help="the JACK period in frames"),
          arg("--min-notes", type=int, default=1)]),
    ])

if __name__ == "__main__":
    sys.exit(main())
