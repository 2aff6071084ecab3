// loadFile of a 60-second stereo file, against a bare decode of the same file
// by the format manager into a juce::AudioBuffer.
#include "AudioFixtures.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace
{
// Both sides of the comparison read the same two files, whose content comes from a fixed seed, so
// each run decodes the same samples.
struct Material
{
    Material()
    {
        constexpr double rate = 44100.0;
        juce::Random rng (9);
        auto audio = vexlo::test::makeSine (2, 60 * (int) rate, rate, 220.0, 0.4f);
        // The noise spans -0.05 to 0.05. A pure sine is easy to predict, and the noise leaves the
        // FLAC decoder a real residual to decode.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.addSample (c, i, 0.1f * (rng.nextFloat() - 0.5f));

        for (const auto* extension : { "wav", "flac" })
        {
            const auto file = temp.file (juce::String ("sixty-seconds.") + extension);
            vexlo::test::writeAudioFile (file, audio, rate, 16);
            files[extension] = file;
        }
    }

    vexlo::test::TempFolder temp;
    std::map<std::string, juce::File> files;
};

const Material& material()
{
    // Built at the first call, so the files are written when a benchmark body first runs and not
    // during registration. Both bodies call this before their timed loop.
    static const Material m;
    return m;
}

void vexloSide (benchmark::State& state, std::string extension)
{
    VexloAudioProcessor processor;
    const auto path = material().files.at (extension).getFullPathName();

    for (auto _ : state)
    {
        processor.loadFile (path);
        benchmark::DoNotOptimize (processor.getWaveForm().getReadPointer (0));
    }

    // A load that fails could return quickly and pass for a fast one. The check wants at least 60
    // * 44100 = 2,646,000 samples.
    if (processor.getWaveForm().getNumSamples() < 60 * 44100)
        state.SkipWithError ("the file did not load");

    state.counters["limit"] = 1.3;
}

void bareSide (benchmark::State& state, std::string extension)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto file = material().files.at (extension);

    for (auto _ : state)
    {
        // Opening the reader and allocating the buffer are timed too, because loadFile starts from
        // a path in the same way.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

// The initialiser runs the lambda during static initialisation. The bool only gives it a place to
// run, and each extension is passed as a std::string because the bodies run after this loop has
// ended.
const bool registered = [] {
    for (const std::string extension : { "wav", "flac" })
    {
        benchmark::RegisterBenchmark (("load/" + extension + "-60s-stereo/vexlo").c_str(), vexloSide, extension)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("load/" + extension + "-60s-stereo/bare").c_str(), bareSide, extension)
            ->Unit (benchmark::kMillisecond);
    }
    return true;
}();
} // namespace
