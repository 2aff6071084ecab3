// A sample within the size bound whose audio the machine cannot hold: the
// sound's allocation fails (LargeAllocationsFail.cpp makes every allocation
// over 256 MiB fail in this executable), and the load must end like that of
// any unreadable file, not with an exception that ends the host.
#include "AudioFixtures.h"
#include "FileHeaders.h"
#include "LargeAllocationsFail.h"
#include "ProcessorFixtures.h"
#include "SampleDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace vexlo::test;

namespace
{
// A 16-bit stereo WAV with dataBytes of silence, written as a sparse file
// (it takes no room on the disk).
bool writeSilentWav (const juce::File& file, juce::uint32 dataBytes)
{
    const auto header = wavFile ({ dataBytes }, 0);

    if (! writeBytes (file, header))
        return false;

    std::error_code error;
    std::filesystem::resize_file (file.getFullPathName().toStdString(), header.getSize() + dataBytes, error);
    return ! error;
}
} // namespace

TEST (AllocationFailure, ASoundTheMachineCannotHoldIsUnreadableAndTheNextLoadWorks)
{
    // The limit is real in this process.
    volatile std::size_t tooLarge = largeAllocationLimit + 1;
    void* block = std::malloc (tooLarge);
    ASSERT_EQ (block, nullptr) << "allocations over the limit must fail in this executable";

    TempFolder temp;
    VexloAudioProcessor processor;

    const auto good = temp.file ("good.wav");
    ASSERT_TRUE (writeAudioFile (good, makeSine (2, 1000, rate, 441.0), rate));

    // 50 million frames: 400 MB of float in the sound, within the size
    // bound and beyond what this process can allocate.
    const auto large = temp.file ("long.wav");
    constexpr juce::uint32 frames = 50'000'000;
    ASSERT_TRUE (writeSilentWav (large, frames * 4));
    ASSERT_LT ((juce::int64) frames * 8, SampleDecoder::maxSampleBytes);
    ASSERT_GT ((std::size_t) frames * 8, largeAllocationLimit);

    processor.loadFile (good.getFullPathName());
    ASSERT_EQ (processor.getWaveForm().getNumSamples(), 1004);

    processor.loadFile (large.getFullPathName());
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);
    EXPECT_EQ (processor.getLoadedSamplePath(), "");

    {
        BlockRenderer renderer (processor, rate, 256);
        EXPECT_EQ (renderer.render (1024, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } }).getMagnitude (0, 1024), 0.0f);
    }

    processor.loadFile (good.getFullPathName());
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 1004);
    EXPECT_EQ (processor.getLoadedSamplePath(), good.getFullPathName());
}
