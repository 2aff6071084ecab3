#pragma once

#include "AudioFixtures.h"
#include "HostKit.h"

#include <gtest/gtest.h>

// Shared by the host suites: where the built bundles are, and loaded
// instances of them.
namespace vexlo::test
{
inline juce::File builtBundle()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("VEXLO_BUNDLE", {}));
}

// The built LV2 bundle, side by side with the VST3 in the build tree.
inline juce::File builtLV2Bundle()
{
    return juce::File (VEXLO_LV2_BUNDLE);
}

inline juce::File renderTool()
{
    return juce::File (VEXLO_RENDER_TOOL);
}

inline juce::File inspectTool()
{
    return juce::File (VEXLO_INSPECT_TOOL);
}

inline host::LoadedPlugin loadBuiltPlugin (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto plugin = host::loadPlugin (builtBundle(), sampleRate, blockSize, error);
    EXPECT_NE (plugin.instance, nullptr) << error;
    return plugin;
}

inline host::LoadedPlugin loadBuiltLV2Plugin (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto plugin = host::loadPlugin (builtLV2Bundle(), sampleRate, blockSize, error);
    EXPECT_NE (plugin.instance, nullptr) << error;
    return plugin;
}

// Note on at a time, off after a length, both in seconds.
inline juce::MidiMessageSequence oneNote (int note, double start, double length, juce::uint8 velocity = 127)
{
    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage::noteOn (1, note, velocity), start);
    sequence.addEvent (juce::MidiMessage::noteOff (1, note), start + length);
    sequence.updateMatchedPairs();
    return sequence;
}
} // namespace vexlo::test
