// What an idle LV2 instance costs the machine: 1 and 10 instances of the
// built bundle, and of Debian's samplv1 (the LV2 sampler a Linux musician
// would pick instead), loaded through JUCE's LV2 hosting into one host
// process as a DAW loads them, no window open, nothing playing, and the
// host's audio thread processing silence in blocks of 256 frames at 48 kHz at
// the real-time pace.
//
// Each figure "idle-<n>/vexlo" against "idle-<n>/samplv1" reports the CPU
// time per instance over 4 s, with the host's own cost (the same process
// with no instance, measured just before) taken off. Counters: the same in
// percent of one core; the CPU and the wakeups a second of Vexlo's message
// loop; and of the unnamed threads (see useOfUnnamedThreads), where JUCE's
// own polling message thread would show if it ran in the plug-in. Run under a
// display: samplv1 opens a Qt application when instantiated.

#include "CpuUseBenchmark.h"
#include "HostKit.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace host = vexlo::host;
using vexlo::bench::processCpuSeconds;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int measuredMilliseconds = 4000;
constexpr const char* samplv1Bundle = "/usr/lib/lv2/samplv1.lv2";

// The CPU time and the context switches (each one a wakeup) of some of the
// process's threads.
struct ThreadUse
{
    double cpuSeconds = 0.0;
    long long switches = 0;
};

template <typename Predicate>
ThreadUse useOfThreads (Predicate&& isCounted)
{
    ThreadUse use;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (! isCounted (task.getFileName(), task.getChildFile ("comm").loadFileAsString().trim()))
            continue;

        // schedstat: nanoseconds on a CPU first.
        use.cpuSeconds += task.getChildFile ("schedstat").loadFileAsString().upToFirstOccurrenceOf (" ", false, false)
                              .getLargeIntValue() * 1.0e-9;

        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.contains ("ctxt_switches:"))
                use.switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }

    return use;
}

// The plug-in's message loop in place of JUCE's (source/LV2Entry.cpp).
ThreadUse useOfVexloMessageLoop()
{
    return useOfThreads ([] (const juce::String&, const juce::String& name) { return name == "Vexlo messages"; });
}

// The unnamed threads other than the main one. JUCE names its threads, but
// Linux refuses names over 15 bytes, so two keep the process's name: the
// worker thread of JUCE's LV2 hosting, which polls every millisecond once
// an instance exists (the host's, on both sides alike), and the message
// thread of JUCE's LV2 client ("JUCE Plugin Message Thread") whenever it
// runs in the plug-in. Every thread of this host's own has a name.
ThreadUse useOfUnnamedThreads()
{
    const auto processName = juce::File ("/proc/self/comm").loadFileAsString().trim();
    const auto mainThread = juce::String (getpid());
    return useOfThreads ([&] (const juce::String& id, const juce::String& name) {
        return id != mainThread && name == processName;
    });
}

// The host's audio thread: every instance processes one block of silence
// with no MIDI, then the thread sleeps until the next block is due.
class AudioThread
{
public:
    explicit AudioThread (std::vector<host::LoadedPlugin>& pluginsToRun) : plugins (pluginsToRun)
    {
        thread = std::thread ([this] {
            pthread_setname_np (pthread_self(), "host audio");
            run();
        });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * blockSize / sampleRate));
        auto due = std::chrono::steady_clock::now();

        while (! stop)
        {
            for (auto& plugin : plugins)
            {
                block.clear();
                plugin.instance->processBlock (block, midi);
            }

            due += period;
            std::this_thread::sleep_until (due);
        }
    }

    std::vector<host::LoadedPlugin>& plugins;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// The host's own CPU time a second, with no instance: its audio thread's
// pacing and its message loop. Measured again just before each figure, so
// that a machine whose load drifts changes both alike.
double hostCostPerSecond()
{
    std::vector<host::LoadedPlugin> none;
    const AudioThread audio (none);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    const auto start = processCpuSeconds();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (measuredMilliseconds / 2);
    return (processCpuSeconds() - start) / (measuredMilliseconds / 2000.0);
}

void measure (benchmark::State& state, const juce::File& bundle, int count)
{
    const auto hostCost = hostCostPerSecond();
    std::vector<host::LoadedPlugin> plugins;

    for (int i = 0; i < count; ++i)
    {
        juce::String error;
        auto plugin = host::loadPlugin (bundle, sampleRate, blockSize, error);

        if (plugin.instance == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        plugin.instance->setPlayConfigDetails (0, 2, sampleRate, blockSize);
        plugin.instance->prepareToPlay (sampleRate, blockSize);
        plugins.push_back (std::move (plugin));
    }

    {
        const AudioThread audio (plugins);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);

        for (auto _ : state)
        {
            const auto seconds = measuredMilliseconds / 1000.0;
            const auto loopBefore = useOfVexloMessageLoop();
            const auto unnamedBefore = useOfUnnamedThreads();
            const auto start = processCpuSeconds();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (measuredMilliseconds);
            const auto used = processCpuSeconds() - start - hostCost * seconds;
            const auto loopAfter = useOfVexloMessageLoop();
            const auto unnamedAfter = useOfUnnamedThreads();

            const auto perInstance = juce::jmax (0.0, used) / count;
            state.SetIterationTime (juce::jmax (1.0e-9, perInstance));
            state.counters["core_percent_per_instance"] = 100.0 * perInstance / seconds;
            state.counters["host_alone_core_percent"] = 100.0 * hostCost;
            state.counters["vexlo_loop_core_percent"] = 100.0 * (loopAfter.cpuSeconds - loopBefore.cpuSeconds) / seconds;
            state.counters["vexlo_loop_wakeups_per_s"] = (double) (loopAfter.switches - loopBefore.switches) / seconds;
            state.counters["unnamed_core_percent"] = 100.0 * (unnamedAfter.cpuSeconds - unnamedBefore.cpuSeconds) / seconds;
            state.counters["unnamed_wakeups_per_s"] = (double) (unnamedAfter.switches - unnamedBefore.switches) / seconds;
        }
    }

    for (auto& plugin : plugins)
        plugin.instance->releaseResources();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // VEXLO_IDLE_BUNDLE measures another build of the bundle in its place.
    const juce::File vexlo (juce::SystemStats::getEnvironmentVariable ("VEXLO_IDLE_BUNDLE", VEXLO_LV2_BUNDLE));
    const juce::File samplv1 (samplv1Bundle);

    for (const int count : { 1, 10 })
        for (const auto& [side, bundle] : { std::pair { "vexlo", vexlo }, std::pair { "samplv1", samplv1 } })
            vexlo::bench::registerCpuUseBenchmark ("idle-lv2-" + std::to_string (count) + "/" + side,
                                                   [bundle = bundle, count] (benchmark::State& state) { measure (state, bundle, count); });

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
