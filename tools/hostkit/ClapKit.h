#pragma once

#include "ClapHost.h"
#include "HostKit.h"

#include <optional>

// The host kit's CLAP side: the plug-in loaded through our own CLAP host
// (tools/claphost), driven with the same JUCE types as the VST3 and LV2 so
// that renders and states compare across formats. Every call is made on the
// main thread.
namespace vexlo::host::clap
{
// The module and the instance made from its first plug-in; the instance goes
// before the module.
struct LoadedClap
{
    std::unique_ptr<clap_host::Module> module;
    std::unique_ptr<clap_host::Instance> instance;
    const clap_plugin_descriptor_t* descriptor = nullptr;
};

// Loads the .clap and creates its first plug-in. On failure returns an empty
// instance and sets error to one line naming the file.
LoadedClap loadPlugin (const juce::File& module, juce::String& error);

// What a CLAP host learns of the plug-in: its descriptor, ports, latency and
// parameters, in the layout of formatHostView.
juce::String formatHostView (const LoadedClap& plugin);

// The parameter whose name matches the plug-in's parameter ID in title case
// ("ATTACK" finds "Attack"), as for the other formats.
std::optional<clap_param_info_t> findParameter (const clap_host::Instance& instance, const juce::String& parameterID);

// Sets a parameter to a real value through clap.params' flush. False, with
// error set, when the parameter is missing or the value lies outside its range.
bool setParameter (clap_host::Instance& instance, const juce::String& parameterID, double realValue,
                   juce::String& error);

// The plug-in's own state bytes (a CLAP state is nothing but those), parsed as
// XML; and the other way round.
std::unique_ptr<juce::XmlElement> readProcessorState (const clap_host::Instance& instance);
bool restoreProcessorState (clap_host::Instance& instance, const juce::XmlElement& processorState);

// The samplePath the plug-in's saved state reports; empty when none.
juce::String samplePathOf (const clap_host::Instance& instance);

// Hands the plug-in a sample through its saved state, keeping its current
// parameter values; returns the sample path its state then reports.
juce::String loadSampleThroughState (clap_host::Instance& instance, const juce::File& sample);

// The sequence (timestamps in seconds) as CLAP note events at sample frames,
// rounded as the VST3 and LV2 renders round them.
std::vector<clap_host::Event> noteEventsOf (const juce::MidiMessageSequence& sequence, double sampleRate);

// Plays the sequence from time zero, then renders the tail after its last
// event, in blocks of settings.blockSize: the same frames as host::render.
RenderResult render (clap_host::Instance& instance, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings);

// Plays the sequence for totalFrames frames, handing each block to consume
// instead of keeping the audio, as host::render's streaming form does.
RenderResult render (clap_host::Instance& instance, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings, juce::int64 totalFrames, const BlockConsumer& consume);

// Rendered frames as a JUCE buffer of two channels.
juce::AudioBuffer<float> toBuffer (const clap_host::Stereo& audio);
} // namespace vexlo::host::clap
