// What the open editor draws, in a real X11 window: frames per second and
// pixels per frame over 2 s of its message loop while an audio thread plays
// blocks at the real-time pace. Two notes: a steady tone, whose level is the
// same in every block (after its first frames there is nothing to draw), and
// a slow sine, whose level moves at every block. The pixels are those of the
// areas the window repaints, counted where JUCE makes each frame's context.
// Run under Xvfb; listed by scripts/bench.sh with its counters.
#include "AudioFixtures.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace vexlo::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// See HostWindowBenchmark: a bare Xvfb answers JUCE's atoms with BadAtom.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// The window's own component: JUCE asks its look-and-feel for the context
// of every frame, with the frame's repaint area as the clip.
struct CountingFeel : juce::LookAndFeel_V4
{
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& image, juce::Point<int> origin,
                                                                          const juce::RectangleList<int>& clip) override
    {
        ++frames;

        for (const auto& r : clip)
            pixels += (double) r.getWidth() * r.getHeight();

        return juce::LookAndFeel_V4::createGraphicsContext (image, origin, clip);
    }

    int frames = 0;
    double pixels = 0.0;
};

struct Window : juce::Component
{
    Window() { setLookAndFeel (&feel); }
    ~Window() override { setLookAndFeel (nullptr); }
    CountingFeel feel;
};

// The host's audio thread with one note held, block after block at the pace
// of real time.
struct AudioThread
{
    explicit AudioThread (juce::AudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this] {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
            auto next = std::chrono::steady_clock::now();

            while (! stop)
            {
                processor.processBlock (block, midi);
                midi.clear();
                next += std::chrono::microseconds ((int) (1.0e6 * blockSize / sampleRate));
                std::this_thread::sleep_until (next);
            }
        });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    juce::AudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

void measureFrames (benchmark::State& state, double frequency)
{
    TempFolder temp;
    const auto file = temp.file ("note.wav");
    // Twelve seconds, so that the note sounds throughout the repetitions.
    writeAudioFile (file, makeSine (2, (int) (12 * sampleRate), sampleRate, frequency, 0.3f), sampleRate, 24);

    VexloAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.loadFile (file.getFullPathName());

    Window window;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    pumpMessages (500);

    AudioThread audio (processor);
    pumpMessages (500); // the note's first frames

    double frames = 0.0, pixels = 0.0, seconds = 0.0;

    for (auto _ : state)
    {
        window.feel.frames = 0;
        window.feel.pixels = 0.0;
        const auto start = std::chrono::steady_clock::now();
        pumpMessages (2000);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (elapsed.count());
        frames += window.feel.frames;
        pixels += window.feel.pixels;
        seconds += elapsed.count();
    }

    state.counters["frames_per_second"] = frames / seconds;
    state.counters["pixels_per_frame"] = frames > 0.0 ? pixels / frames : 0.0;
    state.counters["pixels_per_second"] = pixels / seconds;
    window.removeChildComponent (editor.get());
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    XSetErrorHandler (ignoreXError);

    // 480 Hz: five cycles and a little per block, the same level in each.
    // 3 Hz: a block is a sliver of a cycle, so the level swings at every one.
    benchmark::RegisterBenchmark ("window-frames/held-note", measureFrames, 480.0)->UseManualTime()->Iterations (1);
    benchmark::RegisterBenchmark ("window-frames/moving-level", measureFrames, 3.0)->UseManualTime()->Iterations (1);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
