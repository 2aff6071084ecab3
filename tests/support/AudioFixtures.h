#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace vexlo::test
{
// A folder under the system's temporary directory, deleted with everything
// in it when the object goes.
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

// Fills channel c, sample i of a new buffer with fn (c, i).
juce::AudioBuffer<float> makeBuffer (int numChannels, int numSamples,
                                     const std::function<float (int, int)>& fn);

// numChannels channels of a sine of the given frequency and amplitude.
juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate,
                                   double frequency, float amplitude = 0.5f);

// Writes the buffer with JUCE's writer for the file's extension (.wav, .aif,
// .aiff, .flac, .ogg). Returns false when no writer could be made.
bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                     double sampleRate, int bitsPerSample = 16);

// Writes an MP3 of the buffer through Debian's lame encoder; false when lame
// is missing or fails.
bool writeMp3File (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

// Frequency of a periodic signal from its rising zero crossings, over
// [start, start + length) of one channel.
double measureFrequency (const juce::AudioBuffer<float>& buffer, int channel, int start, int length,
                         double sampleRate);

// RMS of one channel over [start, start + length).
float rmsOf (const juce::AudioBuffer<float>& buffer, int channel, int start, int length);

// Drives a processor the way a host does: prepare once, then blocks of audio
// with MIDI at chosen sample offsets.
class BlockRenderer
{
public:
    BlockRenderer (juce::AudioProcessor& processor, double sampleRate, int blockSize, int numChannels = 2);
    ~BlockRenderer();

    // Renders numSamples (in blocks of the renderer's size) and returns them;
    // events are sample-position/message pairs relative to the start.
    juce::AudioBuffer<float> render (int numSamples, const std::vector<std::pair<int, juce::MidiMessage>>& events = {});

    juce::AudioProcessor& processor;
    const double sampleRate;
    const int blockSize;
    const int numChannels;
};

// Runs the message loop for a while so that timers and async updates fire.
void pumpMessages (int milliseconds);
} // namespace vexlo::test
