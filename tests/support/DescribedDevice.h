/*
 * Answers questions about an audio device with fixed values: 48 kHz, 32 bits, no inputs and no
 * latency, with the output count and block size taken from the constructor. No call changes these
 * answers, so they are the same before open and after close.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace vexlo::test
{
// An audio device that only describes itself; the tests drive the callback.
class DescribedDevice : public juce::AudioIODevice
{
public:
    DescribedDevice (int outputs, int blockSize)
        : juce::AudioIODevice ("described", "test"), numOutputs (outputs), block (blockSize) {}

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }
    // An empty string is how JUCE reports success, so opening succeeds whatever channels, rate or
    // block size are asked for.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    // The callback is not kept, so starting the device never calls it.
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override
    {
        juce::BigInteger channels;
        // One bit per channel, from bit 0: 2 outputs set bits 0 and 1.
        channels.setRange (0, numOutputs, true);
        return channels;
    }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    int numOutputs, block;
};

} // namespace vexlo::test
