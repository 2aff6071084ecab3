#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

// A small plug-in host: loads a VST3 or LV2 bundle through JUCE's own
// hosting, the way a DAW does, and drives the instance offline. Every call is
// made on the message thread, as both formats require of state and setup calls.
namespace vexlo::host
{
// The program's arguments after its name. Windows hands main() its arguments
// in the ANSI code page, which cannot spell every file name, so there they are
// read from the UTF-16 command line instead.
juce::StringArray commandLineArguments (int argc, const char* const* argv);

// A hosted instance with the description the scan gave for it.
struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// What JUCE's VST3 hosting opens for a bundle: on Windows the module inside
// it (Contents/x86_64-win/<bundle name>), as Windows hosts find it; elsewhere
// the bundle folder itself. A file is returned as it is.
juce::File vst3Module (const juce::File& bundle);

// Scans the bundle (a .vst3 or a .lv2 folder) and instantiates its first
// plug-in. On failure returns an empty instance and sets error to one line
// naming the bundle.
LoadedPlugin loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

// One bus as the host sees it.
struct BusView
{
    juce::String name;
    int numChannels = 0;
    bool enabledByDefault = false;
};

// One parameter as the host sees it; texts are the plug-in's own.
struct ParameterView
{
    int index = 0;
    juce::String name, label;
    juce::String minimumText, maximumText, defaultText;
    float defaultValue = 0.0f; // normalised
    bool automatable = false;
    bool discrete = false;
};

// What a host learns when it scans and instantiates the plug-in.
struct HostView
{
    juce::String format; // "VST3" or "LV2"
    juce::String name, vendor, version, category;
    juce::String fileOrIdentifier; // the bundle for VST3, the plug-in's URI for LV2
    int uniqueId = 0;
    bool isInstrument = false;
    juce::Array<BusView> inputs, outputs;
    bool acceptsMidi = false, producesMidi = false;
    juce::Array<ParameterView> automatableParameters;
    int numHiddenParameters = 0;
    juce::StringArray programNames;
    double latencySamples = 0.0, tailSeconds = 0.0;
};

HostView describe (const LoadedPlugin& plugin);

// Human-readable report of a host view, as vexlo-inspect prints it.
juce::String formatHostView (const HostView& view);

// The parameter whose name matches the plug-in's parameter ID in title case
// ("ATTACK" finds "Attack"). The hosted parameter's own ID is the VST3
// numeric ID, so the name is what identifies it. nullptr when absent.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& parameterID);

// Real value range of a hosted parameter, read back from its own texts.
juce::Range<float> realRangeOf (const juce::AudioProcessorParameter& parameter);
float realValueOf (const juce::AudioProcessorParameter& parameter);

// Sets a parameter to a real value (seconds, level) through the host
// parameter interface. False, with error set, when the parameter is missing
// or the value lies outside its range.
bool setParameter (juce::AudioPluginInstance& instance, const juce::String& parameterID, float realValue,
                   juce::String& error);

// Whether the instance was loaded through JUCE's LV2 hosting.
bool isLV2 (const juce::AudioPluginInstance& instance);

// The plug-in's own state bytes, unwrapped from the hosted state (VST3: the
// component stream without the wrapper's private trailer; LV2: the wrapper's
// state string property), parsed as XML.
std::unique_ptr<juce::XmlElement> readProcessorState (juce::AudioPluginInstance& instance);

// Wraps processor state bytes the way the hosted instance expects them: for
// VST3 a fresh component state, for LV2 the instance's current state with the
// wrapper's state string replaced.
juce::MemoryBlock wrapProcessorState (juce::AudioPluginInstance& instance, const juce::XmlElement& processorState);

// Hands the plug-in a sample through its saved state, keeping its current
// parameter values; returns the sample path the state then reports, empty
// when the sample did not load.
juce::String loadSampleThroughState (juce::AudioPluginInstance& instance, const juce::File& sample);

// Restores a state saved by getStateInformation of a hosted instance;
// returns the sample path its state reports afterwards.
juce::String restoreState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& hostedState);

// The samplePath the plug-in's saved state reports; empty when none.
juce::String samplePathOf (juce::AudioPluginInstance& instance);

// Offline rendering.
struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    double tailSeconds = 2.0;
    int numChannels = 2;
};

struct RenderResult
{
    juce::AudioBuffer<float> audio;
    double seconds = 0.0;       // length of the audio
    double renderSeconds = 0.0; // wall-clock time spent in processBlock
};

// Plays the sequence (timestamps in seconds) from time zero, then renders
// the tail after its last event. Prepares and releases the instance. Empty
// audio when the length does not fit one buffer.
RenderResult render (juce::AudioPluginInstance& instance, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings);

// Receives each rendered block in turn: length samples of settings.numChannels
// channels, valid during the call.
using BlockConsumer = std::function<void (const juce::AudioBuffer<float>& block, int length)>;

// Plays the sequence for totalSamples samples, handing each block to consume
// instead of keeping the audio, so any length renders in the same memory.
// The result holds no audio.
RenderResult render (juce::AudioPluginInstance& instance, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings, juce::int64 totalSamples, const BlockConsumer& consume);

// Writes 24-bit WAV through a temporary sibling that is renamed over the
// target only once complete. False, with error set, on failure.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
               int bitsPerSample, juce::String& error);
} // namespace vexlo::host
