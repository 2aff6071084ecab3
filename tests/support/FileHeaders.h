#pragma once

// WAV and AIFF files written byte by byte, so that a test can choose every
// field of their headers, true or not. Unless told otherwise each describes
// 16-bit stereo audio at 44.1 kHz; the bytes after the header are arbitrary.

#include <juce_core/juce_core.h>

namespace vexlo::test
{
struct WavHeader
{
    juce::uint32 dataBytes = 0; // what the data chunk claims to hold
    int channels = 2;
    juce::uint32 sampleRate = 44100;
    int bitsPerSample = 16;
};

// A PCM WAV with the header's claims, then realBytes of data.
juce::MemoryBlock wavFile (const WavHeader& header, int realBytes);

struct AiffHeader
{
    juce::uint32 frames = 0; // what COMM claims; SSND claims 4 bytes of each
    int channels = 2;
    int bitsPerSample = 16;
};

// An AIFF at 44.1 kHz with the header's claims, then realBytes of sound data.
juce::MemoryBlock aiffFile (const AiffHeader& header, int realBytes);

// Replaces the file's contents with the bytes; false when that fails.
bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes);
} // namespace vexlo::test
