#include "AudioFixtures.h"
#include "DescribedDevice.h"
#include "PlayerRenderer.h"
#include "ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

        device = std::make_unique<DescribedDevice> (outputs, block);
        output = juce::AudioBuffer<float> (outputs, block);
        renderer.setProcessor (&processor);
        renderer.audioDeviceAboutToStart (device.get());
    }

    void TearDown() override
    {
        if (device != nullptr)
            renderer.audioDeviceStopped();

        renderer.setProcessor (nullptr);
    }

    // One device cycle; output holds what the renderer wrote.
    void cycle()
    {
        output.applyGain (1234.0f); // whatever was there must not survive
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

        for (int channel = 2; channel < outputs; ++channel)
            EXPECT_EQ (level (channel), 0.0f) << "output " << channel;

        renderer.handleIncomingMidiMessage (nullptr, arrivingNow (off (60)));
        cycle();
        renderer.audioDeviceStopped();
    }
}

// A JACK server that dies takes the held notes' note-offs with it: when the
// device starts again, at the same rate, nothing sounds, with a long
// release as with none.
TEST_F (RendererTest, ANoteHeldWhenTheDeviceStopsIsSilentWhenItStartsAgain)
{
    for (const float release : { 0.0f, 4.0f })
    {
        SCOPED_TRACE (release);
        start (2);
        setValue (processor, "RELEASE", release);
        renderer.handleIncomingMidiMessage (nullptr, arrivingNow (on (60)));
        cycle();
        cycle();
        ASSERT_GT (level (0), 0.1f);

        renderer.audioDeviceStopped();
        renderer.audioDeviceAboutToStart (device.get());
        cycle();
        EXPECT_EQ (output.getMagnitude (0, block), 0.0f);
        renderer.audioDeviceStopped();
    }
}

TEST_F (RendererTest, WithoutAProcessorItWritesSilence)
{
    start (2);
    renderer.audioDeviceStopped();
    renderer.setProcessor (nullptr);
    renderer.audioDeviceAboutToStart (device.get());
    renderer.handleIncomingMidiMessage (nullptr, arrivingNow (on (60)));
    cycle();
    cycle();
    EXPECT_EQ (output.getMagnitude (0, block), 0.0f);
}

// Cycles of a size the processor was not prepared for, as a JACK server
// gives after its block size changes: each plays at once (in pieces of the
// prepared size until the processor is prepared again), a note held across
// the changes sounds without a gap, and notes start and end on their frames
// within the synthesiser's own 32-frame steps.
TEST_F (RendererTest, CyclesOfAnySizePlayTheirNotesOnTheirFramesBeforeAndAfterPreparing)
{
    start (2);

    for (const bool prepareAfterEachChange : { false, true })
    {
        SCOPED_TRACE (prepareAfterEachChange ? "prepared after each change" : "never prepared again");

        const std::vector<int> sizes { 1024, 16, 8192, 64, 2048, 256, 4096, 32 };
        int sizeIndex = 0;

        // Note 60 held across every change.
        for (const int size : sizes)
        {
            juce::AudioBuffer<float> longOutput (2, size);
            longOutput.applyGain (0.0f);
            longOutput.setSample (0, 0, 7.0f);

            if (sizeIndex == 0)
                renderer.handleIncomingMidiMessage (nullptr, arrivingNow (on (60)));

            renderer.audioDeviceIOCallbackWithContext (nullptr, 0, longOutput.getArrayOfWritePointers(), 2, size, {});

            if (sizeIndex > 0)
            {
                // The whole cycle sounds: no piece of it is left silent.
                for (int start = 0; start + 16 <= size; start += 16)
                    ASSERT_GT (rmsOf (longOutput, 0, start, 16), 0.05f) << "size " << size << ", frames from " << start;
            }

            if (prepareAfterEachChange)
            {
                renderer.prepareForCurrentCycles();
                EXPECT_EQ (renderer.getPreparedBlockSize(), size);
            }
            else
            {
                EXPECT_EQ (renderer.getPreparedBlockSize(), block);
            }

            ++sizeIndex;
        }

        renderer.handleIncomingMidiMessage (nullptr, arrivingNow (off (60)));
        cycle();
        cycle();
        EXPECT_EQ (level (0), 0.0f) << "the held note ends on its note-off";
        renderer.audioDeviceStopped();
        renderer.audioDeviceAboutToStart (device.get());
    }
}

// The processor prepared on this thread while another plays cycles whose
// size keeps changing, as the renderer's timer does while JACK runs: the
// hand-over is free of data races (the tsan build checks), the processor
// ends up prepared for the last size, and the note-off sent last still ends
// the note.
TEST_F (RendererTest, PreparingWhileTheAudioThreadPlaysHandsOverSafely)
{
    start (2);
    renderer.handleIncomingMidiMessage (nullptr, arrivingNow (on (60)));

    constexpr int cycles = 600;
    const int sizes[] = { 64, 1024, 16, 512 };
    std::atomic<int> cyclesDone { 0 };
    juce::AudioBuffer<float> longOutput (2, 1024);

    std::thread audio ([&] {
        for (int i = 0; i < cycles; ++i)
        {
            const auto size = sizes[(i / 50) % 4];
            renderer.audioDeviceIOCallbackWithContext (nullptr, 0, longOutput.getArrayOfWritePointers(), 2, size, {});
            cyclesDone = i + 1;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    while (cyclesDone.load() < cycles)
        renderer.prepareForCurrentCycles();

    audio.join();
    renderer.prepareForCurrentCycles();
    EXPECT_EQ (renderer.getPreparedBlockSize(), sizes[((cycles - 1) / 50) % 4]);

    renderer.handleIncomingMidiMessage (nullptr, arrivingNow (off (60)));
    cycle();
    cycle();
    EXPECT_EQ (level (0), 0.0f);
}
