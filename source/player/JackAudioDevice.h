#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <jack/jack.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The player's JACK client: two audio outputs, out_1 and out_2, connected to
// the system's playback ports when it connects, and one MIDI input, midi_in.
// Each process cycle collects the MIDI that arrived on midi_in, with each
// event at its frame within the cycle, before it calls the audio callback;
// the callback reads it with getBlockMidi() during that call.
//
// The server may be missing when the device opens, and may go away and come
// back while it is open. The device then stays open, stops its callback (so
// that every voice is let go) and a thread of its own tries to connect once
// a second, under the client name it had; once connected it registers the
// ports again, connects the outputs as at the start and starts the callback
// again. A client that the server has dropped is never called again, closed
// included: libjack crashes in jack_client_close on such a client once a
// server runs again.
//
// The server's rate and block size may change while it runs; playback ports
// may appear after the client has connected (a sound server's sink that
// comes later), and the outputs are then connected to them unless they have
// been connected elsewhere meanwhile. Listeners (ChangeBroadcaster) hear of
// every change of connection, rate or size on the message thread.
class JackAudioDevice : public juce::AudioIODevice,
                        public juce::ChangeBroadcaster,
                        private juce::Thread,
                        private juce::AsyncUpdater
{
public:
    // Connects nothing yet: open() does.
    // announceChange, when given, is called on the message thread after each
    // change listeners hear of, so that the device's type can tell the
    // device manager (and with it the settings) to read the device again.
    JackAudioDevice (const juce::String& deviceName, const juce::String& clientName,
                     std::function<void()> announceChange = {});
    ~JackAudioDevice() override;

    // Whether the device has a live client on a running server. Any thread.
    bool isConnected() const noexcept { return connected.load(); }

    // The MIDI of the cycle being processed, events at their frames within
    // it. Only valid inside the audio callback, on the thread that calls it.
    const juce::MidiBuffer& getBlockMidi() const noexcept { return blockMidi; }

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    // Succeeds with no server running: the device then waits for one.
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;

    // The server's, or 0 while there is none. Any thread, the audio thread
    // included: they are read from atomics.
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

    // How often the device looks for a server while it has none.
    static constexpr int reconnectIntervalMs = 1000;

private:
    // One client and its ports, from jack_client_open until it is closed or
    // the server drops it. JACK's callbacks get the connection they belong
    // to, so a dropped one never meets its successor's ports.
    struct Connection
    {
        JackAudioDevice& owner;
        jack_client_t* client = nullptr;
        jack_port_t* outputPorts[numOutputs] {};
        jack_port_t* midiPort = nullptr;
        std::atomic<bool> dropped { false };
    };

    static int processCallback (jack_nframes_t numFrames, void* connection);
    static int bufferSizeCallback (jack_nframes_t numFrames, void* connection);
    static int sampleRateCallback (jack_nframes_t rate, void* connection);
    static void portRegistrationCallback (jack_port_id_t port, int registered, void* connection);
    static void infoShutdownCallback (jack_status_t, const char*, void* connection);
    static void shutdownCallback (void* connection);
    static void markDropped (Connection&);

    void run() override;
    void handleAsyncUpdate() override;
    void detachCallback();
    juce::String connect();
    void disconnect();
    void connectToPlayback (Connection&);
    void connectToNewPlayback();
    juce::String nameToAskFor();
    jack_client_t* openUniqueClient();
    void process (Connection&, jack_nframes_t numFrames);
    void readMidi (Connection&, jack_nframes_t numFrames);

    const juce::String clientName;
    const std::function<void()> announceChange;
    juce::String lastError;
    bool deviceIsOpen = false; // message thread

    // The live connection, if any, and the ones the server dropped (kept,
    // never closed, until the device goes). Guarded by connectionLock between
    // the message thread and the reconnecting thread; the audio thread only
    // sees the connection JACK hands its callbacks.
    std::mutex connectionLock;
    std::unique_ptr<Connection> live;
    std::vector<std::unique_ptr<Connection>> droppedConnections;
    juce::String ownName; // guarded by connectionLock

    // Set on JACK's threads for the reconnecting thread: playback ports
    // appeared. Set by that thread for the message thread: a connection
    // was made, and the callback is to start again.
    std::atomic<bool> playbackAppeared { false };
    std::atomic<bool> restartWanted { false };

    std::atomic<bool> connected { false };
    std::atomic<int> bufferSize { 0 };
    std::atomic<double> sampleRate { 0.0 };

    // The callback start() was given, message thread only. It is started
    // (audioDeviceAboutToStart) on the message thread whenever the device
    // connects, with the server's rate and size, and only then handed to
    // the cycles.
    juce::AudioIODeviceCallback* startedCallback = nullptr;

    // The callback the cycles call. The audio thread
    // marks each cycle it runs, so stop() can wait for the cycle in flight
    // without the audio thread ever waiting.
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> inCycle { false };

    juce::MidiBuffer blockMidi; // audio thread only
    float* outputs[numOutputs] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackAudioDevice)
};

// Offers JACK as one device, "JACK server", in the player's audio settings,
// whether or not a server runs yet: the device waits for one.
class JackAudioDeviceType : public juce::AudioIODeviceType
{
public:
    explicit JackAudioDeviceType (const juce::String& clientName);

    // Whether a JACK server runs now (a client can connect to it).
    static bool isServerRunning (const juce::String& name);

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackAudioDeviceType)
};
