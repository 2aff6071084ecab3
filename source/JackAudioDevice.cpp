/*
 * Presents a JACK server to JUCE as one output device with two channels and a MIDI input. The
 * device type probes for a server and creates the device, which connects its client on
 * construction but registers ports and activates only in open(). From then on JACK's thread calls
 * process() once a cycle: it collects MIDI, then has the current callback fill the outputs.
 * start() and stop() swap that callback through atomics shared with the audio thread, and close()
 * stops it before touching the ports.
 */
#include "JackAudioDevice.h"

#include <jack/midiport.h>

#include <thread>

namespace
{
// libjack reports a missing server on stderr; a player started without one
// simply offers no JACK device.
void ignoreJackMessage (const char*) {}

// Returns null when no server runs, since JackNoStartServer keeps libjack from launching one. The
// message handlers are set first so that they also cover this attempt.
jack_client_t* openClient (const juce::String& name)
{
    jack_set_error_function (ignoreJackMessage);
    jack_set_info_function (ignoreJackMessage);

    jack_status_t status {};
    return jack_client_open (name.toRawUTF8(), JackNoStartServer, &status);
}
} // namespace

//==============================================================================
JackAudioDevice::JackAudioDevice (const juce::String& deviceName, const juce::String& clientName)
    : juce::AudioIODevice (deviceName, JackAudioDeviceType::typeName)
{
    client = openClient (clientName);

    if (client == nullptr)
        lastError = "The JACK server is not running";

    // Reserved up front so that adding events on the audio thread needs no allocation; readMidi()
    // stays within the same limit.
    blockMidi.ensureSize ((size_t) midiBytesPerCycle);
}

JackAudioDevice::~JackAudioDevice()
{
    close();

    if (client != nullptr)
        jack_client_close (client);
}

juce::StringArray JackAudioDevice::getOutputChannelNames() { return { "out_1", "out_2" }; }

juce::StringArray JackAudioDevice::getInputChannelNames() { return {}; }

// The server decides both; the player follows it.
juce::Array<double> JackAudioDevice::getAvailableSampleRates() { return { getCurrentSampleRate() }; }

juce::Array<int> JackAudioDevice::getAvailableBufferSizes() { return { getCurrentBufferSizeSamples() }; }

int JackAudioDevice::getDefaultBufferSize() { return getCurrentBufferSizeSamples(); }

// The requested channels, rate and buffer size are ignored because the server sets them. An empty
// string means success.
juce::String JackAudioDevice::open (const juce::BigInteger&, const juce::BigInteger&, double, int)
{
    if (client == nullptr)
        return lastError;

    // Reopening starts by giving back the ports of the previous open.
    close();
    lastError.clear();

    for (int i = 0; i < numOutputs; ++i)
        outputPorts[i] = jack_port_register (client, getOutputChannelNames()[i].toRawUTF8(),
                                             JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

    midiPort = jack_port_register (client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);

    if (midiPort == nullptr || outputPorts[0] == nullptr || outputPorts[1] == nullptr)
    {
        // Some ports may have been registered before one failed, and these are returned.
        unregisterPorts();
        lastError = "The JACK server did not give the player its ports";
        return lastError;
    }

    // JACK takes these callbacks only while the client is inactive. Cycles may begin as soon as it
    // is activated, and they output silence until start() stores a callback.
    jack_set_process_callback (client, processCallback, this);
    jack_on_shutdown (client, shutdownCallback, this);

    if (jack_activate (client) != 0)
    {
        unregisterPorts();
        lastError = "The JACK server did not take the player's client";
        return lastError;
    }

    deviceIsOpen = true;
    // Ports can be connected only once their client is active.
    connectToPlayback();
    return {};
}

// As a player is expected to: its outputs go to the system's first two
// playback ports, or to the only one there is.
void JackAudioDevice::connectToPlayback()
{
    // Physical ports that accept input are the ones that play sound. The list ends with a null
    // pointer, and is itself null when nothing matches.
    const auto** playback = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);

    if (playback == nullptr)
        return;

    for (int i = 0; i < numOutputs && playback[i] != nullptr; ++i)
        jack_connect (client, jack_port_name (outputPorts[i]), playback[i]);

    // With a single playback port the loop has linked only out_1. Linking out_2 to it as well lets
    // JACK mix both channels there.
    if (playback[0] != nullptr && playback[1] == nullptr)
        jack_connect (client, jack_port_name (outputPorts[1]), playback[0]);

    jack_free (playback);
}

void JackAudioDevice::close()
{
    stop();

    if (! deviceIsOpen)
        return;

    deviceIsOpen = false;

    // The client is no longer usable after a shutdown, so there is nothing to deactivate; the
    // destructor still closes it.
    if (serverGone)
        return;

    // Deactivating first ends the cycles, so process() can't ask for the buffer of a port that is
    // being removed.
    jack_deactivate (client);
    unregisterPorts();
}

void JackAudioDevice::unregisterPorts()
{
    // The reference lets the loop null the array's own entries. Null ports are skipped, so this
    // also works after a partial registration or a second call.
    for (auto*& port : outputPorts)
    {
        if (port != nullptr)
            jack_port_unregister (client, port);

        port = nullptr;
    }

    if (midiPort != nullptr)
        jack_port_unregister (client, midiPort);

    midiPort = nullptr;
}

bool JackAudioDevice::isOpen() { return deviceIsOpen; }

// Passing the current callback again does nothing, and passing null only stops the old one.
void JackAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! deviceIsOpen || newCallback == callback.load())
        return;

    stop();

    if (newCallback != nullptr)
    {
        // The callback prepares itself before the store makes it visible to the audio thread, so
        // it gets no block too early.
        newCallback->audioDeviceAboutToStart (this);
        callback.store (newCallback);
    }
}

void JackAudioDevice::stop()
{
    // The exchange hands the old pointer to one caller only, so it is told once that it has
    // stopped.
    auto* old = callback.exchange (nullptr);

    if (old == nullptr)
        return;

    // The cycle in flight may still be in the old callback; it is short.
    while (inCycle.load())
        std::this_thread::yield();

    old->audioDeviceStopped();
}

bool JackAudioDevice::isPlaying() { return callback.load() != nullptr; }

juce::String JackAudioDevice::getLastError() { return lastError; }

int JackAudioDevice::getCurrentBufferSizeSamples()
{
    return client != nullptr && ! serverGone ? (int) jack_get_buffer_size (client) : 0;
}

double JackAudioDevice::getCurrentSampleRate()
{
    return client != nullptr && ! serverGone ? (double) jack_get_sample_rate (client) : 0.0;
}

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
    if (! deviceIsOpen || serverGone)
        return 0;

    jack_latency_range_t range {};
    // Playback latency is the delay from this port to the output. The maximum covers the longest
    // path when several are connected.
    jack_port_get_latency_range (outputPorts[0], JackPlaybackLatency, &range);
    return (int) range.max;
}

int JackAudioDevice::getInputLatencyInSamples() { return 0; }

//==============================================================================
int JackAudioDevice::processCallback (jack_nframes_t numFrames, void* device)
{
    static_cast<JackAudioDevice*> (device)->process (numFrames);
    return 0;
}

void JackAudioDevice::shutdownCallback (void* device)
{
    // Runs on a JACK thread, so it only raises a flag; close() and the getters check it before
    // they call the server.
    static_cast<JackAudioDevice*> (device)->serverGone = true;
}

void JackAudioDevice::process (jack_nframes_t numFrames)
{
    // Fetched anew each cycle, as JACK doesn't promise the same address next time.
    for (int i = 0; i < numOutputs; ++i)
        outputs[i] = static_cast<float*> (jack_port_get_buffer (outputPorts[i], numFrames));

    // Read ahead of the callback, so blockMidi already holds this cycle's events when the callback
    // runs.
    readMidi (numFrames);

    // Marked before the callback is read, so that stop() either sees this
    // cycle running or this cycle sees the callback gone.
    inCycle.store (true);

    if (auto* current = callback.load())
    {
        current->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, numOutputs, (int) numFrames, {});
    }
    else
    {
        // JACK doesn't clear output buffers, so without this old samples could be heard while
        // nothing plays.
        for (auto* output : outputs)
            juce::FloatVectorOperations::clear (output, (int) numFrames);
    }

    inCycle.store (false);
}

void JackAudioDevice::readMidi (jack_nframes_t numFrames)
{
    blockMidi.clear();
    auto* buffer = jack_port_get_buffer (midiPort, numFrames);
    const auto count = jack_midi_get_event_count (buffer);

    // A MidiBuffer keeps each event's frame and size beside its bytes.
    constexpr size_t overheadPerEvent = sizeof (int32_t) + sizeof (uint16_t);
    // A three-byte note message counts as 4 + 2 + 3 = 9 bytes.
    size_t bytesUsed = 0;

    for (uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event {};

        if (jack_midi_event_get (&event, buffer, i) != 0)
            continue;

        bytesUsed += overheadPerEvent + event.size;

        // Checked before adding: the event that would pass the limit is dropped along with the
        // rest of the cycle, so the buffer never has to grow.
        if (bytesUsed > (size_t) midiBytesPerCycle)
            break;

        // The event's time is already a frame offset within this cycle, which is what MidiBuffer
        // expects.
        blockMidi.addEvent (event.buffer, (int) event.size, (int) event.time);
    }
}

//==============================================================================
JackAudioDeviceType::JackAudioDeviceType (const juce::String& name)
    : juce::AudioIODeviceType (typeName), clientName (name)
{
}

// A server is there when a client can connect to it.
void JackAudioDeviceType::scanForDevices()
{
    // The probe is closed at once and only its outcome is kept, so the device list stays as it was
    // until the next scan.
    auto* probe = openClient (clientName + "-probe");
    serverRunning = probe != nullptr;

    if (probe != nullptr)
        jack_client_close (probe);
}

juce::StringArray JackAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames || ! serverRunning)
        return {};

    return { deviceName };
}

int JackAudioDeviceType::getDefaultDeviceIndex (bool) const { return 0; }

int JackAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // The whole chain of conditions decides between 0, the only index there is, and -1 for an
    // input, a null or foreign device, or no server.
    return device != nullptr && ! asInput && device->getName() == deviceName && serverRunning ? 0 : -1;
}

bool JackAudioDeviceType::hasSeparateInputsAndOutputs() const { return false; }

juce::AudioIODevice* JackAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // The output name takes precedence; the input name counts only when no output is given.
    const auto wanted = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;

    if (wanted != deviceName)
        return nullptr;

    // The server may have gone since the scan. A device without a client is deleted here,
    // otherwise the caller takes ownership.
    auto device = std::make_unique<JackAudioDevice> (deviceName, clientName);
    return device->isConnected() ? device.release() : nullptr;
}
