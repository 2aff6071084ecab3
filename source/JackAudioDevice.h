#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <jack/jack.h>

#include <atomic>

// The player's JACK client: two audio outputs, out_1 and out_2, connected to
// the system's playback ports when it starts, and one MIDI input, midi_in.
// Each process cycle collects the MIDI that arrived on midi_in, with each
// event at its frame within the cycle, before it calls the audio callback;
// the callback reads it with getBlockMidi() during that call.
class JackAudioDevice : public juce::AudioIODevice
{
public:
    // Connects to the running JACK server (never starts one); isConnected()
    // says whether that worked.
    JackAudioDevice (const juce::String& deviceName, const juce::String& clientName);
    ~JackAudioDevice() override;

    bool isConnected() const noexcept { return client != nullptr; }

    // The MIDI of the cycle being processed, events at their frames within
    // it. Only valid inside the audio callback, on the thread that calls it.
    const juce::MidiBuffer& getBlockMidi() const noexcept { return blockMidi; }

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;

    static constexpr int numOutputs = 2;

    // Room for the MIDI of one cycle; events beyond it wait for no one and
    // are dropped, since the audio thread may not allocate.
    static constexpr int midiBytesPerCycle = 8192;

private:
    static int processCallback (jack_nframes_t numFrames, void* device);
    static void shutdownCallback (void* device);
    void process (jack_nframes_t numFrames);
    void readMidi (jack_nframes_t numFrames);
    void connectToPlayback();
    void unregisterPorts();

    jack_client_t* client = nullptr;
    jack_port_t* outputPorts[numOutputs] {};
    jack_port_t* midiPort = nullptr;
    juce::String lastError;
    bool deviceIsOpen = false;

    // The callback, set by start() and cleared by stop(). The audio thread
    // marks each cycle it runs, so stop() can wait for the cycle in flight
    // without the audio thread ever waiting.
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> inCycle { false };
    std::atomic<bool> serverGone { false };

    juce::MidiBuffer blockMidi; // audio thread only
    float* outputs[numOutputs] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackAudioDevice)
};

// Offers the running JACK server as one device, "JACK server", in the
// player's audio settings.
class JackAudioDeviceType : public juce::AudioIODeviceType
{
public:
    explicit JackAudioDeviceType (const juce::String& clientName);

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    static constexpr const char* typeName = "JACK";
    static constexpr const char* deviceName = "JACK server";

private:
    juce::String clientName;
    bool serverRunning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackAudioDeviceType)
};
