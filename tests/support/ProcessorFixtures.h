#pragma once

// What the suites that build the processor itself share: their sample rates,
// notes, parameter access and saved states. Host suites, which see only the
// built bundle, do not link it.

#include "PluginProcessor.h"

namespace vexlo::test
{
// The rate most suites write and play their audio at, and the one hosts
// run at by default, at which the real-time and stress suites play.
constexpr double rate = 44100.0;
constexpr double hostRate = 48000.0;

// Note on at full velocity, and note off, on MIDI channel 1.
juce::MidiMessage on (int note);
juce::MidiMessage off (int note);

// Sets a parameter to a value in its own range, as a host's automation does.
void setValue (juce::AudioProcessorValueTreeState& state, const char* id, float realValue);
void setValue (VexloAudioProcessor& processor, const char* id, float realValue);

// A parameter's current value in its own range.
float valueOf (VexloAudioProcessor& processor, const char* id);

// What the processor saves.
juce::MemoryBlock stateOf (VexloAudioProcessor& processor);

// The XML text as JUCE's binary XML, as a processor's state is stored.
juce::MemoryBlock xmlState (const juce::String& xmlText);
} // namespace vexlo::test
