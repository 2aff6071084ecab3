/*
 * Drives a whole processor through short performances and checks what comes out: silence, levels,
 * pitch, envelope shape and the playhead count. Each test gets a fresh fixture, loads a sine where
 * it needs a sound, then passes timed MIDI events to a renderer and measures the returned audio.
 * Notes carry over from one render call to the next, so the order of the calls is part of what is
 * tested. Pitch serves as the marker for which sound or which note is heard.
 */
#include "AudioFixtures.h"
#include "ProcessorFixtures.h"

#include <gtest/gtest.h>

using namespace vexlo::test;

namespace
{
struct EngineTest : ::testing::Test
{
    // The ASSERTs return from this helper only, not from the test that calls it: after a failed
    // load the test still runs on, without a sample. The frequency is part of the file name, so a
    // second call with the same one writes to the same path.
    void loadSine (double frequency, int numSamples, int channels = 2)
    {
        const auto file = temp.file ("sine-" + juce::String (frequency) + ".wav");
        ASSERT_TRUE (writeAudioFile (file, makeSine (channels, numSamples, rate, frequency, 0.5f), rate));
        processor.loadFile (file.getFullPathName());
        ASSERT_GT (processor.getWaveForm().getNumSamples(), 0);
    }

    // Members are destroyed in reverse order, so the processor goes before the folder its files
    // were loaded from.
    TempFolder temp;
    VexloAudioProcessor processor;
};
} // namespace

TEST_F (EngineTest, SilentWithoutASampleWhateverMidiArrives)
{
    EXPECT_EQ (processor.getRMSValue (0), 0.0f);

    BlockRenderer renderer (processor, rate, 256);
    const auto out = renderer.render (4096, { { 0, on (60) }, { 10, on (64) }, { 300, off (60) }, { 700, on (127) } });

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (out.getMagnitude (c, 0, out.getNumSamples()), 0.0f);

    EXPECT_EQ (processor.getRMSValue (0), 0.0f);
    EXPECT_EQ (processor.getRMSValue (1), 0.0f);
}

TEST_F (EngineTest, OutputIsClearedEvenIfTheHostPassesGarbage)
{
    BlockRenderer renderer (processor, rate, 64);
    juce::AudioBuffer<float> block (2, 64);
    block.applyGain (0.0f);
    for (int i = 0; i < 64; ++i)
        block.setSample (0, i, 0.9f), block.setSample (1, i, -0.9f);

    juce::MidiBuffer midi;
    // Called directly, so that the block arrives holding 0.9 and -0.9 in every sample.
    processor.processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
}

TEST_F (EngineTest, LevelsFollowEachChannelAndTheMonoLayout)
{
    loadSine (440.0, 44100);

    {
        BlockRenderer stereo (processor, rate, 512);
        stereo.render (512, { { 0, on (60) } });
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt (2), about 0.354.
        EXPECT_NEAR (processor.getRMSValue (0), 0.5f / std::sqrt (2.0f), 0.02f);
        EXPECT_NEAR (processor.getRMSValue (1), 0.5f / std::sqrt (2.0f), 0.02f);
        EXPECT_EQ (processor.getRMSValue (2), 0.0f);
        EXPECT_EQ (processor.getRMSValue (-1), 0.0f);
        stereo.render (512, { { 0, off (60) } });
    }

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (mono));

    BlockRenderer renderer (processor, rate, 512, 1);
    const auto out = renderer.render (2048, { { 0, on (60) } });

    EXPECT_GT (out.getRMSLevel (0, 1024, 1024), 0.3f);
    EXPECT_GT (processor.getRMSValue (0), 0.3f);
    // The stereo pass left about 0.354 here; a mono layout must not go on reporting that old
    // level.
    EXPECT_EQ (processor.getRMSValue (1), 0.0f);
}

TEST_F (EngineTest, EnvelopeFollowsAParameterChangeAtTheNextBlock)
{
    loadSine (440.0, 4 * 44100);
    BlockRenderer renderer (processor, rate, 512);

    auto first = renderer.render (4410, { { 0, on (60) } });
    renderer.render (512, { { 0, off (60) } });
    EXPECT_GT (first.getRMSLevel (0, 0, 441), 0.3f) << "attack 0 starts at full level";

    setValue (processor, "ATTACK", 2.0f);
    pumpMessages (200); // the parameter state copies values into its tree on a timer

    auto second = renderer.render (4410, { { 0, on (60) } });
    // At 44.1 kHz, 441 samples are 10 ms, one two-hundredth of the attack.
    EXPECT_LT (second.getRMSLevel (0, 0, 441), 0.01f) << "a 2 s attack starts near silence";
    EXPECT_LT (second.getRMSLevel (0, 0, 441), second.getRMSLevel (0, 3969, 441));
}

TEST_F (EngineTest, AnyChangeOfTheTreeRereadsAllParameters)
{
    loadSine (440.0, 44100);
    BlockRenderer renderer (processor, rate, 512);

    // Move a parameter's value without the state tree noticing, then touch
    // an unrelated property of the tree: the next block reads all four.
    auto* sustain = processor.getValueTree().getParameter ("SUSTAIN");
    auto* decay = processor.getValueTree().getParameter ("DECAY");
    // What a host's automation does: set the value and tell the listeners.
    for (auto [parameter, value] : { std::pair { sustain, 0.0f }, { decay, decay->convertTo0to1 (0.01f) } })
    {
        // Both calls take normalised values from 0 to 1, hence the conversion of 0.01 above.
        parameter->setValue (value);
        parameter->sendValueChangedMessageToListeners (value);
    }
    processor.getValueTree().state.setProperty ("touched", juce::Time::currentTimeMillis(), nullptr);

    const auto out = renderer.render (8192, { { 0, on (60) } });
    // At 44.1 kHz the decay lasts 441 samples, so the second half of the output holds only the
    // sustain level.
    EXPECT_LT (out.getRMSLevel (0, 4096, 4096), 0.001f) << "sustain 0 after a 10 ms decay";
}

TEST_F (EngineTest, AHeldNoteKeepsSoundingOnTheOldSoundAfterANewLoad)
{
    loadSine (441.0, 3 * 44100);
    BlockRenderer renderer (processor, rate, 441);
    renderer.render (4410, { { 0, on (60) } });

    const auto otherFile = temp.file ("other.wav");
    ASSERT_TRUE (writeAudioFile (otherFile, makeSine (2, 3 * 44100, rate, 1764.0), rate));
    processor.loadFile (otherFile.getFullPathName());

    // No event is sent: this is still the note begun before the load. The new file is two octaves
    // higher, 1764 against 441 Hz, so a switch of sound could not pass.
    const auto held = renderer.render (8820);
    EXPECT_NEAR (measureFrequency (held, 0, 0, 8820, rate), 441.0, 2.0);

    renderer.render (441, { { 0, off (60) } });
    const auto next = renderer.render (8820, { { 0, on (60) } });
    EXPECT_NEAR (measureFrequency (next, 0, 441, 8000, rate), 1764.0, 5.0);
}

TEST_F (EngineTest, AFourthNoteTakesAVoiceFromTheThreeSounding)
{
    loadSine (441.0, 10 * 44100);
    BlockRenderer renderer (processor, rate, 512);

    renderer.render (2048, { { 0, on (48) }, { 0, on (55) }, { 0, on (60) } });
    renderer.render (2048, { { 0, on (72) } });

    // Releasing the first three leaves the fourth sounding alone, at its pitch.
    const auto out = renderer.render (8192, { { 0, off (48) }, { 0, off (55) }, { 0, off (60) } });
    // Note 72 plays the file an octave above note 60: 2 * 441 = 882 Hz. The first 2048 samples,
    // where the releases begin, are not measured.
    EXPECT_NEAR (measureFrequency (out, 0, 2048, 6144, rate), 882.0, 5.0);

    const auto after = renderer.render (4096, { { 0, off (72) } });
    EXPECT_EQ (after.getMagnitude (0, 1024, 3072), 0.0f);
}

TEST_F (EngineTest, ThePlayheadCountsWhileANoteIsHeld)
{
    loadSine (440.0, 44100);
    BlockRenderer renderer (processor, rate, 100);

    EXPECT_EQ (processor.getSampleCount().load(), 0);
    renderer.render (1000, { { 0, on (72) } });
    EXPECT_EQ (processor.getSampleCount().load(), 2000) << "an octave up runs twice as fast";

    renderer.render (100, { { 0, off (72) } });
    // The count returns to 0 when the note ends, so the next note counts from the start: 300, not
    // 2300.
    EXPECT_EQ (processor.getSampleCount().load(), 0);

    renderer.render (300, { { 0, on (60) } });
    EXPECT_EQ (processor.getSampleCount().load(), 300);

    renderer.render (100, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) } });
    EXPECT_EQ (processor.getSampleCount().load(), 0) << "a note-on with velocity 0 is a note-off";
}
