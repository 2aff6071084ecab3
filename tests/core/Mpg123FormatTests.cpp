// The MP3 reader on libmpg123: exact lengths and audio from real encoded
// files, reading from the stream it is given, seeking, many readers at once,
// and refusing what is not MPEG audio.
#include "AudioFixtures.h"
#include "Mpg123AudioFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

using namespace vexlo::test;

namespace
{
// The format object is gone once this returns, so the reader must not need it afterwards. Callers
// check for null before reading.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    Mpg123AudioFormat format;
    // The true flag makes the format delete the released stream when it refuses the file;
    // otherwise the reader owns it.
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
}

juce::AudioBuffer<float> readRange (juce::AudioFormatReader& reader, juce::int64 start, int length)
{
    juce::AudioBuffer<float> audio ((int) reader.numChannels, length);
    // A new AudioBuffer holds uninitialised memory; after this a failed read leaves zeros, not
    // random samples.
    audio.clear();
    EXPECT_TRUE (reader.read (&audio, 0, length, start, true, true));
    return audio;
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    return readRange (reader, 0, (int) reader.lengthInSamples);
}

// RMS of the difference between two buffers over one channel.
float differenceRms (const juce::AudioBuffer<float>& a, int channelA, int startA,
                     const juce::AudioBuffer<float>& b, int channelB, int startB, int length)
{
    double sum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto d = (double) a.getSample (channelA, startA + i) - b.getSample (channelB, startB + i);
        sum += d * d;
    }

    // length must be above zero; the shortest case below gives 5000 - 4000 = 1000 samples.
    return (float) std::sqrt (sum / length);
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The memcmp below reads a's sample count from both buffers, so the sizes must match first. It
    // compares bits, so 0.0 and -0.0 differ.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}
} // namespace

TEST (Mpg123Format, ReadsBackTheEncodedFramesInPlace)
{
    // The encoder adds a delay before the audio and pads the last frame; a
    // gapless reader removes both, so the decoded samples line up with the
    // source sample for sample (441 Hz repeats every 100 samples at 44.1 kHz,
    // so even a small offset would show as a large difference).
    struct Case
    {
        int channels;
        double rate;
        int frames;
    };

    // No length here is a multiple of the 1152 samples in an MPEG-1 Layer III frame (30011 = 26 *
    // 1152 + 59), so the right length depends on trimming the padding.
    const Case cases[] { { 2, 44100.0, 44100 }, { 1, 44100.0, 44100 }, { 2, 48000.0, 30011 }, { 1, 32000.0, 5000 } };

    TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.rate) + " Hz, " + juce::String (c.frames));
        const auto source = makeBuffer (c.channels, c.frames, [&] (int channel, int i) {
            // The second channel has half the level of the first, so swapped channels fail the
            // level check.
            return (channel == 0 ? 0.5f : 0.25f) * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / c.rate);
        });
        const auto file = temp.file ("sine.mp3");
        ASSERT_TRUE (writeMp3File (file, source, c.rate));

        const auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "MP3 file");
        EXPECT_EQ (reader->lengthInSamples, c.frames);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_TRUE (reader->usesFloatingPointData);

        const auto decoded = readAll (*reader);

        for (int channel = 0; channel < c.channels; ++channel)
        {
            SCOPED_TRACE (channel);
            const auto level = source.getRMSLevel (channel, 0, c.frames);
            EXPECT_NEAR (decoded.getRMSLevel (channel, 2000, c.frames - 4000), level, level * 0.05f);
            // Lossy coding changes the samples a little, so 5% of the level is allowed. An offset
            // of a single sample at 44.1 kHz already gives 2 * sin (pi / 100), about 6.3%, and
            // fails.
            EXPECT_LT (differenceRms (decoded, channel, 2000, source, channel, 2000, c.frames - 4000), level * 0.05f);
        }
    }
}

TEST (Mpg123Format, ReadsFromTheStreamItIsGivenAndAnyRangeInAnyOrder)
{
    TempFolder temp;
    const auto file = temp.file ("sweep.mp3");
    const auto source = makeBuffer (2, 44100, [] (int channel, int i) {
        // The pitch climbs with i, up to about 1 radian per sample (7 kHz) in the first channel
        // and half that in the second, so audio read from the wrong place differs. A steady sine
        // would repeat and could hide the error.
        return 0.4f * (float) std::sin (0.0005 * i * i / (channel + 1.0) / 44.1);
    });
    ASSERT_TRUE (writeMp3File (file, source, 44100.0));

    const auto fromFile = openReader (file);
    ASSERT_NE (fromFile, nullptr);
    const auto whole = readAll (*fromFile);

    // The same bytes in memory, with no file behind them.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_TRUE (file.deleteFile());
    Mpg123AudioFormat format;
    // false makes the stream refer to bytes without copying, so bytes must outlive the reader;
    // being declared earlier, it is destroyed later.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (identical (readAll (*reader), whole));

    struct Range
    {
        juce::int64 start;
        int length;
    };

    // Backwards, forwards, across frame boundaries, and over the end, where
    // a reader gives silence.
    for (const auto& range : { Range { 30000, 5000 }, Range { 0, 1000 }, Range { 1151, 3 }, Range { 44000, 100 },
                               Range { 20000, 1 }, Range { 43990, 300 } })
    {
        SCOPED_TRACE (juce::String (range.start) + " + " + juce::String (range.length));
        const auto part = readRange (*reader, range.start, range.length);
        // How much of the range lies before the end: 44000 + 100 stops exactly there and gives
        // 100, while 43990 + 300 gives 110 and leaves 190 samples that must be silent.
        const auto inFile = (int) juce::jmin ((juce::int64) range.length, 44100 - range.start);

        for (int c = 0; c < 2; ++c)
        {
            // An MP3 frame builds on data and overlap from the frames before it, so exact equality
            // after a jump needs the decoder to have taken in those earlier frames too.
            for (int i = 0; i < inFile; ++i)
                ASSERT_EQ (part.getSample (c, i), whole.getSample (c, (int) range.start + i)) << "sample " << i;

            for (int i = inFile; i < range.length; ++i)
                ASSERT_EQ (part.getSample (c, i), 0.0f) << "sample " << i << " lies beyond the end";
        }
    }
}

TEST (Mpg123Format, ManyReadersAtOnceDecodeTheSameAudio)
{
    TempFolder temp;
    const auto file = temp.file ("shared.mp3");
    ASSERT_TRUE (writeMp3File (file, makeSine (2, 3 * 44100, 44100.0, 330.0), 44100.0));

    const auto reference = openReader (file);
    ASSERT_NE (reference, nullptr);
    const auto expected = readAll (*reference);

    constexpr int numThreads = 8;
    // Sized up front, so each thread writes only its own element and needs no lock.
    std::vector<juce::AudioBuffer<float>> results (numThreads);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t] {
            // A thread that gets no reader leaves its buffer empty, and the comparison after the
            // joins then fails.
            if (auto reader = openReader (file))
                results[(size_t) t] = readAll (*reader);
        });

    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < numThreads; ++t)
        EXPECT_TRUE (identical (results[(size_t) t], expected)) << "reader " << t;
}

TEST (Mpg123Format, RefusesWhatIsNotMpegAudioAndLeavesTheStreamToItsOwner)
{
    TempFolder temp;
    const auto wav = temp.file ("tone.wav");
    ASSERT_TRUE (writeAudioFile (wav, makeSine (2, 4410, 44100.0, 441.0), 44100.0));
    juce::MemoryBlock wavBytes;
    ASSERT_TRUE (wav.loadFileAsData (wavBytes));

    juce::MemoryBlock noise (20000);
    juce::Random random (7);
    // The mask keeps each byte at 127 or below, while a frame header begins with 0xff. The fixed
    // seed gives the same bytes on each run.
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) (random.nextInt (256) & 0x7f); // never a frame's sync byte

    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "empty", {} },
        { "text", juce::MemoryBlock ("not audio", 9) },
        { "a WAV file", wavBytes },
        { "bytes without a frame sync", noise },
    };

    Mpg123AudioFormat format;

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        juce::MemoryInputStream stream (bytes, false);
        // false leaves the stream with the caller even on failure. It lives on the stack here, so
        // the format must not delete it.
        EXPECT_EQ (format.createReaderFor (&stream, false), nullptr);
        EXPECT_TRUE (stream.setPosition (0)) << "the stream must still be usable by its owner";
    }

    EXPECT_EQ (format.createWriterFor (nullptr, 44100.0, 2, 16, {}, 0), nullptr) << "there is no MP3 writer";
}
