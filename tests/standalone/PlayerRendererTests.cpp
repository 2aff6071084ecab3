/*
 * Sends notes to a renderer through its MIDI callback, runs device blocks by hand and judges the
 * buffer by RMS or peak. start() has to come first, since it creates the device and the buffer
 * that cycle() and level() use. Each cycle() overwrites the buffer, so a level describes the
 * latest block only.
 */
#include "AudioFixtures.h"
#include "DescribedDevice.h"
#include "PlayerRenderer.h"
#include "ProcessorFixtures.h"

#include <gtest/gtest.h>

using namespace vexlo::test;

namespace
{
constexpr int block = 256;

// The processor with a 2 s tone loaded, played by a renderer on a device
// with the given number of outputs.
struct RendererTest : ::testing::Test
{
    void start (int outputs)
    {
        const auto file = temp.file ("tone.wav");
        ASSERT_TRUE (writeAudioFile (file, makeSine (1, (int) hostRate * 2, hostRate, 441.0), hostRate));
        processor.loadFile (file.getFullPathName());
        ASSERT_NE (processor.getSound(), nullptr);

        // This destroys any earlier device, so a test that calls start() twice stops the renderer
        // first.
        device = std::make_unique<DescribedDevice> (outputs, block);
        output = juce::AudioBuffer<float> (outputs, block);
        renderer.setProcessor (&processor);
        renderer.audioDeviceAboutToStart (device.get());
    }

    void TearDown() override
    {
        // The device is null if start() never got this far. After a test that stopped the renderer
        // itself, this is a second stop in a row.
        if (device != nullptr)
            renderer.audioDeviceStopped();

        renderer.setProcessor (nullptr);
    }

    // One device cycle; output holds what the renderer wrote.
    void cycle()
    {
        output.applyGain (1234.0f); // whatever was there must not survive
        // Gain leaves zeros at zero, so one sample is forced to 1. Left in an otherwise silent
        // block, it alone gives an RMS of sqrt (1 / 256) = 0.0625.
        output.setSample (0, 0, 1.0f);
        renderer.audioDeviceIOCallbackWithContext (nullptr, 0, output.getArrayOfWritePointers(), output.getNumChannels(),
                                                   block, {});
    }

    float level (int channel) const { return rmsOf (output, channel, 0, block); }

    TempFolder temp;
    VexloAudioProcessor processor;
    PlayerRenderer renderer;
    std::unique_ptr<DescribedDevice> device;
    juce::AudioBuffer<float> output;
};

juce::MidiMessage arrivingNow (const juce::MidiMessage& message)
{
    auto timed = message;
    // The counter is in milliseconds and the stamp in seconds, so 5000 becomes 5.0.
    timed.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    return timed;
}
} // namespace

TEST_F (RendererTest, AnAlsaInputsNoteSoundsInTheNextBlockAndStopsWithItsNoteOff)
{
    start (2);
    cycle();
    EXPECT_EQ (level (0), 0.0f) << "nothing plays before a note";

    renderer.handleIncomingMidiMessage (nullptr, arrivingNow (on (60)));
    cycle();
    // The note may begin partway through the first block; the second is the one measured.
    cycle();
    EXPECT_GT (level (0), 0.1f);
    EXPECT_GT (level (1), 0.1f);

    renderer.handleIncomingMidiMessage (nullptr, arrivingNow (off (60)));
    cycle();
    cycle();
    EXPECT_EQ (level (0), 0.0f) << "the release is 0 s by default";
}

TEST_F (RendererTest, OutputsBeyondTheInstrumentsAreSilentAndAMonoDeviceGetsTheFirst)
{
    for (const int outputs : { 1, 4 })
    {
        SCOPED_TRACE (outputs);
        start (outputs);
        renderer.handleIncomingMidiMessage (nullptr, arrivingNow (on (60)));
        cycle();
        cycle();

        EXPECT_GT (level (0), 0.1f);

        // With one output this loop has nothing to check; with four it checks outputs 2 and 3.
        for (int channel = 2; channel < outputs; ++channel)
            EXPECT_EQ (level (channel), 0.0f) << "output " << channel;

        // Both passes share one processor and renderer, so the note is ended before the next
        // start().
        renderer.handleIncomingMidiMessage (nullptr, arrivingNow (off (60)));
        cycle();
        renderer.audioDeviceStopped();
    }
}

TEST_F (RendererTest, WithoutAProcessorOrPastItsBlockSizeItWritesSilence)
{
    start (2);
    renderer.handleIncomingMidiMessage (nullptr, arrivingNow (on (60)));
    cycle();
    cycle();
    // Proves the note is sounding, so the silence below can't come from a missing note.
    ASSERT_GT (level (0), 0.1f);

    // A block longer than the one the device announced cannot be rendered
    // without allocating; it is silence, not noise.
    juce::AudioBuffer<float> longer (2, block * 2);
    longer.applyGain (0.0f);
    // Untouched, this sample would make the peak 1, so zero shows that the renderer cleared it.
    longer.setSample (0, 0, 1.0f);
    renderer.audioDeviceIOCallbackWithContext (nullptr, 0, longer.getArrayOfWritePointers(), 2, block * 2, {});
    EXPECT_EQ (longer.getMagnitude (0, block * 2), 0.0f);

    renderer.audioDeviceStopped();
    renderer.setProcessor (nullptr);
    renderer.audioDeviceAboutToStart (device.get());
    cycle();
    EXPECT_EQ (output.getMagnitude (0, block), 0.0f);
}
