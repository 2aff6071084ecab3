#pragma once

#include "AudioFixtures.h"
#include "HostKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

// A command-line tool as a user runs it: a separate process, its exit
// status and what it prints.
struct ToolRun
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

inline ToolRun runTool (const juce::StringArray& args, const juce::File& tool = renderTool())
{
    juce::StringArray command { tool.getFullPathName() };
    command.addArray (args);

    ToolRun run;
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        ADD_FAILURE() << "could not start " << command.joinIntoString (" ");
        return run;
    }

    run.output = process.readAllProcessOutput();

    if (! process.waitForProcessToFinish (120000))
    {
        process.kill();
        ADD_FAILURE() << "timed out: " << command.joinIntoString (" ");
        return run;
    }

    run.exitCode = (int) process.getExitCode();
    return run;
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

// The value the plug-in's own state holds for a parameter; -1 when absent.
inline float paramValueIn (const juce::XmlElement& state, const char* id)
{
    for (auto* child : state.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return (float) child->getDoubleAttribute ("value", -1.0);

    return -1.0f;
}

inline float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return largest;
}
} // namespace vexlo::test
