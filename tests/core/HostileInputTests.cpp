// Files and saved states that once broke the processor (many found by the
// fuzzers in fuzz/), kept so that they never break it again.
#include "AudioFixtures.h"
#include "FileHeaders.h"
#include "Mpg123AudioFormat.h"
#include "ProcessorFixtures.h"
#include "SampleDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

using namespace vexlo::test;

namespace
{
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}

// A real FLAC file of realFrames of stereo noise whose header (STREAMINFO's
// 36-bit sample count) then claims claimedFrames.
bool writeFlacClaiming (const juce::File& file, juce::uint64 claimedFrames, int realFrames)
{
    juce::Random random (3);
    if (! writeAudioFile (file, makeBuffer (2, realFrames, [&] (int, int) { return random.nextFloat() - 0.5f; }), rate))
        return false;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() < 42 || std::memcmp (bytes.getData(), "fLaC", 4) != 0)
        return false;

    // Sample rate (20 bits), channels (3), bits per sample (5), sample count (36).
    auto* field = static_cast<juce::uint8*> (bytes.getData()) + 18;
    juce::uint64 packed = juce::ByteOrder::bigEndianInt64 (field);
    packed = (packed & ~((juce::uint64 (1) << 36) - 1)) | claimedFrames;
    const auto swapped = juce::ByteOrder::swapIfLittleEndian (packed);
    std::memcpy (field, &swapped, 8);
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

juce::int64 framesTheReaderClaims (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    return reader != nullptr ? reader->lengthInSamples : -1;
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

TEST_F (HostileInputTest, AFloatFileWithAbsurdSampleValuesKeepsItsLevelsFinite)
{
    // Found by the load-file fuzzer: one flipped exponent byte in a float
    // WAV gave a sample near 1e30, whose square overflowed the level.
    auto audio = makeSine (2, 4000, rate, 441.0, 0.5f);
    audio.setSample (0, 100, 3.0e30f);
    audio.setSample (1, 200, -1.0e38f);
    audio.setSample (1, 300, 1.5f); // float headroom over full scale is legitimate and kept

    const auto file = temp.file ("absurd.wav");
    ASSERT_TRUE (writeAudioFile (file, audio, rate, 32));
    processor.loadFile (file.getFullPathName());
    ASSERT_EQ (processor.getWaveForm().getNumSamples(), 4004);

    const auto& wave = processor.getWaveForm();
    EXPECT_LE (wave.getMagnitude (0, wave.getNumSamples()), 1000.0f);
    EXPECT_FLOAT_EQ (wave.getSample (1, 300), 1.5f);
    EXPECT_FLOAT_EQ (wave.getSample (0, 99), audio.getSample (0, 99));
    expectFinitePlayback();
}

TEST_F (HostileInputTest, ADamagedSampleIsRepairedWhereverItLiesInALongFile)
{
    // The check for damage works through the audio in blocks: one bad sample
    // at either edge of a block, or in the short block at the end, is found
    // as surely as in the middle, and full-scale audio around it is kept.
    constexpr int length = 3 * 4096 + 100;

    for (const int position : { 0, 4095, 4096, 2 * 4096 + 17, length - 1 })
    {
        for (const float bad : { std::numeric_limits<float>::quiet_NaN(), 5000.0f })
        {
            SCOPED_TRACE (juce::String (position) + " " + juce::String (bad));
            auto audio = makeSine (1, length, rate, 441.0, 1.0f);
            audio.setSample (0, position, bad);

            const auto file = temp.file ("long.wav");
            ASSERT_TRUE (writeAudioFile (file, audio, rate, 32));
            processor.loadFile (file.getFullPathName());

            const auto& wave = processor.getWaveForm();
            ASSERT_GE (wave.getNumSamples(), length);
            EXPECT_TRUE (std::isfinite (wave.getSample (0, position)));
            EXPECT_LE (std::abs (wave.getSample (0, position)), 1000.0f);

            const auto neighbour = position == 0 ? 1 : position - 1;
            EXPECT_FLOAT_EQ (wave.getSample (0, neighbour), audio.getSample (0, neighbour));
        }
    }
}

TEST_F (HostileInputTest, UncompressedFilesWithImpossibleFrameSizesLeaveNoSound)
{
    // Found by the load-file fuzzer: an AIFF whose header gives 0-bit
    // samples made JUCE's reader divide by its zero bytes per frame, and one
    // whose frames are larger than the reader's 5760-byte buffer made it read
    // nothing, for ever.
    for (const int bits : { 0, 1, 3, 12, 32792, 23000 })
    {
        SCOPED_TRACE (bits);
        const auto file = temp.file ("thin.aif");
        ASSERT_TRUE (writeBytes (file, aiffFile ({ 100, 2, bits }, 400)));
        processor.loadFile (file.getFullPathName());
        EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);
        expectFinitePlayback();
    }
}

TEST_F (HostileInputTest, AnAiffAnnouncingMoreCommentsOrMarkersThanItHoldsIsUnreadable)
{
    // Found by the load-file fuzzer: 54 bytes of AIFF whose comment chunk
    // announced 65535 comments kept JUCE's reader, which stores each one,
    // busy for over a second on the message thread (half a minute under
    // the sanitizers). Every comment or marker takes at least 8 bytes.
    struct Case
    {
        const char* chunk;
        int announced;
        int entries; // of 8 bytes each, actually in the chunk
        bool loads;
    };

    const Case cases[] {
        { "COMT", 65535, 0, false }, { "MARK", 65535, 0, false }, { "COMT", 3, 2, false },
        { "COMT", 2, 2, true },      { "MARK", 1, 1, true },      { "COMT", 0, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.chunk) + " announcing " + juce::String (c.announced));
        juce::MemoryOutputStream chunks;
        chunks.write (c.chunk, 4);
        chunks.writeIntBigEndian (2 + 8 * c.entries);
        chunks.writeShortBigEndian ((short) c.announced);
        for (int i = 0; i < c.entries; ++i)
        {
            chunks.writeIntBigEndian (i); // a comment's time stamp, or a marker's id and position
            chunks.writeShortBigEndian (0);
            chunks.writeShortBigEndian (0); // no text
        }

        chunks.write ("COMM", 4);
        chunks.writeIntBigEndian (18);
        chunks.writeShortBigEndian (2);
        chunks.writeIntBigEndian (100);
        chunks.writeShortBigEndian (16);
        const unsigned char rate44100[10] = { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };
        chunks.write (rate44100, 10);
        chunks.write ("SSND", 4);
        chunks.writeIntBigEndian (8 + 400);
        chunks.writeIntBigEndian (0);
        chunks.writeIntBigEndian (0);
        for (int i = 0; i < 400; ++i)
            chunks.writeByte ((char) (i * 7));

        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        out.writeIntBigEndian (4 + (int) chunks.getDataSize());
        out.write ("AIFF", 4);
        out << chunks.getMemoryBlock();

        const auto file = temp.file ("commented.aif");
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        processor.loadFile (file.getFullPathName());
        EXPECT_EQ (processor.getWaveForm().getNumSamples(), c.loads ? 104 : 0);
        expectFinitePlayback();
    }
}

TEST_F (HostileInputTest, Mp3IsReadOnlyByLibmpg123)
{
    // Found by the load-file fuzzer: 86 bytes written as .mp3 made JUCE's own
    // MP3 decoder write past the end of a 576-float array (intensity stereo,
    // AddressSanitizer and UndefinedBehaviorSanitizer report it). Only the
    // libmpg123 format reads MP3 now; the input is kept with the fuzzers' finds.
    int mp3Formats = 0;

    for (auto* format : processor.getFormatManager())
    {
        if (format->canHandleFile (juce::File ("/a/b/take.mp3")))
        {
            ++mp3Formats;
            EXPECT_NE (dynamic_cast<Mpg123AudioFormat*> (format), nullptr) << format->getFormatName();
        }
    }

    EXPECT_EQ (mp3Formats, 1);

    const auto file = temp.file ("crafted.mp3");
    const juce::String crafted ("ZkxhQwAAACIQABAAAAsfAAsfCsRC8AAAA+nkPUfzKHE1/+NBVVVVVVVH8yhxNf/jQVVVVVVVVVVVAQAAAAAAAe9VVVVVVVVVVVVVVVVVVVVVVVWqqv8=");
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (bytes, crafted));
    ASSERT_EQ (bytes.getDataSize(), 86u);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));
    processor.loadFile (file.getFullPathName());
    expectFinitePlayback();
}

TEST_F (HostileInputTest, NoFileDecodesToMoreThanTheSizeBound)
{
    // A compressed file's header may claim up to 4096 frames per byte of it:
    // a 100 KB FLAC could claim 400 million frames, 3 GB of float, and the
    // allocation failing ended the host. Whatever decodes to more than the
    // bound is unreadable: two channels of float are 8 bytes a frame, and
    // the sound pads 4 frames.
    const auto maxStereoFrames = (juce::uint64) (SampleDecoder::maxSampleBytes / 8 - 4);

    struct Case
    {
        juce::uint64 claimedFrames;
        int expectedSamples;
    };

    const Case cases[] {
        { maxStereoFrames + 1, 0 },
        { 400'000'000, 0 },
        { 4'000'000'000, 0 },
        { 100'000, 100'004 }, // within every bound: the missing frames are silence
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((juce::int64) c.claimedFrames) + " frames claimed");
        const auto file = temp.file ("claim.flac");
        ASSERT_TRUE (writeFlacClaiming (file, c.claimedFrames, 25'000));
        ASSERT_GT (file.getSize(), 90'000);
        ASSERT_EQ (framesTheReaderClaims (file), (juce::int64) c.claimedFrames) << "the reader believes the header";

        processor.loadFile (file.getFullPathName());
        EXPECT_EQ (processor.getWaveForm().getNumSamples(), c.expectedSamples);
        expectFinitePlayback();
    }

    // Uncompressed data is what the file holds: 3 GB of 16-bit stereo would
    // decode to 6 GB. (The file is sparse: it takes no room on the disk.)
    const auto wav = temp.file ("three-gigabytes.wav");
    ASSERT_TRUE (writeBytes (wav, wavFile ({ 0xF0000000u }, 0)));
    std::filesystem::resize_file (wav.getFullPathName().toStdString(), std::uintmax_t (3) << 30);
    ASSERT_GT (framesTheReaderClaims (wav), (juce::int64) maxStereoFrames);

    processor.loadFile (wav.getFullPathName());
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);
}

namespace
{
// JUCE's binary XML as it is stored, with the text's bytes exactly as given:
// its magic number, the text's length with the zero byte that ends it, the
// text and that zero byte.
juce::MemoryBlock binaryXml (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size() + 1);
    out.write (text.c_str(), text.size() + 1);
    return out.getMemoryBlock();
}
} // namespace

namespace
{
// JUCE's binary XML whose stated length is exactly the text's, with nothing
// after it: a state cut short ends where the text ends.
juce::MemoryBlock binaryXmlEndingAtItsText (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    return out.getMemoryBlock();
}

juce::MemoryBlock storedState (const char* name)
{
    juce::MemoryBlock bytes;
    juce::File (juce::SystemStats::getEnvironmentVariable ("VEXLO_TEST_DATA", {}))
        .getChildFile ("states")
        .getChildFile (name)
        .loadFileAsData (bytes);
    return bytes;
}
} // namespace

// Saved states a damaged or hostile project can hold. Each is either refused
// as a whole, and the instrument keeps its sample and envelope, or restores
// its own values; either way the instrument then plays. Many were found by
// the state fuzzer in JUCE's XML parser, which read past the end of the text
// or past a zero byte (a character reference left open), copied overlong
// UTF-8 past its allocation, and looped for ever on a processing instruction
// followed by text.
TEST_F (HostileInputTest, DamagedStatesAreRefusedOrRestoreTheirOwnValuesAndThenItPlays)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string decayOf4 = "<PARAM id=\"DECAY\" value=\"4\"/>";
    const auto withPath = [&] (const std::string& path) {
        return binaryXml (declaration + "<Parameters samplePath=\"" + path + "\">" + decayOf4 + "</Parameters>");
    };
    const auto withPathBytes = [&] (const std::string& bytes) {
        return binaryXml ("<Parameters samplePath=\"/a.wav\" samplePathBytes=\"" + bytes + "\">" + decayOf4
                          + "</Parameters>");
    };
    const auto nestedEntities = [] {
        std::string dtd = "<!DOCTYPE Parameters [<!ENTITY a \"" + std::string (64, 'a') + "\">";
        for (char name = 'b'; name <= 'j'; ++name)
            dtd += std::string ("<!ENTITY ") + name + " \"" + [&] { std::string r; for (int i = 0; i < 16; ++i) r += std::string ("&") + char (name - 1) + ";"; return r; }() + "\">";
        return dtd + "]><Parameters samplePath=\"/&j;\">";
    };
    const auto manyParameters = [&] {
        std::string tree = "<Parameters>";
        for (int i = 0; i < 64; ++i)
            tree += decayOf4;
        return binaryXml (tree + "</Parameters>");
    };
    const std::string zero (1, '\0');

    struct Case
    {
        std::string what;
        juce::MemoryBlock state;
        std::optional<float> decay; // nullopt: refused
    };

    std::vector<Case> cases {
        { "the 23 bytes that read past the text's end", binaryXmlEndingAtItsText ("<Parameters>&#x"), std::nullopt },
        { "a zero byte, then a processing instruction and text",
          binaryXmlEndingAtItsText ("<Parameters>&#x" + zero + "<?x?>text</Parameters>"), std::nullopt },
        { "a zero byte inside a state of ours", binaryXmlEndingAtItsText ("<Parameters>" + zero + decayOf4 + "</Parameters>"),
          std::nullopt },
        { "a stated length past the bytes there are",
          [&] { auto b = binaryXml ("<Parameters>" + decayOf4 + "</Parameters>"); b.setSize (b.getSize() - 10); return b; }(),
          std::nullopt },
        { "bytes that are not UTF-8",
          binaryXml (declaration + std::string (40, '\xff') + "<Parameters>" + decayOf4 + "</Parameters>"), std::nullopt },
        { "overlong forms after a run of lead bytes", withPath ("/" + std::string (40, '\xe0') + "\x89\x9e"), std::nullopt },
        { "overlong forms", withPath ("/\xe0\x89\x9e\xe0\x89\x9e"), std::nullopt },
        { "a surrogate", withPath ("/\xed\xa0\x80"), std::nullopt },
        { "a reference to a character XML has not", withPath ("/a&#1;b"), std::nullopt },
        { "a reference to the zero character", withPath ("/a&#0;/b"), std::nullopt },
        { "text after a processing instruction",
          binaryXml (declaration + "<Parameters>" + decayOf4 + "<?x?>text</Parameters>"), std::nullopt },
        { "text inside the tree", binaryXml ("<Parameters>" + decayOf4 + "text</Parameters>"), std::nullopt },
        { "an element we never write", binaryXml ("<Parameters>" + decayOf4 + "<Other/></Parameters>"), std::nullopt },
        { "an element inside a parameter", binaryXml ("<Parameters><PARAM id=\"DECAY\" value=\"4\"><PARAM/></PARAM></Parameters>"),
          std::nullopt },
        { "an attribute we never write", binaryXml ("<Parameters note=\"x\">" + decayOf4 + "</Parameters>"), std::nullopt },
        { "a second root", binaryXml ("<Parameters>" + decayOf4 + "</Parameters><Parameters/>"), std::nullopt },
        { "more elements than a state holds", manyParameters(), std::nullopt },
        { "entities in a DTD", binaryXml (nestedEntities() + decayOf4 + "</Parameters>"), std::nullopt },
        // A path that can be no sample's loads none, and takes nothing else
        // of the state with it.
        { "a relative sample path", withPath ("samples/kick.wav"), 4.0f },
        { "a sample path in someone's home", withPath ("~/kick.wav"), 4.0f },
        { "an empty sample path", withPath (""), 4.0f },
        { "a sample path of 4097 bytes", withPath ("/" + std::string (4096, 'p')), 4.0f },
        { "a path's bytes with a '%' cut short", withPathBytes ("/a%4"), 4.0f },
        { "a path's bytes with a '%' before no hex digits", withPathBytes ("/a%zz.wav"), 4.0f },
        { "a path's bytes holding a zero byte", withPathBytes ("/a%00b.wav"), 4.0f },
        { "a path's bytes holding a byte it should have encoded", withPathBytes ("/a\xc3\xa9.wav"), 4.0f },
        { "a path's bytes that are relative", withPathBytes ("a%E9.wav"), 4.0f },
        { "a sample path of 1 MB", withPath ("/" + std::string (1 << 20, 'p')), std::nullopt },
        { "a sample path of 4096 bytes", withPath ("/" + std::string (4095, 'p')), 4.0f },
        { "valid multi-byte text in the path", withPath ("/tmp/Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9 &#233;.wav"), 4.0f },
        { "comments and white space between elements",
          binaryXml (declaration + "<!-- saved -->\n<Parameters>\n  " + decayOf4 + "\n</Parameters>\n"), 4.0f },
        { "a processor's own state", xmlState ("<Parameters>" + decayOf4 + "</Parameters>"), 4.0f },
        { "the old loading mark", xmlState ("<Parameters sampleLoading=\"1\">" + decayOf4 + "</Parameters>"), 4.0f },
        { "a state saved before expat read them", storedState ("clap.state"), 1.5f },
    };

    for (const auto* reference : { "&#x", "&#", "&amp", "&" })
    {
        cases.push_back ({ std::string ("ends inside ") + reference + " in a value",
                           binaryXmlEndingAtItsText ("<Parameters><PARAM id=\"DECAY\" value=\"4" + std::string (reference)),
                           std::nullopt });
        cases.push_back ({ std::string ("ends inside ") + reference + " in text",
                           binaryXmlEndingAtItsText ("<Parameters>" + decayOf4 + reference), std::nullopt });
        cases.push_back ({ std::string (reference) + " left open before a zero byte",
                           binaryXmlEndingAtItsText ("<Parameters>" + decayOf4 + reference + zero + "</Parameters>"),
                           std::nullopt });
        cases.push_back ({ std::string (reference) + " left open in a whole state",
                           binaryXml ("<Parameters samplePath=\"/a" + std::string (reference) + "\">" + decayOf4 + "</Parameters>"),
                           std::nullopt });
    }

    const auto sample = temp.file ("kept.wav");
    ASSERT_TRUE (writeAudioFile (sample, makeSine (1, 44100, rate, 440.0), rate));
    ASSERT_EQ (storedState ("clap.state").getSize(), 289u) << "tests/data/states/clap.state";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VexloAudioProcessor fresh;
        fresh.loadFile (sample.getFullPathName());
        setValue (fresh, "DECAY", 2.0f);
        const auto before = stateOf (fresh);

        const auto restored = fresh.restoreState (c.state.getData(), (int) c.state.getSize());

        EXPECT_EQ (restored, c.decay.has_value());
        EXPECT_FLOAT_EQ (valueOf (fresh, "DECAY"), c.decay.value_or (2.0f));

        BlockRenderer renderer (fresh, rate, 512);
        const auto out = renderer.render (4096, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } });
        EXPECT_TRUE (allFinite (out));

        if (! c.decay.has_value())
        {
            EXPECT_EQ (stateOf (fresh), before) << "a refused state changes nothing";
            EXPECT_GT (out.getRMSLevel (0, 1024, 2048), 0.1f) << "the sample it had still plays";
        }
    }
}

TEST_F (HostileInputTest, ParameterValuesBeyondEveryRangeAreHandled)
{
    // Found by the state fuzzer: JUCE's number parser overflowed an int on
    // a long exponent, and a double past float's range cannot become a float.
    struct Case
    {
        const char* text;
        float expectedDecay;
    };

    const Case cases[] {
        { "0.0099999997E999868869781", 2.0f }, // past double's range: ignored
        { "-1e999999", 2.0f },
        { "1e300", 5.0f },                     // a double, clamped to the range
        { "-1e300", 0.0f },
        { "+3.5", 3.5f },
        { "3.5e0", 3.5f },
        { "1e5e5", 2.0f },                     // not one number
        { "--1", 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        VexloAudioProcessor fresh;
        const auto state = xmlState (juce::String ("<Parameters><PARAM id=\"DECAY\" value=\"") + c.text + "\"/></Parameters>");
        fresh.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_FLOAT_EQ (valueOf (fresh, "DECAY"), c.expectedDecay);
    }
}

// Every input the fuzzers ever broke the processor with is kept in
// tests/data/fuzz: load_file/ holds files (tried under every extension the
// plug-in reads), set_state/ holds saved states.
TEST_F (HostileInputTest, EveryKeptFuzzerInputIsHandled)
{
    const auto data = juce::File (juce::SystemStats::getEnvironmentVariable ("VEXLO_TEST_DATA", {})).getChildFile ("fuzz");
    ASSERT_TRUE (data.isDirectory()) << "VEXLO_TEST_DATA must name tests/data";

    const auto files = data.getChildFile ("load_file").findChildFiles (juce::File::findFiles, false);
    const auto states = data.getChildFile ("set_state").findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (files.isEmpty());
    ASSERT_FALSE (states.isEmpty());

    for (const auto& input : files)
    {
        for (const auto* extension : { ".wav", ".aif", ".flac", ".ogg", ".mp3" })
        {
            SCOPED_TRACE (input.getFileName() + " as " + extension);
            const auto copy = temp.file ("input").withFileExtension (extension);
            ASSERT_TRUE (input.copyFileTo (copy));
            processor.loadFile (copy.getFullPathName());
            expectFinitePlayback();
        }
    }

    for (const auto& input : states)
    {
        SCOPED_TRACE (input.getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes));
        VexloAudioProcessor fresh;
        fresh.setStateInformation (bytes.getData(), (int) bytes.getSize());
        BlockRenderer renderer (fresh, rate, 512);
        EXPECT_TRUE (allFinite (renderer.render (2048, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } })));
    }
}
