// vexlo-jack-capture: records what other JACK clients send, for tests that
// play Vexlo in a real JACK graph.
//
//   vexlo-jack-capture --out OUT.wav --seconds S [--name NAME]
//                      [--audio PORT]... [--midi PORT] [--midi-log LOG]
//                      [--wait S] [--cycles-log LOG] [--xruns-log LOG]
//
// Each --audio port is connected to an input of its own and recorded, in
// order, as one channel of OUT.wav (32-bit float at the server's rate).
// Events arriving from the --midi port are written to LOG, one per line:
// "FRAME BYTE BYTE ...", FRAME counted from the first recorded frame, bytes
// in hexadecimal. Audio and MIDI share that one clock, so a note's onset in
// the audio can be compared with the frame at which it was sent.
//
// With --cycles-log, every change of the server's block size is written to
// LOG, one per line: "FRAME SIZE", the first recorded cycle's included, so a
// test can tell which of its notes were held across a change. With
// --xruns-log, the recorded frame at which the server reported each xrun (a
// client, any client, that missed its cycle) is written to LOG, one a line,
// so a test can tell the frames a busy machine spoilt from the player's own.
//
// The source ports may appear after the capture starts: it waits up to
// --wait seconds (default 10) for them. Recording starts at the first cycle
// after every connection is made; "recording" is then printed on stdout, so
// a test can start its sequencer knowing nothing will be missed. The server
// is the one JACK_DEFAULT_SERVER names; none is started.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct MidiEvent
{
    uint32_t frame = 0;
    uint8_t size = 0;
    uint8_t bytes[3] {};
};

struct CycleSize
{
    uint32_t frame = 0;
    uint32_t size = 0;
};

struct Capture
{
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> audioInputs;
    jack_port_t* midiInput = nullptr;

    std::vector<std::vector<float>> channels; // sized before activation
    std::vector<MidiEvent> events;            // capacity reserved before activation
    std::vector<CycleSize> cycleSizes;        // capacity reserved before activation
    uint32_t framesWanted = 0;

    std::atomic<bool> connected { false };
    std::atomic<bool> started { false };
    std::atomic<bool> finished { false };
    std::atomic<uint32_t> framesRecorded { 0 };
    std::atomic<uint32_t> droppedEvents { 0 };

    static constexpr int maxXruns = 4096;
    uint32_t xrunFrames[maxXruns] {};
    std::atomic<int> xruns { 0 };
};

// On libjack's notification thread.
int xrun (void* arg)
{
    auto& c = *static_cast<Capture*> (arg);
    const auto index = c.xruns.load();
    if (c.started.load() && index < Capture::maxXruns)
    {
        c.xrunFrames[index] = c.framesRecorded.load();
        c.xruns.store (index + 1);
    }
    return 0;
}

// Runs on JACK's real-time thread: copies into memory reserved beforehand.
int process (jack_nframes_t nframes, void* arg)
{
    auto& c = *static_cast<Capture*> (arg);
    if (! c.connected.load() || c.finished.load())
        return 0;

    c.started.store (true);
    const uint32_t done = c.framesRecorded.load();
    const uint32_t take = std::min<uint32_t> (nframes, c.framesWanted - done);

    if ((c.cycleSizes.empty() || c.cycleSizes.back().size != nframes) && c.cycleSizes.size() < c.cycleSizes.capacity())
        c.cycleSizes.push_back ({ done, nframes }); // within the reserved capacity: no allocation

    for (size_t ch = 0; ch < c.audioInputs.size(); ++ch)
    {
        auto* in = static_cast<const float*> (jack_port_get_buffer (c.audioInputs[ch], nframes));
        std::memcpy (c.channels[ch].data() + done, in, take * sizeof (float));
    }

    if (c.midiInput != nullptr)
    {
        void* buffer = jack_port_get_buffer (c.midiInput, nframes);
        const uint32_t count = jack_midi_get_event_count (buffer);
        for (uint32_t i = 0; i < count; ++i)
        {
            jack_midi_event_t e;
            if (jack_midi_event_get (&e, buffer, i) != 0 || e.time >= take)
                continue;
            if (c.events.size() == c.events.capacity())
            {
                c.droppedEvents.fetch_add (1);
                continue;
            }
            MidiEvent m;
            m.frame = done + e.time;
            m.size = (uint8_t) std::min<size_t> (e.size, sizeof (m.bytes));
            std::memcpy (m.bytes, e.buffer, m.size);
            c.events.push_back (m); // within the reserved capacity: no allocation
        }
    }

    c.framesRecorded.store (done + take);
    if (done + take >= c.framesWanted)
        c.finished.store (true);
    return 0;
}

void put32 (std::FILE* f, uint32_t v) { uint8_t b[4] = { (uint8_t) v, (uint8_t) (v >> 8), (uint8_t) (v >> 16), (uint8_t) (v >> 24) }; std::fwrite (b, 1, 4, f); }
void put16 (std::FILE* f, uint16_t v) { uint8_t b[2] = { (uint8_t) v, (uint8_t) (v >> 8) }; std::fwrite (b, 1, 2, f); }

bool writeFloatWav (const std::string& path, const std::vector<std::vector<float>>& channels,
                    uint32_t frames, uint32_t rate)
{
    std::FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const auto numChannels = (uint16_t) channels.size();
    const uint32_t dataBytes = frames * numChannels * 4;
    std::fwrite ("RIFF", 1, 4, f); put32 (f, 38 + dataBytes);
    std::fwrite ("WAVEfmt ", 1, 8, f); put32 (f, 18);
    put16 (f, 3); // IEEE float
    put16 (f, numChannels); put32 (f, rate); put32 (f, rate * numChannels * 4u);
    put16 (f, (uint16_t) (numChannels * 4)); put16 (f, 32);
    put16 (f, 0); // no extension
    std::fwrite ("data", 1, 4, f); put32 (f, dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (const auto& ch : channels)
            std::fwrite (&ch[i], 4, 1, f); // little-endian host
    return std::fclose (f) == 0;
}

int fail (const std::string& message)
{
    std::fprintf (stderr, "vexlo-jack-capture: %s\n", message.c_str());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    std::string name = "vexlo-capture", out, midiSource, midiLog, cyclesLog, xrunsLog;
    std::vector<std::string> audioSources;
    double seconds = 0.0, waitSeconds = 10.0;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) { std::fprintf (stderr, "vexlo-jack-capture: %s needs a value\n", arg.c_str()); std::exit (2); }
            return argv[++i];
        };
        if (arg == "--name") name = value();
        else if (arg == "--out") out = value();
        else if (arg == "--seconds") seconds = std::atof (value().c_str());
        else if (arg == "--audio") audioSources.push_back (value());
        else if (arg == "--midi") midiSource = value();
        else if (arg == "--midi-log") midiLog = value();
        else if (arg == "--wait") waitSeconds = std::atof (value().c_str());
        else if (arg == "--cycles-log") cyclesLog = value();
        else if (arg == "--xruns-log") xrunsLog = value();
        else { std::fprintf (stderr, "vexlo-jack-capture: unknown argument %s\n", arg.c_str()); return 2; }
    }
    if (out.empty() || seconds <= 0.0 || (audioSources.empty() && midiSource.empty()))
        return fail ("usage: --out OUT.wav --seconds S [--audio PORT]... [--midi PORT] [--midi-log LOG]");

    Capture c;
    jack_status_t status {};
    c.client = jack_client_open (name.c_str(), JackNoStartServer, &status);
    if (c.client == nullptr)
        return fail ("no JACK server to connect to");

    const uint32_t rate = jack_get_sample_rate (c.client);
    c.framesWanted = (uint32_t) (seconds * rate + 0.5);
    for (size_t i = 0; i < audioSources.size(); ++i)
    {
        const auto port = "in_" + std::to_string (i + 1);
        auto* input = jack_port_register (c.client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (input == nullptr)
            return fail ("cannot register " + port);
        c.audioInputs.push_back (input);
        c.channels.emplace_back (c.framesWanted, 0.0f);
    }
    if (! midiSource.empty())
    {
        c.midiInput = jack_port_register (c.client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (c.midiInput == nullptr)
            return fail ("cannot register midi_in");
    }
    c.events.reserve (65536);
    c.cycleSizes.reserve (4096);

    jack_set_process_callback (c.client, process, &c);
    jack_set_xrun_callback (c.client, xrun, &c);
    if (jack_activate (c.client) != 0)
        return fail ("cannot activate the client");

    auto connect = [&] (const std::string& source, jack_port_t* input) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (waitSeconds);
        while (jack_port_by_name (c.client, source.c_str()) == nullptr)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return jack_connect (c.client, source.c_str(), jack_port_name (input)) == 0;
    };
    for (size_t i = 0; i < audioSources.size(); ++i)
        if (! connect (audioSources[i], c.audioInputs[i]))
            return fail ("cannot connect " + audioSources[i]);
    if (! midiSource.empty() && ! connect (midiSource, c.midiInput))
        return fail ("cannot connect " + midiSource);

    // A graph that stops running this client (a client feeding it that never
    // returns from its cycle, say) must end the capture with an error, never
    // leave it waiting.
    c.connected.store (true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds * 4 + 10);
    while (! c.started.load())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return fail ("the server ran no cycle after the connections");
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    std::printf ("recording\n");
    std::fflush (stdout);

    while (! c.finished.load())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return fail ("the server stopped delivering cycles");
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    jack_deactivate (c.client);
    jack_client_close (c.client);

    if (c.droppedEvents.load() > 0)
        return fail ("too many MIDI events to log");
    if (! c.channels.empty() && ! writeFloatWav (out, c.channels, c.framesWanted, rate))
        return fail ("cannot write " + out);
    if (! xrunsLog.empty())
    {
        std::FILE* f = std::fopen (xrunsLog.c_str(), "w");
        if (f == nullptr)
            return fail ("cannot write " + xrunsLog);
        for (int i = 0; i < c.xruns.load(); ++i)
            std::fprintf (f, "%u\n", c.xrunFrames[i]);
        std::fclose (f);
    }
    if (! cyclesLog.empty())
    {
        std::FILE* f = std::fopen (cyclesLog.c_str(), "w");
        if (f == nullptr)
            return fail ("cannot write " + cyclesLog);
        for (const auto& cycle : c.cycleSizes)
            std::fprintf (f, "%u %u\n", cycle.frame, cycle.size);
        std::fclose (f);
    }
    if (! midiLog.empty())
    {
        std::FILE* f = std::fopen (midiLog.c_str(), "w");
        if (f == nullptr)
            return fail ("cannot write " + midiLog);
        for (const auto& e : c.events)
        {
            std::fprintf (f, "%u", e.frame);
            for (int b = 0; b < e.size; ++b)
                std::fprintf (f, " %02x", e.bytes[b]);
            std::fprintf (f, "\n");
        }
        std::fclose (f);
    }
    return 0;
}
