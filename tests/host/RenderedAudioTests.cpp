/*
 * Renders short note sequences through the built plug-in and measures pitch, level and silence in
 * the audio that comes back. Every test goes through renderWith, which loads a plug-in, sets its
 * envelope, restores the sample through its state and then renders; the test asserts ok before it
 * reads the buffer. Times are written in seconds and turned into sample positions by at(), for one
 * fixed rate shared by the sample files and the renders.
 */
#include "HostSupport.h"

using namespace vexlo::test;
namespace host = vexlo::host;

// Offline renders of the built bundle through the host kit.
namespace
{
constexpr double rate = 48000.0;

// ok turns true only after a finished render, so the empty buffer of a failed one is not mistaken
// for silence.
struct Render
{
    juce::AudioBuffer<float> audio;
    bool ok = false;
};

// Loads the bundle, gives it the sample (when there is one), sets the
// envelope and renders the sequence.
Render renderWith (const juce::File& sample, const juce::MidiMessageSequence& sequence,
                   const std::vector<std::pair<const char*, float>>& envelope, double tailSeconds,
                   int blockSize = 512)
{
    Render result;
    // Each call loads the plug-in anew, so no parameter, sample or ringing note carries over from
    // an earlier render.
    auto plugin = loadBuiltPlugin (rate, blockSize);

    if (plugin.instance == nullptr)
        return result;

    juce::String error;

    for (const auto& [id, value] : envelope)
    {
        if (! host::setParameter (*plugin.instance, id, value, error))
        {
            // GoogleTest's ASSERT macros need a function that returns void, so the failure is
            // recorded here and the caller stops on ok.
            ADD_FAILURE() << error;
            return result;
        }
    }

    // An empty File means no sample and skips the load. Otherwise the path handed back has to
    // equal the one requested; anything else counts as not loaded.
    if (sample != juce::File() && host::loadSampleThroughState (*plugin.instance, sample) != sample.getFullPathName())
    {
        ADD_FAILURE() << "sample not loaded: " << sample.getFullPathName();
        return result;
    }

    host::RenderSettings settings;
    // Rate and block size repeat the values the plug-in was loaded with; the two have to agree.
    settings.sampleRate = rate;
    settings.blockSize = blockSize;
    settings.tailSeconds = tailSeconds;
    result.audio = host::render (*plugin.instance, sequence, settings).audio;
    result.ok = true;
    return result;
}

// Position of a time in samples, fractions dropped: 0.5 s is 24000.
int at (double seconds) { return (int) (seconds * rate); }

class RenderedAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Long enough that no note here reaches the sample's end.
        ASSERT_TRUE (writeAudioFile (sine, makeSine (1, at (4.0), rate, 220.0, 0.5f), rate));
    }

    TempFolder temp;
    const juce::File sine = temp.file ("sine 220.wav");
};
} // namespace

TEST_F (RenderedAudio, NoteSixtyPlaysTheSampleAtItsPitchAndSeventyTwoAnOctaveUp)
{
    // Twelve semitones double or halve the frequency, with note 60 as the sample's own pitch. Note
    // 72 reads the sample at twice the speed, so its one second uses two of the four available.
    const std::pair<int, double> cases[] = { { 60, 220.0 }, { 72, 440.0 }, { 48, 110.0 } };

    for (const auto& [note, frequency] : cases)
    {
        SCOPED_TRACE (note);
        const auto r = renderWith (sine, oneNote (note, 0.0, 1.0), {}, 0.1);
        ASSERT_TRUE (r.ok);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (measureFrequency (r.audio, channel, at (0.2), at (0.5), rate), frequency, frequency * 0.005);
    }
}

TEST_F (RenderedAudio, HalfSecondAttackIsFarQuieterAtFiftyMillisecondsThanAtSixHundred)
{
    const auto r = renderWith (sine, oneNote (60, 0.0, 1.0), { { "ATTACK", 0.5f } }, 0.1);
    ASSERT_TRUE (r.ok);

    // Both windows last 10 ms, centred on 50 and 600 ms. A straight half-second ramp would stand
    // at a tenth of full level in the first, well below the limit of a fifth.
    const auto early = rmsOf (r.audio, 0, at (0.045), at (0.01));
    const auto late = rmsOf (r.audio, 0, at (0.595), at (0.01));
    // A sine of amplitude 0.5 has an RMS of about 0.354, so 0.3 means close to full level.
    EXPECT_GT (late, 0.3f);
    EXPECT_LT (early, late * 0.2f);

    // Without the attack the note is at full level straight away.
    const auto instant = renderWith (sine, oneNote (60, 0.0, 1.0), {}, 0.1);
    ASSERT_TRUE (instant.ok);
    EXPECT_NEAR (rmsOf (instant.audio, 0, at (0.045), at (0.01)), late, late * 0.1f);
}

TEST_F (RenderedAudio, ReleaseOfOneSecondLeavesADecayingTailAndZeroLeavesSilence)
{
    const auto noteOff = 0.5;
    const auto withRelease = renderWith (sine, oneNote (60, 0.0, noteOff), { { "RELEASE", 1.0f } }, 1.5);
    const auto noRelease = renderWith (sine, oneNote (60, 0.0, noteOff), { { "RELEASE", 0.0f } }, 1.5);
    ASSERT_TRUE (withRelease.ok);
    ASSERT_TRUE (noRelease.ok);

    const auto held = rmsOf (withRelease.audio, 0, at (0.4), at (0.05));
    const auto tail1 = rmsOf (withRelease.audio, 0, at (noteOff + 0.2), at (0.05));
    const auto tail2 = rmsOf (withRelease.audio, 0, at (noteOff + 0.6), at (0.05));
    EXPECT_GT (tail1, held * 0.3f);
    EXPECT_LT (tail1, held);
    EXPECT_GT (tail2, 0.01f);
    EXPECT_LT (tail2, tail1);
    // This window runs from 1.55 to 1.85 s, after the one-second release has ended and still
    // inside the 2.0 s render.
    EXPECT_LT (rmsOf (withRelease.audio, 0, at (noteOff + 1.05), at (0.3)), 1.0e-4f);

    // Release 0: silence at most two blocks after the note-off.
    const auto silentFrom = at (noteOff) + 2 * 512;
    // Shows that the note sounded while held; without it a render that never played would pass the
    // silence checks.
    EXPECT_GT (rmsOf (noRelease.audio, 0, at (0.4), at (0.05)), 0.3f);
    EXPECT_EQ (noRelease.audio.getMagnitude (0, silentFrom, noRelease.audio.getNumSamples() - silentFrom), 0.0f);
    EXPECT_EQ (noRelease.audio.getMagnitude (1, silentFrom, noRelease.audio.getNumSamples() - silentFrom), 0.0f);
}

TEST_F (RenderedAudio, WithoutASampleEveryNoteIsSilent)
{
    juce::MidiMessageSequence chord;

    // Each pass adds a note-off at 0.8 s before the next note-on at 0.1 s. The sequence keeps its
    // events sorted by time, so the notes still start together.
    for (auto note : { 36, 60, 64, 67, 96 })
    {
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0.1);
        chord.addEvent (juce::MidiMessage::noteOff (1, note), 0.8);
    }

    const auto r = renderWith ({}, chord, {}, 0.5);
    ASSERT_TRUE (r.ok);
    // The last note-off at 0.8 s plus the 0.5 s tail: the render has its full length even when
    // nothing sounds.
    EXPECT_EQ (r.audio.getNumSamples(), at (1.3));
    EXPECT_EQ (r.audio.getMagnitude (0, r.audio.getNumSamples()), 0.0f);
}

TEST_F (RenderedAudio, BlockSizeDoesNotChangeTheSound)
{
    const auto big = renderWith (sine, oneNote (67, 0.01, 0.3), { { "RELEASE", 0.1f } }, 0.2, 512);
    // The note-on at sample 480 lies inside the first block of 512, but at offset 36, the last
    // sample, of the thirteenth block of 37. Events applied only at block starts would shift the
    // note differently in the two renders.
    const auto odd = renderWith (sine, oneNote (67, 0.01, 0.3), { { "RELEASE", 0.1f } }, 0.2, 37);
    ASSERT_TRUE (big.ok);
    ASSERT_TRUE (odd.ok);
    ASSERT_EQ (big.audio.getNumSamples(), odd.audio.getNumSamples());

    float worst = 0.0f;

    for (int i = 0; i < big.audio.getNumSamples(); ++i)
        worst = juce::jmax (worst, std::abs (big.audio.getSample (0, i) - odd.audio.getSample (0, i)));

    EXPECT_LT (worst, 1.0e-4f);
    // Two silent renders would also match, so the note has to be heard.
    EXPECT_GT (big.audio.getMagnitude (0, 0, big.audio.getNumSamples()), 0.3f);
}

TEST_F (RenderedAudio, ALongSampleIsLoadedBeforeTheRenderStarts)
{
    // Decoding ten minutes takes far longer than a block. The state is
    // restored and the first block rendered straight after, with no message
    // loop run between them: the restore itself must have loaded the sample,
    // or the first notes are lost.
    const auto longSample = temp.file ("ten minutes.flac");
    ASSERT_TRUE (writeAudioFile (longSample, makeSine (2, at (600.0), rate, 220.0, 0.5f), rate));

    const auto r = renderWith (longSample, oneNote (60, 0.0, 0.5), {}, 0.1);
    ASSERT_TRUE (r.ok);
    // The note starts at time zero, so these 512 samples, about 11 ms, hold sound only if the
    // sample was ready.
    EXPECT_GT (r.audio.getRMSLevel (0, 0, 512), 0.2f) << "the very first block sounds";
}
