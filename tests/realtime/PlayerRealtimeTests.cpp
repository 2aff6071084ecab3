// The player's audio callback, with notes arriving from a MIDI input between
// cycles, allocates and frees nothing and takes no lock but the
// synthesiser's own, also when the cycles are longer than the processor was
// prepared for (a JACK server's new block size) and play in pieces.
#include "AudioFixtures.h"
#include "AudioThreadProbe.h"
#include "DescribedDevice.h"
#include "PlayerRenderer.h"
#include "ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <thread>

// Declared by RealtimeTests.cpp as well; the synthesiser's lock is allowed.
struct VexloAudioProcessorTestPeer
{
    // C++ requires this definition and the other one to match token for token when both are linked
    // into one program, so change them together.
    static const juce::Synthesiser& synthesiser (const VexloAudioProcessor& p) { return p.synthesiser; }
    static int retiredSounds (const VexloAudioProcessor& p) { return p.soundKeeper.getNumRetiredSounds(); }
};

using namespace vexlo::test;

TEST (PlayerRealtime, TheAudioCallbackAllocatesNothingAndLocksOnlyTheSynthesiser)
{
    constexpr int block = 256;
    constexpr int cycles = 400;

    TempFolder temp;
    const auto file = temp.file ("tone.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSine (1, 48000 * 4, hostRate, 220.0), hostRate));

    VexloAudioProcessor processor;
    processor.loadFile (file.getFullPathName());
    ASSERT_NE (processor.getSound(), nullptr);
    const auto& synth = VexloAudioProcessorTestPeer::synthesiser (processor);
    probe::allowLocksWithin (&synth, sizeof (VexloSynthesiser));

    DescribedDevice device (2, block);
    PlayerRenderer renderer;
    renderer.setProcessor (&processor);
    renderer.audioDeviceAboutToStart (&device);

    // Cycles of the prepared size, then four and sixteen times as long.
    const int cycleSizes[] = { block, 4 * block, 16 * block };
    juce::AudioBuffer<float> output (2, 16 * block);
    probe::Counts total;
    int soundingCycles = 0;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        // Up to four notes held, each for a few cycles, as a player plays.
        const auto note = 48 + cycle % 24;
        renderer.handleIncomingMidiMessage (nullptr, on (note));

        if (cycle >= 4)
            renderer.handleIncomingMidiMessage (nullptr, off (48 + (cycle - 4) % 24));

        const auto size = cycleSizes[cycle % 3];
        std::thread audio ([&] {
            probe::arm();
            renderer.audioDeviceIOCallbackWithContext (nullptr, 0, output.getArrayOfWritePointers(), 2, size, {});
            const auto counts = probe::disarm();
            total.allocations += counts.allocations;
            total.frees += counts.frees;
            total.allowedLocks += counts.allowedLocks;
            total.otherLocks += counts.otherLocks;
            total.waits += counts.waits;
        });
        audio.join();

        if (output.getMagnitude (0, size - block, block) > 0.01f)
            ++soundingCycles;
    }

    renderer.audioDeviceStopped();
    renderer.setProcessor (nullptr);
    probe::allowLocksWithin (nullptr, 0);

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.frees, 0u);
    EXPECT_GT (soundingCycles, cycles / 2) << "the notes must have played, or nothing was exercised";

    if (probe::canCountLocks())
    {
        EXPECT_EQ (total.otherLocks, 0u);
        EXPECT_EQ (total.waits, 0u);
        EXPECT_GE (total.allowedLocks, (size_t) cycles) << "the probe saw no lock at all";
    }
}
