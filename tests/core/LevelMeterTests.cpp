// The output level the waveform view draws: the processor's meter over a real
// sample played through processBlock, at the block sizes hosts use.
#include "AudioFixtures.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vexlo::test;

namespace
{
constexpr double rate = 48000.0;

struct LevelMeterTest : ::testing::TestWithParam<int>
{
    LevelMeterTest()
    {
        // A low tone: a few cycles of it fill a short block unevenly.
        const auto file = temp.file ("tone.wav");
        writeAudioFile (file, makeSine (2, 4 * (int) rate, rate, 220.0, 0.5f), rate, 24);
        processor.loadFile (file.getFullPathName());
    }

    TempFolder temp;
    VexloAudioProcessor processor;
};
} // namespace

// A held note reads one level whatever the block size, the same at every
// look to a fraction of a percent, and silence reads exactly 0 soon after
// the note ends.
TEST_P (LevelMeterTest, AHeldNoteReadsASteadyLevelAndSilenceReadsZero)
{
    const auto blockSize = GetParam();
    BlockRenderer renderer (processor, rate, blockSize);
    renderer.render (4096, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } });

    const auto expected = 0.5f / std::sqrt (2.0f);
    auto low = 1.0f, high = 0.0f;

    // Looks at uneven times, while the four-second sample sounds.
    for (int look = 0, played = 0; played < 3 * (int) rate; ++look)
    {
        const auto samples = blockSize * (1 + look % 3);
        renderer.render (samples);
        played += samples;
        low = std::min (low, processor.getRMSValue (0));
        high = std::max (high, processor.getRMSValue (0));
    }

    EXPECT_NEAR (low, expected, 0.02f);
    EXPECT_LT ((high - low) / expected, 0.015f) << "between " << low << " and " << high;
    EXPECT_EQ (processor.getRMSValue (1), processor.getRMSValue (0));

    renderer.render (blockSize, { { 0, juce::MidiMessage::noteOff (1, 60) } });
    renderer.render (8192);
    EXPECT_EQ (processor.getRMSValue (0), 0.0f);
    EXPECT_EQ (processor.getRMSValue (1), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, LevelMeterTest, ::testing::Values (32, 128, 512, 2048, 4096));
