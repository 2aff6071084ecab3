// Files and saved states that once broke the processor (many found by the
// fuzzers in fuzz/), kept so that they never break it again.
#include "AudioFixtures.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vexlo::test;

namespace
{
constexpr double rate = 44100.0;

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}

struct HostileInputTest : ::testing::Test
{
    // Plays the loaded sound with three notes held and checks that what the
    // host receives, and what the editor reads, stays finite.
    void expectFinitePlayback()
    {
        BlockRenderer renderer (processor, rate, 512);
        const auto out = renderer.render (4096, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) },
                                                  { 3, juce::MidiMessage::noteOn (1, 0, 1.0f) },
                                                  { 7, juce::MidiMessage::noteOn (1, 127, 1.0f) } });
        EXPECT_TRUE (allFinite (out));

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_TRUE (std::isfinite (processor.getRMSValue (c)));
            EXPECT_GE (processor.getRMSValue (c), 0.0f);
        }
    }

    TempFolder temp;
    VexloAudioProcessor processor;
};
} // namespace

TEST_F (HostileInputTest, AFloatFileWithNonFiniteSamplesPlaysFiniteAudio)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    auto audio = makeSine (2, 4000, rate, 441.0, 0.5f);
    for (int i = 0; i < 4000; i += 97)
    {
        audio.setSample (0, i, nan);
        audio.setSample (1, i, (i / 97) % 2 == 0 ? inf : -inf);
    }

    const auto file = temp.file ("poisoned.wav");
    ASSERT_TRUE (writeAudioFile (file, audio, rate, 32));
    processor.loadFile (file.getFullPathName());
    ASSERT_EQ (processor.getWaveForm().getNumSamples(), 4004);

    EXPECT_TRUE (allFinite (processor.getWaveForm())) << "the editor draws this buffer";
    expectFinitePlayback();

    // The good samples around the bad ones are kept as they were.
    EXPECT_FLOAT_EQ (processor.getWaveForm().getSample (0, 1), audio.getSample (0, 1));
}
