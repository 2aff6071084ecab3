// One full paint of the 600 x 400 editor with a stereo 48 kHz sample of
// 1 second, 1 minute and 10 minutes loaded and a note sounding. Prints the
// median of each and the ratio of the longest to the shortest: the window's
// cost should not follow the sample's length.
//
// And one full paint while the levels move (a block of audio between
// paints, not timed) against a bare paint that draws one 600 x 400 image:
// what a frame costs beyond putting its pixels on the screen.
//
// And the same paint with a 261.63 Hz tone at full scale, as normalised
// samples come, against the tone at half scale: at full scale the second
// channel's wave reaches into the first channel's level band.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "MedianReporter.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <map>
#include <utility>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// A processor with the sample loaded and a note playing, and its editor.
struct LoadedEditor
{
    // toneAmplitude 0: the square wave below; otherwise a tone at that amplitude.
    LoadedEditor (int seconds, float toneAmplitude)
    {
        folder.createDirectory();
        const auto file = folder.getChildFile ("sample.wav");
        writeSample (file, seconds * (int) sampleRate, toneAmplitude);

        processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.loadFile (file.getFullPathName());
        file.deleteFile();

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        for (int i = 0; i < 20; ++i, midi.clear())
            processor.processBlock (block, midi);

        editor.reset (processor.createEditor());
        editor->setVisible (true);
    }

    ~LoadedEditor()
    {
        editor = nullptr;
        processor.releaseResources();
        folder.deleteRecursively();
    }

    // A square wave of the same number of cycles whatever the length, so that
    // every case draws the same picture, and the note's level is the same
    // wherever it has got to. Written in slices, so that ten minutes need no
    // ten-minute buffer here. A tone of 261.63 Hz instead, decimated to the
    // view's width, crosses most of its band at every column.
    static void writeSample (const juce::File& file, int numSamples, float toneAmplitude)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), sampleRate, 2, 16, {}, 0));

        juce::AudioBuffer<float> slice (2, 48000);

        for (int start = 0; start < numSamples; start += slice.getNumSamples())
        {
            const auto length = juce::jmin (slice.getNumSamples(), numSamples - start);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                {
                    const auto square = std::sin (juce::MathConstants<double>::twoPi * (20 + 10 * c) * (start + i) / numSamples) < 0.0 ? -0.5f : 0.5f;
                    const auto tone = toneAmplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 261.63 * (start + i) / sampleRate);
                    slice.setSample (c, i, toneAmplitude > 0.0f ? tone : square);
                }

            writer->writeFromAudioSampleBuffer (slice, 0, length);
        }
    }

    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("vexlo-bench-", "") };
    VexloAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Every sample stays loaded, so that the repetitions of all the cases can be
// interleaved and share whatever else the machine is doing.
std::map<std::pair<int, float>, std::unique_ptr<LoadedEditor>> loaded;

LoadedEditor& loadedEditor (int seconds, float toneAmplitude = 0.0f)
{
    auto& entry = loaded[{ seconds, toneAmplitude }];

    if (entry == nullptr)
        entry = std::make_unique<LoadedEditor> (seconds, toneAmplitude);

    return *entry;
}

void paintEditor (benchmark::State& state, int seconds)
{
    auto& editor = *loadedEditor (seconds).editor;
    juce::Image image (juce::Image::ARGB, 600, 400, true);
    juce::Graphics g (image);

    for (auto _ : state)
    {
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}

// A full paint after each block of a held note, which is retriggered
// before the sample ends so that the levels keep moving.
void paintEditorWhileLevelsMove (benchmark::State& state, float toneAmplitude = 0.0f)
{
    auto& loadedOne = loadedEditor (6, toneAmplitude);
    auto& editor = *loadedOne.editor;
    juce::Image image (juce::Image::ARGB, 600, 400, true);
    juce::Graphics g (image);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int blocks = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        if (blocks++ % 400 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        loadedOne.processor.processBlock (block, midi);
        midi.clear();
        state.ResumeTiming();

        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}

// What any window pays to show 600 x 400 pixels it already has.
void paintOneImage (benchmark::State& state)
{
    juce::Image picture (juce::Image::ARGB, 600, 400, false);
    {
        juce::Graphics p (picture);
        p.setGradientFill (juce::ColourGradient (juce::Colours::darkgrey, 300.0f, 200.0f, juce::Colours::black, 0.0f, 400.0f, true));
        p.fillAll();
    }

    juce::Image image (juce::Image::ARGB, 600, 400, true);
    juce::Graphics g (image);

    for (auto _ : state)
    {
        g.drawImageAt (picture, 0, 0);
        benchmark::ClobberMemory();
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Each long sample is a pair with the one-second sample, "<figure>/vexlo"
    // and its baseline, so that scripts/bench.sh tables their ratio against
    // the limit of 1.25.
    struct Case
    {
        const char* name;
        int seconds;
        bool limited;
    };

    const Case cases[] { { "editor-paint-1min/vexlo", 60, true },   { "editor-paint-1min/1s", 1, false },
                         { "editor-paint-10min/vexlo", 600, true }, { "editor-paint-10min/1s", 1, false } };

    for (const auto& c : cases)
    {
        benchmark::RegisterBenchmark (c.name, [c] (benchmark::State& state) {
            paintEditor (state, c.seconds);

            if (c.limited)
                state.counters["limit"] = 1.25;
        })
            ->Unit (benchmark::kMicrosecond)
            ->ReportAggregatesOnly (true);
    }

    benchmark::RegisterBenchmark ("editor-paint-moving/vexlo", [] (benchmark::State& state) {
        paintEditorWhileLevelsMove (state);
        state.counters["limit"] = 3.0;
    })
        ->Unit (benchmark::kMicrosecond)
        ->ReportAggregatesOnly (true);
    benchmark::RegisterBenchmark ("editor-paint-moving/one-image", paintOneImage)
        ->Unit (benchmark::kMicrosecond)
        ->ReportAggregatesOnly (true);

    benchmark::RegisterBenchmark ("editor-paint-full-scale/vexlo", [] (benchmark::State& state) {
        paintEditorWhileLevelsMove (state, 1.0f);
        state.counters["limit"] = 1.25;
    })
        ->Unit (benchmark::kMicrosecond)
        ->ReportAggregatesOnly (true);
    benchmark::RegisterBenchmark ("editor-paint-full-scale/half-scale", [] (benchmark::State& state) {
        paintEditorWhileLevelsMove (state, 0.5f);
    })
        ->Unit (benchmark::kMicrosecond)
        ->ReportAggregatesOnly (true);

    // Interleaved repetitions unless the command line says otherwise.
    std::vector<char*> args (argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string repetitions = "--benchmark_repetitions=25";
    std::string minTime = "--benchmark_min_time=0.2";
    args.insert (args.begin() + 1, interleave.data());
    args.insert (args.begin() + 2, repetitions.data());
    args.insert (args.begin() + 3, minTime.data());
    int numArgs = (int) args.size();
    benchmark::Initialize (&numArgs, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    loaded.clear();

    const auto& m = reporter.medians;
    const auto one = m.find ("editor-paint-10min/1s");
    const auto ten = m.find ("editor-paint-10min/vexlo");
    const auto minute = m.find ("editor-paint-1min/vexlo");

    if (one != m.end() && ten != m.end() && minute != m.end())
        std::cout << "\nmedian paint: 1 s " << one->second << " us, 1 min " << minute->second << " us, 10 min "
                  << ten->second << " us\nratio 10 min / 1 s: " << ten->second / one->second << "\n";

    const auto moving = m.find ("editor-paint-moving/vexlo");
    const auto bare = m.find ("editor-paint-moving/one-image");

    if (moving != m.end() && bare != m.end())
        std::cout << "median paint with moving levels: " << moving->second / 1000.0 << " ms, one 600 x 400 image "
                  << bare->second / 1000.0 << " ms, ratio " << moving->second / bare->second << "\n";

    const auto full = m.find ("editor-paint-full-scale/vexlo");
    const auto half = m.find ("editor-paint-full-scale/half-scale");

    if (full != m.end() && half != m.end())
        std::cout << "median paint of a tone with moving levels: full scale " << full->second / 1000.0 << " ms, half scale "
                  << half->second / 1000.0 << " ms, ratio " << full->second / half->second << "\n";

    return 0;
}
