// What the open window costs the host: the built bundle loaded through JUCE's
// VST3 hosting, a 6 s stereo sample loaded, an audio thread playing blocks at
// the real-time pace, and the host's CPU time (all its threads) over 5 s of
// its message loop, with the editor in a real X11 window and with the editor
// closed, nothing playing and a note held. Run under Xvfb.
//
// Each figure is a pair "<figure>/vexlo" (editor open) and "<figure>/closed";
// both report their CPU use in percent of one core, so the editor's own
// cost is the difference.

#include "CpuUseBenchmark.h"
#include "HostKit.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>


namespace host = vexlo::host;
using vexlo::bench::processCpuSeconds;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int measuredMilliseconds = 5000;

// On a bare Xvfb JUCE's window code uses atoms no window manager created and
// gets BadAtom back; Xlib's default handler would end the process. A DAW's
// toolkit installs its own handler; so does this host, and counts them.
std::atomic<int> xErrors { 0 };

int countXError (Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

// A tone whose loudness swells and fades, so that the levels keep moving.
juce::File writeSample (const juce::File& folder)
{
    const auto file = folder.getChildFile ("six seconds.wav");
    const int numSamples = (int) (6.0 * sampleRate);
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            const auto swell = 0.6 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * (1.3 + 0.2 * c) * t);
            buffer.setSample (c, i, (float) (0.5 * swell * std::sin (juce::MathConstants<double>::twoPi * (220.0 + 2.0 * c) * t)));
        }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sampleRate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}

// The loaded instance and the host's audio thread.
struct Host
{
    Host()
    {
        folder.createDirectory();
        juce::String error;
        plugin = host::loadPlugin (juce::File (VEXLO_BUILT_BUNDLE), sampleRate, blockSize, error);

        if (plugin.instance == nullptr)
        {
            std::cerr << error << "\n";
            std::exit (1);
        }

        if (host::loadSampleThroughState (*plugin.instance, writeSample (folder)).isEmpty())
        {
            std::cerr << "the sample did not load\n";
            std::exit (1);
        }

        plugin.instance->setPlayConfigDetails (0, 2, sampleRate, blockSize);
        plugin.instance->prepareToPlay (sampleRate, blockSize);
        audio = std::thread ([this] { playBlocks(); });
    }

    ~Host()
    {
        stop = true;
        audio.join();
        plugin.instance->releaseResources();
        plugin.instance = nullptr;
        folder.deleteRecursively();
    }

    void playBlocks()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::microseconds ((int) (1.0e6 * blockSize / sampleRate));
        auto due = std::chrono::steady_clock::now();
        bool sounding = false;

        while (! stop)
        {
            const bool wanted = noteHeld;

            if (wanted != sounding)
                midi.addEvent (wanted ? juce::MidiMessage::noteOn (1, 60, 0.8f) : juce::MidiMessage::noteOff (1, 60), 0);

            sounding = wanted;
            plugin.instance->processBlock (block, midi);
            midi.clear();

            due += period;
            std::this_thread::sleep_until (due);
        }
    }

    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vexlo-host-window-", "") };
    host::LoadedPlugin plugin;
    std::atomic<bool> noteHeld { false }, stop { false };
    std::thread audio;
};

std::unique_ptr<Host> theHost;

// One measurement: the window open or not, a note held or not. The note is
// started anew for each, before the sample can end.
void measure (benchmark::State& state, bool editorOpen, bool noteHeld)
{
    auto& h = *theHost;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    if (editorOpen)
    {
        editor.reset (h.plugin.instance->createEditor());
        editor->setVisible (true);
        editor->addToDesktop (0);
    }

    h.noteHeld = noteHeld;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

    for (auto _ : state)
    {
        const auto start = processCpuSeconds();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (measuredMilliseconds);
        const auto used = processCpuSeconds() - start;
        state.SetIterationTime (used);
        state.counters["core_percent"] = 100.0 * used / (measuredMilliseconds / 1000.0);
    }

    h.noteHeld = false;
    editor = nullptr;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    XSetErrorHandler (countXError);
    theHost = std::make_unique<Host>();

    struct Case
    {
        const char* name;
        bool open, note;
    };

    const Case cases[] { { "host-cpu-idle/vexlo", true, false }, { "host-cpu-idle/closed", false, false },
                         { "host-cpu-note/vexlo", true, true },  { "host-cpu-note/closed", false, true } };

    for (const auto& c : cases)
        vexlo::bench::registerCpuUseBenchmark (c.name, [c] (benchmark::State& state) { measure (state, c.open, c.note); });

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theHost = nullptr;

    std::cerr << "X errors counted: " << xErrors.load() << "\n";
    return 0;
}
