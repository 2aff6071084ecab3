#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace vexlo::render
{
// A WAV file written block by block as a render goes, so that a render of
// any length takes the same memory. It goes to a temporary sibling that is
// renamed over the target only once complete, so a failed render never
// leaves a partial file. Keeps each channel's peak and RMS.
class WavStream
{
public:
    // False, with error set to one line, when the file cannot be started.
    bool open (const juce::File& target, double sampleRate, int numChannels, int bitsPerSample, juce::String& error);

    // The first length samples of the block's first numChannels channels.
    void write (const juce::AudioBuffer<float>& block, int length);

    // Completes the file and puts it in place. False, with error set, when a
    // write failed or the file could not replace the target.
    bool finish (juce::String& error);

    juce::int64 samplesWritten() const noexcept { return written; }
    float peak (int channel) const;
    float rms (int channel) const;

private:
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<float> peaks;
    std::vector<double> sumsOfSquares;
    juce::int64 written = 0;
    bool failed = false;
};
} // namespace vexlo::render
