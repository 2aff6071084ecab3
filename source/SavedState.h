#pragma once

// The processor's saved state: its parameter tree as JUCE binary XML, with the
// path of the loaded sample. Reading trusts nothing: the raw bytes are checked
// for what trips JUCE's string and XML code before any of it is parsed, and
// parameter values are parsed strictly and clamped to their ranges. The
// processor's getStateInformation and setStateInformation call these.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace SavedState
{
// Writes the parameters' tree with the sample's path (when not empty).
void write (juce::AudioProcessorValueTreeState& parameters, const juce::String& samplePath,
            juce::MemoryBlock& destData);

// Restores the parameters a state of ours holds and returns the sample path it
// names. Bytes that are not a state of ours (empty, foreign or damaged) change
// nothing; they and a state that names no sample give nullopt.
std::optional<juce::String> read (juce::AudioProcessorValueTreeState& parameters, const void* data,
                                  int sizeInBytes);
} // namespace SavedState
