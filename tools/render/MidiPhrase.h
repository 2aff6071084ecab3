#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

namespace vexlo::render
{
// The channel messages of a standard MIDI file (type 0, 1 or 2, or the same
// inside a RIFF RMID file), all its tracks merged, timed in seconds from the
// file's tempo map. Reading is linear in the file's size apart from one sort
// of its events, and every time it gives is finite: a file that would need
// anything else is refused.
struct MidiPhrase
{
    juce::MidiMessageSequence events; // channel messages, by time (the tracks' order at equal times)
    double seconds = 0.0;             // when the file's last event of any kind comes
};

// A file larger than this is refused before it is read: MIDI files of whole
// albums stay below a megabyte.
constexpr std::size_t maxMidiFileBytes = 8 * 1024 * 1024;

// Parses a standard MIDI file's bytes. False, with error set to what is wrong
// (a phrase to follow "... is not a standard MIDI file: "), when they do not
// parse.
bool parseMidiPhrase (const void* data, std::size_t size, MidiPhrase& phrase, juce::String& error);

// Reads and parses a file. False, with error set to one line naming the file,
// when it cannot be read or does not parse.
bool readMidiPhrase (const juce::File& file, MidiPhrase& phrase, juce::String& error);
} // namespace vexlo::render
