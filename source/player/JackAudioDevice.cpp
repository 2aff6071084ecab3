#include "JackAudioDevice.h"

#include <jack/midiport.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
// libjack reports a missing server on stderr, once a second while the player
// waits for one; the player says what matters itself.
void ignoreJackMessage (const char*) {}

jack_client_t* openClient (const juce::String& name)
{
    jack_set_error_function (ignoreJackMessage);
    jack_set_info_function (ignoreJackMessage);

    jack_status_t status {};
    return jack_client_open (name.toRawUTF8(), JackNoStartServer, &status);
}

void say (const char* message)
{
    std::fprintf (stderr, "vexlo: %s\n", message);
    std::fflush (stderr);
}

const char* const noServer = "The JACK server is not running";
} // namespace

//==============================================================================
JackAudioDevice::JackAudioDevice (const juce::String& deviceName, const juce::String& nameOfClient,
                                  std::function<void()> announce)
    : juce::AudioIODevice (deviceName, JackAudioDeviceType::typeName),
      juce::Thread ("JACK reconnection"),
      clientName (nameOfClient),
      announceChange (std::move (announce))
{
    blockMidi.ensureSize ((size_t) midiBytesPerCycle);
}

JackAudioDevice::~JackAudioDevice()
{
    close();
    cancelPendingUpdate();
}

juce::StringArray JackAudioDevice::getOutputChannelNames() { return { "out_1", "out_2" }; }

juce::StringArray JackAudioDevice::getInputChannelNames() { return {}; }

// The server decides both; the player follows it. With no server there is
// nothing to choose from.
juce::Array<double> JackAudioDevice::getAvailableSampleRates()
{
    const auto rate = getCurrentSampleRate();
    return rate > 0.0 ? juce::Array<double> { rate } : juce::Array<double>();
}

juce::Array<int> JackAudioDevice::getAvailableBufferSizes()
{
    const auto size = getCurrentBufferSizeSamples();
    return size > 0 ? juce::Array<int> { size } : juce::Array<int>();
}

int JackAudioDevice::getDefaultBufferSize() { return getCurrentBufferSizeSamples(); }

juce::String JackAudioDevice::open (const juce::BigInteger&, const juce::BigInteger&, double, int)
{
    close();
    lastError = connect();

    if (lastError.isNotEmpty() && lastError != noServer)
        return lastError;

    // Waiting for a server is no error.
    if (lastError.isNotEmpty())
        say ("no JACK server is running; the player will connect when one starts");

    lastError.clear();

    deviceIsOpen = true;
    startThread();
    return {};
}

// The name the client had before, so that a patchbay's connections and a
// second player's name stay as they were after a reconnection; the server
// makes another from it only when some other client has taken it.
juce::String JackAudioDevice::nameToAskFor()
{
    return ownName.isNotEmpty() ? ownName : clientName;
}

// jackd makes a client's name unique itself; PipeWire's libjack gives a
// second client the same name and shows it to others under another, made
// of its node's number, which changes each time. So the client checks
// whether another's ports have its name, and takes the next name JACK's
// way when they do (Vexlo, Vexlo-01, Vexlo-02...).
jack_client_t* JackAudioDevice::openUniqueClient()
{
    constexpr int maxNames = 100;

    for (int attempt = 0; attempt < maxNames; ++attempt)
    {
        const auto wanted = attempt == 0 ? nameToAskFor()
                          : attempt == 1 ? clientName
                                         : clientName + "-" + juce::String (attempt - 1).paddedLeft ('0', 2);
        auto* client = openClient (wanted);

        if (client == nullptr)
            return nullptr;

        const auto given = juce::String::fromUTF8 (jack_get_client_name (client));
        const auto taken = jack_port_by_name (client, (given + ":midi_in").toRawUTF8()) != nullptr
                           || jack_port_by_name (client, (given + ":out_1").toRawUTF8()) != nullptr;

        if (! taken || attempt == maxNames - 1)
        {
            ownName = given;
            return client;
        }

        jack_client_close (client);
    }

    return nullptr;
}

// Called with no connection live: a client of our name, its ports, the
// callbacks, then the outputs connected to the playback ports.
juce::String JackAudioDevice::connect()
{
    const std::lock_guard<std::mutex> guard (connectionLock);

    if (live != nullptr)
        return {};

    std::unique_ptr<Connection> connection (new Connection { *this });
    auto* client = connection->client = openUniqueClient();

    if (client == nullptr)
        return noServer;

    // Set before the shutdown callback can clear it.
    connected = true;

    for (int i = 0; i < numOutputs; ++i)
        connection->outputPorts[i] = jack_port_register (client, getOutputChannelNames()[i].toRawUTF8(),
                                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

    connection->midiPort = jack_port_register (client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);

    const auto hasPorts = connection->midiPort != nullptr && connection->outputPorts[0] != nullptr
                          && connection->outputPorts[1] != nullptr;

    jack_set_process_callback (client, processCallback, connection.get());
    jack_set_buffer_size_callback (client, bufferSizeCallback, connection.get());
    jack_set_sample_rate_callback (client, sampleRateCallback, connection.get());
    jack_set_port_registration_callback (client, portRegistrationCallback, connection.get());

    // libjack calls the one it knows: jackd2 the first, PipeWire's only the
    // second.
    jack_on_info_shutdown (client, infoShutdownCallback, connection.get());
    jack_on_shutdown (client, shutdownCallback, connection.get());
    sampleRate = (double) jack_get_sample_rate (client);
    bufferSize = (int) jack_get_buffer_size (client);

    // The cycle of a client the server dropped may still be finishing;
    // waiting for it also orders its work before the new client's.
    for (int i = 0; i < 1000 && inCycle.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const char* error = ! hasPorts ? "The JACK server did not give the player its ports"
                      : jack_activate (client) != 0 ? "The JACK server did not take the player's client"
                                                    : nullptr;

    if (error != nullptr)
    {
        connected = false;

        if (! connection->dropped)
            jack_client_close (client);
        else
            droppedConnections.push_back (std::move (connection));

        return error;
    }

    connectToPlayback (*connection);
    live = std::move (connection);
    return {};
}

// As a player is expected to: its outputs go to the system's first two
// playback ports, or to the only one there is.
void JackAudioDevice::connectToPlayback (Connection& connection)
{
    auto* client = connection.client;
    const auto** playback = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);

    if (playback == nullptr)
        return;

    for (int i = 0; i < numOutputs && playback[i] != nullptr; ++i)
        jack_connect (client, jack_port_name (connection.outputPorts[i]), playback[i]);

    if (playback[0] != nullptr && playback[1] == nullptr)
        jack_connect (client, jack_port_name (connection.outputPorts[1]), playback[0]);

    jack_free (playback);
}

// Playback ports that appeared after the connection (a sound server's sink
// that came later) take the outputs, unless they are connected already,
// which includes connections the user made meanwhile.
void JackAudioDevice::connectToNewPlayback()
{
    const std::lock_guard<std::mutex> guard (connectionLock);

    if (live == nullptr || live->dropped)
        return;

    for (auto* port : live->outputPorts)
        if (jack_port_connected (port) > 0)
            return;

    connectToPlayback (*live);
}

// While the device is open: a connection the server dropped is put aside
// and said so, the device connects whenever it has no live client, and
// playback ports that appeared are connected.
void JackAudioDevice::run()
{
    while (! threadShouldExit())
    {
        bool lost = false;

        {
            const std::lock_guard<std::mutex> guard (connectionLock);

            if (live != nullptr && live->dropped)
            {
                droppedConnections.push_back (std::move (live));
                lost = true;
            }
        }

        if (lost)
        {
            say ("the JACK server has gone; the player will connect again when it is back");
            triggerAsyncUpdate();
        }

        if (! connected && connect().isEmpty())
        {
            say ("connected to the JACK server");
            restartWanted = true;
            triggerAsyncUpdate();
        }

        if (playbackAppeared.exchange (false))
            connectToNewPlayback();

        // Connected, it sleeps until JACK's callbacks or close() wake it.
        wait (connected ? -1 : reconnectIntervalMs);
    }
}

void JackAudioDevice::close()
{
    stop();

    if (! deviceIsOpen)
        return;

    deviceIsOpen = false;
    signalThreadShouldExit();
    notify();
    stopThread (10000);
    disconnect();
}

void JackAudioDevice::disconnect()
{
    const std::lock_guard<std::mutex> guard (connectionLock);

    if (live != nullptr && ! live->dropped)
    {
        // Closing the client unregisters its ports.
        jack_deactivate (live->client);
        jack_client_close (live->client);
        live = nullptr;
    }
    else if (live != nullptr)
    {
        droppedConnections.push_back (std::move (live));
    }

    connected = false;
    sampleRate = 0.0;
    bufferSize = 0;
}

bool JackAudioDevice::isOpen() { return deviceIsOpen; }

void JackAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! deviceIsOpen || newCallback == startedCallback)
        return;

    stop();
    startedCallback = newCallback;

    // Without a server it starts once the device connects.
    if (newCallback != nullptr && connected)
    {
        newCallback->audioDeviceAboutToStart (this);
        callback.store (newCallback);
    }
}

void JackAudioDevice::stop()
{
    startedCallback = nullptr;
    detachCallback();
}

void JackAudioDevice::detachCallback()
{
    auto* old = callback.exchange (nullptr);

    if (old == nullptr)
        return;

    // The cycle in flight may still be in the old callback; it is short.
    while (inCycle.load())
        std::this_thread::yield();

    old->audioDeviceStopped();
}

// On the message thread, after a connection was lost or made, or the rate
// or size changed. A lost connection stops the callback, so that no voice
// plays on into the next one; after each connection the callback starts
// again with the rate and size of the server it now runs on, as it started
// first. Then listeners, and the settings, read the device again.
void JackAudioDevice::handleAsyncUpdate()
{
    if (! deviceIsOpen)
        return;

    if (! connected)
        detachCallback();
    else if (restartWanted.exchange (false) && startedCallback != nullptr)
    {
        detachCallback();
        startedCallback->audioDeviceAboutToStart (this);
        callback.store (startedCallback);
    }

    sendSynchronousChangeMessage();

    if (announceChange != nullptr)
        announceChange();
}

bool JackAudioDevice::isPlaying() { return startedCallback != nullptr; }

juce::String JackAudioDevice::getLastError() { return lastError; }

int JackAudioDevice::getCurrentBufferSizeSamples() { return connected ? bufferSize.load() : 0; }

double JackAudioDevice::getCurrentSampleRate() { return connected ? sampleRate.load() : 0.0; }

int JackAudioDevice::getCurrentBitDepth() { return 32; }

juce::BigInteger JackAudioDevice::getActiveOutputChannels() const
{
    juce::BigInteger channels;

    if (deviceIsOpen)
        channels.setRange (0, numOutputs, true);

    return channels;
}

juce::BigInteger JackAudioDevice::getActiveInputChannels() const { return {}; }

int JackAudioDevice::getOutputLatencyInSamples()
{
    const std::lock_guard<std::mutex> guard (connectionLock);

    if (live == nullptr || live->dropped)
        return 0;

    jack_latency_range_t range {};
    jack_port_get_latency_range (live->outputPorts[0], JackPlaybackLatency, &range);
    return (int) range.max;
}

int JackAudioDevice::getInputLatencyInSamples() { return 0; }

//==============================================================================
int JackAudioDevice::processCallback (jack_nframes_t numFrames, void* connection)
{
    auto& c = *static_cast<Connection*> (connection);
    c.owner.process (c, numFrames);
    return 0;
}

// On libjack's own threads, never the process thread: the new size or
// rate is kept, and the renderer prepares for it on the message thread.
// Until then cycles longer than it was prepared for play in pieces, and
// cycles at a rate it was not prepared for are silent.
int JackAudioDevice::bufferSizeCallback (jack_nframes_t numFrames, void* connection)
{
    auto& owner = static_cast<Connection*> (connection)->owner;
    owner.bufferSize = (int) numFrames;
    owner.triggerAsyncUpdate();
    return 0;
}

int JackAudioDevice::sampleRateCallback (jack_nframes_t rate, void* connection)
{
    auto& owner = static_cast<Connection*> (connection)->owner;
    owner.sampleRate = (double) rate;
    owner.triggerAsyncUpdate();
    return 0;
}

// A callback may not call the server back, jack_connect included: the
// reconnecting thread connects the outputs.
void JackAudioDevice::portRegistrationCallback (jack_port_id_t id, int registered, void* connection)
{
    auto& c = *static_cast<Connection*> (connection);

    if (registered == 0 || c.dropped)
        return;

    const auto* port = jack_port_by_id (c.client, id);
    constexpr auto playbackFlags = JackPortIsPhysical | JackPortIsInput;

    if (port == nullptr || (jack_port_flags (port) & playbackFlags) != playbackFlags
        || std::strcmp (jack_port_type (port), JACK_DEFAULT_AUDIO_TYPE) != 0)
        return;

    c.owner.playbackAppeared = true;
    c.owner.notify();
}

void JackAudioDevice::infoShutdownCallback (jack_status_t, const char*, void* connection)
{
    markDropped (*static_cast<Connection*> (connection));
}

void JackAudioDevice::shutdownCallback (void* connection)
{
    markDropped (*static_cast<Connection*> (connection));
}

// On one of libjack's threads, from either shutdown callback or both. The
// client is dead from now on; the reconnecting thread is woken to say so
// and to look for the server.
void JackAudioDevice::markDropped (Connection& c)
{
    if (c.dropped.exchange (true))
        return;

    c.owner.connected = false;
    c.owner.notify();
}

void JackAudioDevice::process (Connection& connection, jack_nframes_t numFrames)
{
    for (int i = 0; i < numOutputs; ++i)
        outputs[i] = static_cast<float*> (jack_port_get_buffer (connection.outputPorts[i], numFrames));

    // Marked before the callback is read, so that stop() either sees this
    // cycle running or this cycle sees the callback gone.
    inCycle.store (true);
    readMidi (connection, numFrames);

    if (auto* current = callback.load())
    {
        current->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, numOutputs, (int) numFrames, {});
    }
    else
    {
        for (auto* output : outputs)
            juce::FloatVectorOperations::clear (output, (int) numFrames);
    }

    inCycle.store (false);
}

void JackAudioDevice::readMidi (Connection& connection, jack_nframes_t numFrames)
{
    blockMidi.clear();
    auto* buffer = jack_port_get_buffer (connection.midiPort, numFrames);
    const auto count = jack_midi_get_event_count (buffer);

    // A MidiBuffer keeps each event's frame and size beside its bytes.
    constexpr size_t overheadPerEvent = sizeof (int32_t) + sizeof (uint16_t);
    size_t bytesUsed = 0;

    for (uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event {};

        if (jack_midi_event_get (&event, buffer, i) != 0)
            continue;

        bytesUsed += overheadPerEvent + event.size;

        if (bytesUsed > (size_t) midiBytesPerCycle)
            break;

        blockMidi.addEvent (event.buffer, (int) event.size, (int) event.time);
    }
}

//==============================================================================
JackAudioDeviceType::JackAudioDeviceType (const juce::String& name)
    : juce::AudioIODeviceType (typeName), clientName (name)
{
}

bool JackAudioDeviceType::isServerRunning (const juce::String& name)
{
    auto* probe = openClient (name + "-probe");

    if (probe == nullptr)
        return false;

    jack_client_close (probe);
    return true;
}

// There is always the one device; it waits for a server when none runs.
void JackAudioDeviceType::scanForDevices() {}

// One device for both directions, as the settings expect of a type whose
// inputs and outputs are not separate: they ask for the output's name among
// the inputs too. It has no input channels.
juce::StringArray JackAudioDeviceType::getDeviceNames (bool) const
{
    return { deviceName };
}

int JackAudioDeviceType::getDefaultDeviceIndex (bool) const { return 0; }

int JackAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return device != nullptr && device->getName() == deviceName ? 0 : -1;
}

bool JackAudioDeviceType::hasSeparateInputsAndOutputs() const { return false; }

juce::AudioIODevice* JackAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    const auto wanted = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;

    if (wanted != deviceName)
        return nullptr;

    return new JackAudioDevice (deviceName, clientName, [this] { callDeviceChangeListeners(); });
}
