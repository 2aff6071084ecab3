// processBlock with three voices sounding, against a bare juce::Synthesiser
// with the same three juce::SamplerVoices and the same sound, at 48 kHz.
#include "AudioFixtures.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
constexpr double rate = 48000.0;
constexpr int notes[] { 55, 60, 64 };

// Ten seconds of stereo audio; the notes are struck again every four seconds
// of rendered audio so that three voices sound throughout, on both sides.
struct Material
{
    Material()
    {
        juce::Random rng (5);
        auto audio = vexlo::test::makeSine (2, 10 * (int) rate, rate, 220.0, 0.5f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.addSample (c, i, 0.05f * (rng.nextFloat() - 0.5f));

        file = temp.file ("ten-seconds.wav");
        vexlo::test::writeAudioFile (file, audio, rate, 24);
    }

    vexlo::test::TempFolder temp;
    juce::File file;
};

const Material& material()
{
    static const Material m;
    return m;
}

// The MIDI for the block starting at sample `position`: all notes struck at
// the start and again every four seconds.
void scheduleNotes (juce::MidiBuffer& midi, juce::int64 position, int blockSize)
{
    midi.clear();
    const auto period = (juce::int64) (4 * rate);

    if (position % period < blockSize)
    {
        for (auto note : notes)
        {
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 1);
        }
    }
}

void reportSpeed (benchmark::State& state, int blockSize)
{
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * blockSize / rate,
                                                       benchmark::Counter::kIsRate);
}

void vexloSide (benchmark::State& state, int blockSize)
{
    VexloAudioProcessor processor;
    processor.loadFile (material().file.getFullPathName());
    processor.setPlayConfigDetails (0, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 position = 0;

    for (auto _ : state)
    {
        scheduleNotes (midi, position, blockSize);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        position += blockSize;
    }

    reportSpeed (state, blockSize);
    state.counters["limit"] = 1.05;
}

void bareSide (benchmark::State& state, int blockSize)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (material().file));

    juce::BigInteger allNotes;
    allNotes.setRange (0, 128, true);
    auto* sound = new juce::SamplerSound ("Sample", *reader, allNotes, 60, 0.1, 0.1,
                                          (double) reader->lengthInSamples / reader->sampleRate);
    sound->setEnvelopeParameters ({ 0.0f, 2.0f, 1.0f, 0.0f }); // the plug-in's defaults

    juce::Synthesiser synth;
    for (int i = 0; i < 3; ++i)
        synth.addVoice (new juce::SamplerVoice());
    synth.addSound (sound);
    synth.setCurrentPlaybackSampleRate (rate);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 position = 0;

    for (auto _ : state)
    {
        scheduleNotes (midi, position, blockSize);
        buffer.clear(); // the voices add into the buffer
        synth.renderNextBlock (buffer, midi, 0, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        position += blockSize;
    }

    reportSpeed (state, blockSize);
}

// Registered side by side; bench.sh interleaves the repetitions at random.
const bool registered = [] {
    for (int blockSize : { 32, 128, 512, 2048 })
    {
        const auto figure = "audio/block:" + std::to_string (blockSize);
        benchmark::RegisterBenchmark ((figure + "/vexlo").c_str(), vexloSide, blockSize);
        benchmark::RegisterBenchmark ((figure + "/bare").c_str(), bareSide, blockSize);
    }
    return true;
}();
} // namespace
