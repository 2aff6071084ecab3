#include "AudioFixtures.h"
#include "FileHeaders.h"
#include "ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <fstream>
#include <thread>

using namespace vexlo::test;

namespace
{
// Members are destroyed in reverse order, so the processor goes before the folder whose files it
// loaded.
struct LoadingTest : ::testing::Test
{
    TempFolder temp;
    VexloAudioProcessor processor;
};
} // namespace

TEST_F (LoadingTest, NothingIsLoadedAtFirst)
{
    EXPECT_EQ (processor.getWaveForm().getNumChannels(), 0);
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);
    EXPECT_EQ (processor.getLoadedSamplePath(), "");
}

TEST_F (LoadingTest, EveryFormatAndChannelCountLoadsAtMostTwoChannels)
{
    struct Case
    {
        const char* name;
        int channels;
        int expectedChannels;
    };

    // Four channels must come out as two, while mono stays mono and is not widened to stereo.
    const Case cases[] {
        { "stereo.wav", 2, 2 },  { "mono.wav", 1, 1 },  { "quad.wav", 4, 2 },
        { "stereo.aif", 2, 2 },  { "mono.aiff", 1, 1 }, { "quad.aiff", 4, 2 },
        { "stereo.flac", 2, 2 }, { "mono.flac", 1, 1 }, { "stereo.ogg", 2, 2 },
        { "mono.ogg", 1, 1 },    { "stereo.mp3", 2, 2 }, { "mono.mp3", 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file (c.name);
        const auto audio = makeSine (c.channels, 44100, rate, 441.0);

        if (file.hasFileExtension ("mp3"))
            ASSERT_TRUE (writeMp3File (file, audio, rate));
        else
            ASSERT_TRUE (writeAudioFile (file, audio, rate));

        processor.loadFile (file.getFullPathName());
        const auto& wave = processor.getWaveForm();

        EXPECT_EQ (wave.getNumChannels(), c.expectedChannels);

        // MP3 too: the encoder's delay and padding are removed on reading.
        EXPECT_EQ (wave.getNumSamples(), 44104);

        // A buffer of the right size could still be silent, so the level is checked as well.
        EXPECT_GT (wave.getMagnitude (0, wave.getNumSamples()), 0.3f);
        EXPECT_EQ (processor.getLoadedSamplePath(), file.getFullPathName());
    }
}

TEST_F (LoadingTest, EveryFrameOfTheFileIsKeptWhateverItsLength)
{
    // Lengths whose seconds, multiplied back by the rate, fall just short of
    // a whole frame, and round ones for comparison.
    const struct { int frames; double sampleRate; } cases[] {
        { 15, 44100.0 }, { 12388, 44100.0 }, { 44100, 44100.0 }, { 27, 48000.0 }, { 48001, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frames) + " frames at " + juce::String (c.sampleRate));
        // The name is reused for each case, so the write has to replace the previous file and
        // loadFile has to read it afresh.
        const auto file = temp.file ("length.wav");
        auto audio = makeSine (2, c.frames, c.sampleRate, 441.0);
        audio.setSample (1, c.frames - 1, 0.75f); // not the padding's 0
        ASSERT_TRUE (writeAudioFile (file, audio, c.sampleRate));

        processor.loadFile (file.getFullPathName());
        const auto& wave = processor.getWaveForm();

        // The padding alone cannot satisfy both checks: with 15 frames the buffer holds 19
        // samples, and index 14 must carry the 0.75 marker. Had the last frame been dropped, that
        // index would hold 0.
        ASSERT_EQ (wave.getNumSamples(), c.frames + 4);
        EXPECT_NEAR (wave.getSample (1, c.frames - 1), 0.75f, 1.0e-3f);
    }
}

TEST_F (LoadingTest, NoteSixtyPlaysAtTheFilesPitchAndSeventyTwoAnOctaveUp)
{
    const auto file = temp.file ("pitch.flac");
    // Two seconds of source are enough for the fastest note: at 72 the sample runs at double
    // speed, so 22050 output frames use up about 44100 of the 88200 source frames.
    ASSERT_TRUE (writeAudioFile (file, makeSine (2, 2 * 44100, rate, 441.0), rate));
    processor.loadFile (file.getFullPathName());

    // Twelve semitones double or halve the pitch, so 441 Hz at note 60 gives 882 at 72 and 220.5
    // at 48. The 0.5 % tolerance is far below a semitone, which is about 6 %.
    for (auto [note, expected] : { std::pair { 60, 441.0 }, { 72, 882.0 }, { 48, 220.5 } })
    {
        SCOPED_TRACE (note);
        BlockRenderer renderer (processor, rate, 512);
        const auto out = renderer.render (22050, { { 0, on (note) } });
        // The processor is shared by all three notes, so the held one is released here, or it
        // would sound into the next measurement.
        renderer.render (512, { { 0, off (note) } });
        EXPECT_NEAR (measureFrequency (out, 0, 1000, 20000, rate), expected, expected * 0.005);
    }
}

TEST_F (LoadingTest, ASampleAtAnotherRateIsResampledToItsOwnPitch)
{
    const auto file = temp.file ("slow.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSine (1, 48000, 48000.0, 480.0), 48000.0));
    processor.loadFile (file.getFullPathName());

    BlockRenderer renderer (processor, rate, 512);
    const auto out = renderer.render (22050, { { 0, on (60) } });
    // Without a correction for the file's rate, 480 Hz recorded at 48000 and played at 44100 would
    // come out as 441 Hz, far outside the tolerance.
    EXPECT_NEAR (measureFrequency (out, 0, 1000, 20000, rate), 480.0, 2.5);
}

TEST_F (LoadingTest, TheNewSoundTakesTheCurrentEnvelopeNotItsCreationDefaults)
{
    const auto file = temp.file ("env.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSine (1, 44100, rate, 441.0), rate));
    processor.loadFile (file.getFullPathName());

    BlockRenderer renderer (processor, rate, 512);
    const auto out = renderer.render (4410, { { 0, on (60) }, { 2205, off (60) } });

    // A 0.1 s attack would leave the first 5 ms at a few percent of full
    // level, and a 0.1 s release would leave a tail after the note-off.
    EXPECT_GT (out.getRMSLevel (0, 0, 220), 0.3f);
    // The window starts 95 samples after the note-off at 2205 and covers 2300 to 4299. A 0.1 s
    // release lasts 4410 samples and would still be sounding throughout, so exact silence shows
    // that the parameter's release of 0 is in use.
    EXPECT_EQ (out.getMagnitude (0, 2300, 2000), 0.0f);
}

TEST_F (LoadingTest, ASecondFileReplacesTheFirstAndAFailedLoadLeavesNoSound)
{
    const auto first = temp.file ("first.wav");
    const auto second = temp.file ("second.aiff");
    ASSERT_TRUE (writeAudioFile (first, makeSine (2, 1000, rate, 441.0), rate));
    // Channel count and length both differ from the first file, so anything left over from it
    // would show in the checks below.
    ASSERT_TRUE (writeAudioFile (second, makeSine (1, 3000, rate, 441.0), rate));

    processor.loadFile (first.getFullPathName());
    processor.loadFile (second.getFullPathName());
    EXPECT_EQ (processor.getWaveForm().getNumChannels(), 1);
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 3004);

    processor.loadFile (temp.file ("missing.wav").getFullPathName());
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);
    EXPECT_EQ (processor.getLoadedSamplePath(), "");

    BlockRenderer renderer (processor, rate, 512);
    // The sampler must have dropped the second file's sound too; an emptied waveform alone would
    // not show that.
    const auto out = renderer.render (2048, { { 0, on (60) } });
    EXPECT_EQ (out.getMagnitude (0, 2048), 0.0f);
}

TEST_F (LoadingTest, UnreadableAndHostileFilesLeaveNoSound)
{
    const auto good = temp.file ("good.wav");
    ASSERT_TRUE (writeAudioFile (good, makeSine (2, 1000, rate, 441.0), rate));

    const auto text = temp.file ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("this is not audio"));

    const auto empty = temp.file ("empty.wav");
    ASSERT_TRUE (empty.create());

    const auto zeroFrames = temp.file ("zero.wav");
    ASSERT_TRUE (writeBytes (zeroFrames, wavFile ({ 0 }, 0)));

    // The data is present but the rate is 0, so dividing frames by rate gives no finite length.
    const auto zeroRate = temp.file ("zerorate.wav");
    ASSERT_TRUE (writeBytes (zeroRate, wavFile ({ 400, 2, 0 }, 400)));

    const auto folder = temp.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    const juce::StringArray paths { text.getFullPathName(), empty.getFullPathName(), zeroFrames.getFullPathName(),
                                    zeroRate.getFullPathName(), folder.getFullPathName(),
                                    temp.file ("nothing-here.wav").getFullPathName(), "", "relative/path.wav" };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        // Loaded again on every pass, because the previous bad path has already cleared the
        // processor.
        processor.loadFile (good.getFullPathName());
        ASSERT_GT (processor.getWaveForm().getNumSamples(), 0);

        processor.loadFile (path);
        EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);
        EXPECT_EQ (processor.getLoadedSamplePath(), "");

        BlockRenderer renderer (processor, rate, 256);
        EXPECT_EQ (renderer.render (1024, { { 0, on (60) } }).getMagnitude (0, 1024), 0.0f);
    }
}

TEST_F (LoadingTest, OnlyRegularFilesAreOpenedAfterFollowingLinks)
{
    // A drop, a menu entry or a saved state can name a FIFO: opening it
    // blocks until another process writes to it, here the message thread.
    const auto fifo = temp.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // The link itself is not a FIFO, only its target is, so a check that stops at the link would
    // miss it.
    const auto linkToFifo = temp.file ("pipe-link.flac");
    ASSERT_TRUE (fifo.createSymbolicLink (linkToFifo, false));

    // A writer stands by: a non-blocking open for writing succeeds only
    // while someone has the FIFO open for reading, and it releases them.
    std::atomic<bool> done { false }, openedForReading { false };
    std::thread writer ([&] {
        while (! done)
        {
            // With no reader on the FIFO this open fails at once instead of blocking, and the loop
            // tries again. If loadFile did open the pipe, this would succeed, and the flag would
            // make the test fail rather than hang.
            const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

            if (fd >= 0)
            {
                openedForReading = true;
                ::close (fd);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    const auto good = temp.file ("good.wav");
    ASSERT_TRUE (writeAudioFile (good, makeSine (2, 1000, rate, 441.0), rate));

    for (const auto& path : { fifo, linkToFifo })
    {
        SCOPED_TRACE (path.getFullPathName());
        processor.loadFile (good.getFullPathName());
        processor.loadFile (path.getFullPathName());
        EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);
        EXPECT_EQ (processor.getLoadedSamplePath(), "");
    }

    // Must be set before the join, as the writer loops until it sees it. After the join the other
    // flag can no longer change.
    done = true;
    writer.join();
    EXPECT_FALSE (openedForReading) << "loadFile opened the FIFO";

    // A link to a regular file is followed.
    const auto linkToGood = temp.file ("good-link.wav");
    ASSERT_TRUE (good.createSymbolicLink (linkToGood, false));
    processor.loadFile (linkToGood.getFullPathName());
    // 1000 frames plus the 4 of padding, the same result as loading the target directly.
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 1004);
}

namespace
{
// Reads the length with JUCE's own readers, apart from the processor, to confirm that a crafted
// header really is taken at its word. Without that the size checks could pass for the wrong
// reason. A file no reader accepts gives -1, which also fails the callers' lower bound.
juce::int64 claimedFrames (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    return reader != nullptr ? reader->lengthInSamples : -1;
}
} // namespace

namespace
{
// Rewrites a file written by JUCE's writer so that its header claims
// claimedFrames frames: a recording cut short, or a damaged header.
bool claimMoreFrames (const juce::File& file, juce::uint32 claimedFrames, int bytesPerFrame)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;

    auto* data = static_cast<char*> (bytes.getData());
    const auto find = [&] (const char* tag) {
        for (size_t i = 0; i + 8 <= bytes.getSize(); ++i)
            if (std::memcmp (data + i, tag, 4) == 0)
                return data + i;
        return static_cast<char*> (nullptr);
    };

    if (auto* chunk = find ("data"); chunk != nullptr && std::memcmp (data, "RIFF", 4) == 0)
    {
        const auto chunkBytes = juce::ByteOrder::swapIfBigEndian (claimedFrames * (juce::uint32) bytesPerFrame);
        std::memcpy (chunk + 4, &chunkBytes, 4);
    }
    else if (auto* comm = find ("COMM"), *ssnd = find ("SSND"); comm != nullptr && ssnd != nullptr)
    {
        const auto frames = juce::ByteOrder::swapIfLittleEndian (claimedFrames);
        const auto chunkBytes = juce::ByteOrder::swapIfLittleEndian (8 + claimedFrames * (juce::uint32) bytesPerFrame);
        std::memcpy (comm + 10, &frames, 4);
        std::memcpy (ssnd + 4, &chunkBytes, 4);
    }
    else
    {
        return false;
    }

    return file.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

// A file whose header claims more frames than it holds loads the frames it
// has. The reader reads missing bytes as zeros, and in unsigned 8-bit PCM a
// zero byte is -1: counting the header's bytes as audio ended an 8-bit WAV
// with a full-scale click, one frame for each byte of its header.
TEST_F (LoadingTest, CutShortFilesEndWhereTheirDataEnds)
{
    struct Case
    {
        const char* extension;
        int bits;
    };

    constexpr int frames = 4096;
    const auto tone = makeSine (1, frames, rate, 441.0, 0.5f);

    juce::StringArray notCutInTime;

    for (const auto& [extension, bits] : { Case { "wav", 8 }, Case { "wav", 16 }, Case { "wav", 24 },
                                           Case { "aif", 8 }, Case { "aif", 16 } })
    {
        SCOPED_TRACE (juce::String (bits) + "-bit " + extension);
        const auto file = temp.file (juce::String ("cut-short-") + juce::String (bits) + "." + extension);
        ASSERT_TRUE (writeAudioFile (file, tone, rate, bits));
        ASSERT_TRUE (claimMoreFrames (file, 0x7FFFFFF0u / (juce::uint32) (bits / 8), bits / 8));
        ASSERT_GT (claimedFrames (file), 100'000'000) << "the reader believes the header";

        processor.loadFile (file.getFullPathName());
        const auto& wave = processor.getWaveForm();
        ASSERT_EQ (wave.getNumSamples(), frames + 4);

        // What the file holds, read back through the same format.
        const auto own = wave.findMinMax (0, 0, frames);

        // Played at its own pitch and full velocity past its end, it never
        // leaves the range of its own samples.
        BlockRenderer renderer (processor, rate, 256);
        const auto out = renderer.render (frames + 2048, { { 0, on (60) } });
        const auto played = out.findMinMax (0, 0, out.getNumSamples());
        EXPECT_GE (played.getStart(), own.getStart() - 1.0e-6f);
        EXPECT_LE (played.getEnd(), own.getEnd() + 1.0e-6f);
        EXPECT_GT (out.getRMSLevel (0, 0, frames), 0.3f) << "the tone itself plays";
    }
}

namespace
{
// Where a WAV or AIFF file written by JUCE keeps its first frame.
juce::int64 audioDataStart (const juce::File& file)
{
    juce::MemoryBlock head;
    juce::FileInputStream (file).readIntoMemoryBlock (head, 4096);
    const auto text = std::string (static_cast<const char*> (head.getData()), head.getSize());
    const auto wav = text.find ("data");
    const auto aiff = text.find ("SSND");

    if (text.compare (0, 4, "RIFF") == 0 && wav != std::string::npos)
        return (juce::int64) wav + 8;

    return aiff != std::string::npos ? (juce::int64) aiff + 16 : -1;
}

// How far the process has read a file it holds open for reading: the offset
// of a descriptor of it, from the system's own account of it. -1 when none
// is open.
juce::int64 readOffsetOf (const std::string& path)
{
    juce::int64 offset = -1;
    auto* fds = ::opendir ("/proc/self/fd");

    if (fds == nullptr)
        return offset;

    while (auto* entry = ::readdir (fds))
    {
        char target[4096] {};
        const auto link = std::string ("/proc/self/fd/") + entry->d_name;

        if (::readlink (link.c_str(), target, sizeof (target) - 1) <= 0 || path != target)
            continue;

        std::ifstream info (std::string ("/proc/self/fdinfo/") + entry->d_name);
        std::string key;
        long long position = -1;

        if (info >> key >> position && key == "pos:")
            offset = std::max (offset, (juce::int64) position);
    }

    ::closedir (fds);
    return offset;
}

// Loads the file while another thread cuts it to cutBytes, as a download
// still arriving, a full disk or another program would: once the load has
// read past the first fortieth of it, so after it was opened and measured,
// and well before it reads where the cut falls. True when the cut was made
// during the load, while the load had not yet read as far as the cut.
bool loadWhileCuttingIt (VexloAudioProcessor& processor, const juce::File& file, juce::int64 cutBytes)
{
    const auto path = file.getFullPathName().toStdString();
    const auto startCuttingAt = file.getSize() / 40;
    std::atomic<bool> loading { true }, done { false }, cutInTime { false };

    std::thread cutter ([&] {
        while (loading && ! done)
        {
            if (readOffsetOf (path) < startCuttingAt)
                continue;

            done = true;
            cutInTime = ::truncate (path.c_str(), (off_t) cutBytes) == 0 && readOffsetOf (path) < cutBytes;
        }
    });

    processor.loadFile (file.getFullPathName());
    loading = false;
    cutter.join();
    return cutInTime;
}
} // namespace

// A file cut short while it decodes (after it was opened and its length
// measured) ends where its data ended: its reader then fills the bytes that
// never came with zeros, which in unsigned 8-bit are full scale, DC to the
// end of the sample.
TEST_F (LoadingTest, FilesCutShortWhileTheyDecodeEndWhereTheirDataEnded)
{
    struct Case
    {
        const char* extension;
        int bits;
    };

    // 16 MB files: long enough to be cut in the middle of their decoding.
    // At 192 kHz played at note 127 at 8 kHz, the whole tone takes a blink.
    constexpr juce::int64 fileBytes = 16 << 20;
    constexpr double fileRate = 192000.0, playbackRate = 8000.0;

    juce::StringArray notCutInTime;

    for (const auto& [extension, bits] : { Case { "wav", 8 }, Case { "wav", 16 }, Case { "wav", 24 },
                                           Case { "aif", 8 }, Case { "aif", 16 } })
    {
        SCOPED_TRACE (juce::String (bits) + "-bit " + extension);
        const auto frames = (int) (fileBytes / (bits / 8));
        const auto cutFrames = frames / 2;
        const auto file = temp.file (juce::String ("cut-while-read-") + juce::String (bits) + "." + extension);
        bool cutWhileRead = false;

        // The cut must come while the load reads, after it measured the
        // file and before it reached the cut: a busy machine may let the
        // load run ahead, so it is tried again then. A machine too busy to
        // cut it in time in any try cannot tell, and the case is skipped.
        for (int attempt = 0; attempt < 10 && ! cutWhileRead; ++attempt)
        {
            ASSERT_TRUE (writeAudioFile (file, makeSine (1, frames, fileRate, 2000.0, 0.5f), fileRate, bits));
            const auto dataStart = audioDataStart (file);
            ASSERT_GT (dataStart, 0);
            cutWhileRead = loadWhileCuttingIt (processor, file, dataStart + (juce::int64) cutFrames * (bits / 8));
        }

        if (! cutWhileRead)
        {
            notCutInTime.add (juce::String (bits) + "-bit " + extension);
            continue;
        }

        EXPECT_EQ (processor.getWaveForm().getNumSamples(), cutFrames + 4) << "it ends where its data ended";

        const auto& wave = processor.getWaveForm();
        const auto own = wave.findMinMax (0, 0, cutFrames);
        EXPECT_LT (own.getStart(), -0.45f);
        EXPECT_GT (own.getEnd(), 0.45f);

        BlockRenderer renderer (processor, playbackRate, 256);
        const auto out = renderer.render (32768, { { 0, on (127) } });
        const auto played = out.findMinMax (0, 0, out.getNumSamples());
        EXPECT_GE (played.getStart(), own.getStart() - 1.0e-6f) << "no sample below the file's own minimum";
        EXPECT_LE (played.getEnd(), own.getEnd() + 1.0e-6f);
        EXPECT_GT (out.getRMSLevel (0, 0, 4096), 0.2f) << "the tone itself plays";

        // It ends where its data did: nothing, not even a constant, after.
        const auto playedFrames = (int) (cutFrames / (std::pow (2.0, 67.0 / 12.0) * fileRate / playbackRate));
        EXPECT_EQ (out.getMagnitude (0, playedFrames + 16, out.getNumSamples() - playedFrames - 16), 0.0f);
    }

    if (! notCutInTime.isEmpty())
        GTEST_SKIP() << "the machine was too busy to cut these while they loaded: " << notCutInTime.joinIntoString (", ");
}

TEST_F (LoadingTest, HeadersClaimingFarMoreAudioThanTheFileHoldsLoadOnlyWhatIsThere)
{
    // 1000 bytes of 16-bit stereo PCM are 250 frames, whatever the header says.
    const auto hugeWav = temp.file ("huge-claim.wav");
    ASSERT_TRUE (writeBytes (hugeWav, wavFile ({ 0xF0000000u }, 1000)));
    ASSERT_GT (claimedFrames (hugeWav), 100'000'000) << "the reader believes the header";
    processor.loadFile (hugeWav.getFullPathName());
    EXPECT_EQ (processor.getWaveForm().getNumChannels(), 2);
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 250 + 4);

    const auto hugeAiff = temp.file ("huge-claim.aiff");
    ASSERT_TRUE (writeBytes (hugeAiff, aiffFile ({ 0x1FFFFF00u }, 100 * 4)));
    ASSERT_GT (claimedFrames (hugeAiff), 100'000'000) << "the reader believes the header";
    processor.loadFile (hugeAiff.getFullPathName());
    EXPECT_EQ (processor.getWaveForm().getNumChannels(), 2);
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 100 + 4);

    // 2^31 frames reads back as a negative length: no audio at all.
    const auto negativeAiff = temp.file ("negative-claim.aiff");
    ASSERT_TRUE (writeBytes (negativeAiff, aiffFile ({ 0x80000000u }, 100 * 4)));
    processor.loadFile (negativeAiff.getFullPathName());
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);

    processor.loadFile (hugeAiff.getFullPathName());

    // Either way the sampler plays it without reading past its end.
    BlockRenderer renderer (processor, rate, 256);
    renderer.render (2048, { { 0, on (60) } });
}
