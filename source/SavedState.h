#pragma once

// The processor's saved state: its parameter tree as JUCE binary XML, with the
// path of the loaded sample. The path is written as readable text in
// samplePath; when that text cannot carry it exactly (bytes that are not
// UTF-8, or characters XML 1.0 has no place for, such as control
// characters), its exact bytes follow in samplePathBytes, percent-encoded:
// each byte outside printable ASCII, and '%', as %XX. Writing is JUCE's; reading trusts nothing: the
// binary wrapper's lengths are checked, the text is parsed by expat (a
// maintained, fuzzed parser), and only a well-formed document of our own
// shape within fixed bounds is taken. Parameter values are parsed strictly
// and clamped to their ranges. The processor's getStateInformation and
// setStateInformation call these.

#include <juce_audio_processors/juce_audio_processors.h>

#include "FileSystemPath.h"

#include <optional>

namespace SavedState
{
// Bounds on what a state may hold. Ours is a few hundred bytes: a root, four
// parameters and a path.
constexpr int maxStateBytes = 64 * 1024;
constexpr int maxElements = 64;
constexpr int maxSamplePathBytes = 4096;

// Writes the parameters' tree with the sample's path (when not empty).
void write (juce::AudioProcessorValueTreeState& parameters, const FileSystemPath& samplePath,
            juce::MemoryBlock& destData);

// Restores the parameters a state of ours holds and returns the sample path
// it names, empty when it names none or none that can be a sample's (not a
// full path, too long, or badly encoded): the envelope never depends on it.
// Bytes that are not a state of ours (empty, foreign, damaged or past the
// bounds) are refused as a whole: nothing changes and the result is nullopt.
std::optional<FileSystemPath> read (juce::AudioProcessorValueTreeState& parameters, const void* data,
                                    int sizeInBytes);

// The percent-encoding of samplePathBytes, and back; nullopt for text that
// is not one (a '%' without two hex digits after it, or a byte that would
// have been encoded).
std::string encodePathBytes (const std::string& bytes);
std::optional<std::string> decodePathBytes (const std::string& text);

// How many states read has refused on the calling thread. A format wrapper
// whose restore cannot report what the processor did compares it before and
// after the restore.
int refusalsOnThisThread();
} // namespace SavedState
