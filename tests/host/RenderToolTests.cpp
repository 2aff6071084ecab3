#include "FileSystemNames.h"
#include "HostSupport.h"
#include "MidiPhrase.h"

#include <sys/stat.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

using namespace vexlo::test;

// vexlo-render as a user runs it: a separate process, its exit status, what
// it prints and the files it leaves.
namespace
{
// The format takes the raw stream over from release(), and true makes it delete the stream when no
// reader can be made. The result is null when the content is not WAV, so callers check it before
// use; otherwise the reader owns the stream.
std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    // The 64-bit length is narrowed to int, which suits the few seconds of audio read here.
    // Samples arrive as floats, so full scale is 1.0 whatever the file's bit depth.
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// GoogleTest builds a new fixture for each test, so each has its own folder, holding just the
// sample at first. The comparisons with filesInTemp depend on that.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a tool that was not built
        // is reported once, with the path looked for.
        ASSERT_TRUE (renderTool().existsAsFile()) << renderTool().getFullPathName();
        ASSERT_TRUE (writeAudioFile (sample, makeSine (1, 96000, 48000.0, 220.0), 48000.0));
    }

    // Names every file in the folder, so a test can see what was left behind.
    juce::StringArray filesInTemp() const
    {
        juce::StringArray names;

        // Folders are listed as well, so a leftover temporary directory shows up too. The search
        // does not descend into them.
        for (const auto& f : temp.folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());

        // The file system lists entries in no fixed order. Sorting makes the lists comparable, and
        // the expected names in the tests have to be written in the same order.
        names.sort (false);
        return names;
    }

    // Declared first because the two paths below are made from it: members are initialised in
    // order of declaration.
    TempFolder temp;
    const juce::File sample = temp.file ("sine.wav");
    // Only a path: no file exists here until a test or the tool writes one.
    const juce::File out = temp.file ("out.wav");
};
} // namespace

TEST_F (RenderTool, RendersAMidiFileIntoA24BitWavAndSummarises)
{
    // Two notes, the second an octave up, in a real standard MIDI file.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0); // 120 bpm
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);        // 0.5 s at 960 ticks per beat
    // 1920 ticks are two beats, 1.0 s at this tempo, and the note-off at 2880 ticks falls at 1.5
    // s. The last event therefore ends the sequence at 1.5 s, which the length check below uses.
    track.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 1920.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 72), 2880.0);
    juce::MidiFile midi;
    // The event times above are in ticks of this resolution, so changing one without the other
    // moves every note.
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    // The space in the name also checks that the path reaches the tool as a single argument.
    const auto midiFile = temp.file ("two notes.mid");
    {
        // The inner scope closes the stream, so the whole file is on disk before the tool's
        // process opens it.
        juce::FileOutputStream stream (midiFile);
        ASSERT_TRUE (midi.writeTo (stream));
    }

    // The rate differs from the sample's 48 kHz, so the render has to convert, and a block of 100
    // does not divide the length evenly.
    const auto run = runTool ({ "--sample", sample.getFullPathName(), "--midi", midiFile.getFullPathName(),
                                "--rate", "44100", "--block", "100", "--tail", "0.25", "--release", "0.05",
                                "--out", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    auto reader = readWav (out);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    // 1.5 s of notes and 0.25 s of tail make 1.75 * 44100 = 77175 frames. That is 771 blocks of
    // 100 and 75 frames over, so a render rounded up to whole blocks would fail.
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) std::ceil ((1.5 + 0.25) * 44100.0));

    // The 48 kHz sample plays at its pitch on note 60, an octave up on 72.
    const auto audio = readAll (*reader);
    // The windows last 0.3 s and start 0.1 s into each note: 0.1 to 0.4 s for the first, 1.1 to
    // 1.4 s for the second. Each looks at a different channel, so both get covered. Played without
    // rate conversion, the first note would come out at 220 * 44100 / 48000, about 202 Hz, far
    // outside the tolerance.
    EXPECT_NEAR (measureFrequency (audio, 0, 4410, 13230, 44100.0), 220.0, 1.5);
    EXPECT_NEAR (measureFrequency (audio, 1, 48510, 13230, 44100.0), 440.0, 3.0);

    for (const auto* expected : { "duration  1.75 s", "left      peak", "right     peak", "RMS", "x real time",
                                  "release 0.05 s" })
        EXPECT_TRUE (run.output.contains (expected)) << expected << " missing from:\n" << run.output;

    // The exact list also shows that a successful render leaves no working file beside its output.
    EXPECT_EQ (filesInTemp(), juce::StringArray ({ "out.wav", "sine.wav", "two notes.mid" }));
}

TEST_F (RenderTool, BuiltInPhrasePlaysWhenNoMidiFileIsGiven)
{
    // With a tail of zero the length comes from the phrase alone, so the minimum below cannot be
    // met by trailing silence that was asked for.
    const auto run = runTool ({ "--sample", sample.getFullPathName(), "--tail", "0", "--out", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("built-in phrase")) << run.output;

    auto reader = readWav (out);
    ASSERT_NE (reader, nullptr);
    const auto audio = readAll (*reader);
    EXPECT_GT (audio.getNumSamples(), 48000 * 4);
    // The length alone would also pass for a silent file; the peak shows that the phrase was
    // heard.
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.3f);
}

TEST_F (RenderTool, DemoSampleIsABassHitWithFallingPitchAndDecayingLevel)
{
    const auto demo = temp.file ("808.wav");
    const auto run = runTool ({ "--make-demo-sample", demo.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    auto reader = readWav (demo);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    const auto audio = readAll (*reader);
    // The windows below are scaled by the file's own rate, so the test holds whatever rate the
    // tool chooses.
    const auto rate = reader->sampleRate;

    // The first 40 ms are compared with 0.5 to 0.8 s, when the pitch has settled. With the late
    // pitch near 65.4 Hz, the early one has to exceed about 92 Hz.
    const auto early = measureFrequency (audio, 0, 0, (int) (0.04 * rate), rate);
    const auto late = measureFrequency (audio, 0, (int) (0.5 * rate), (int) (0.3 * rate), rate);
    EXPECT_GT (early, late * 1.4);
    EXPECT_NEAR (late, 65.4, 3.0);

    const auto start = rmsOf (audio, 0, 0, (int) (0.1 * rate));
    const auto end = rmsOf (audio, 0, (int) (1.0 * rate), (int) (0.1 * rate));
    EXPECT_GT (start, 0.2f);
    // Between the first tenth of a second and the one starting at 1.0 s the level has to fall to
    // under a quarter, about 12 dB.
    EXPECT_LT (end, start * 0.25f);
    EXPECT_LE (audio.getMagnitude (0, 0, audio.getNumSamples()), 1.0f);
}

// Every bad input: one clear line, a non-zero exit, and no output file.
TEST_F (RenderTool, BadInputGivesOneLineANonZeroExitAndNoOutput)
{
    const auto notAudio = temp.file ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("this is not audio"));
    const auto notMidi = temp.file ("song.mid");
    ASSERT_TRUE (notMidi.replaceWithText ("MThd but not really"));

    // A bundle-shaped folder whose module is not a plug-in.
    const auto foreign = temp.file ("Other.vst3");
    ASSERT_TRUE (foreign.getChildFile ("Contents/x86_64-linux").createDirectory());
    ASSERT_TRUE (foreign.getChildFile ("Contents/x86_64-linux/Other.so").replaceWithText ("not a library"));
    const auto plainFile = temp.file ("plain.txt");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    const auto fifo = temp.file ("pipe.mid");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = temp.file ("huge.mid");
    ASSERT_TRUE (huge.replaceWithData (juce::HeapBlock<char> (9 << 20, true).get(), 9 << 20));

    const auto samplePath = sample.getFullPathName();
    const auto outPath = out.getFullPathName();

    struct Case
    {
        const char* what;
        juce::StringArray args;
        juce::String message;
    };

    const Case cases[] = {
        { "missing bundle", { "--plugin", temp.file ("Nope.vst3").getFullPathName(), "--out", outPath }, "no VST3 bundle at" },
        { "foreign bundle", { "--plugin", foreign.getFullPathName(), "--out", outPath }, "Other.vst3" },
        { "missing sample", { "--sample", temp.file ("gone.wav").getFullPathName(), "--out", outPath }, "gone.wav" },
        { "unreadable sample", { "--sample", notAudio.getFullPathName(), "--out", outPath }, "could not load the sample" },
        { "bad MIDI file", { "--midi", notMidi.getFullPathName(), "--out", outPath }, "not a standard MIDI file" },
        { "missing MIDI file", { "--midi", temp.file ("none.mid").getFullPathName(), "--out", outPath }, "none.mid" },
        { "output folder missing", { "--out", temp.file ("no/such/out.wav").getFullPathName() }, "no such folder" },
        { "output under a file", { "--out", plainFile.getChildFile ("out.wav").getFullPathName() }, "no such folder" },
        { "output is a folder", { "--out", temp.folder.getFullPathName() }, "it is a folder" },
        { "no output", { "--sample", samplePath }, "missing --out" },
        { "attack too long", { "--attack", "5.5", "--out", outPath }, "attack 5.5 is out of range" },
        { "negative decay", { "--decay", "-1", "--out", outPath }, "decay -1 is out of range" },
        { "sustain above one", { "--sustain", "1.5", "--out", outPath }, "sustain 1.5 is out of range" },
        { "release not a number", { "--release", "long", "--out", outPath }, "--release needs a number" },
        { "rate too low", { "--rate", "100", "--out", outPath }, "--rate 100 is out of range" },
        { "fractional block", { "--block", "64.5", "--out", outPath }, "--block needs a whole number" },
        { "zero block", { "--block", "0", "--out", outPath }, "--block 0 is out of range" },
        { "negative tail", { "--tail", "-2", "--out", outPath }, "--tail -2 is out of range" },
        { "length limit beyond a day", { "--max-length", "90000", "--out", outPath }, "--max-length 90000 is out of range" },
        { "MIDI file that is a FIFO", { "--midi", fifo.getFullPathName(), "--out", outPath }, "is not a regular file" },
        { "MIDI file that is a folder", { "--midi", temp.folder.getFullPathName(), "--out", outPath }, "is not a regular file" },
        { "MIDI file too large", { "--midi", huge.getFullPathName(), "--out", outPath }, "larger than 8 MB" },
        { "value missing", { "--out", outPath, "--tail" }, "--tail needs a value" },
        { "unknown option", { "--volume", "3", "--out", outPath }, "unknown option \"--volume\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runTool (c.args);
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()).size(), 1) << run.output;
        EXPECT_FALSE (out.exists());
    }
}

//==============================================================================
// MIDI files built to hurt: times that reach hundreds of hours, the slowest
// tempo, a time division of nothing, a hundred thousand notes at one instant.
// Each ends within a bound, under an address-space cap of 4 GB, in one line
// and a non-zero exit or in a correct render: never an abort, never a hang.
namespace
{
std::string variableLength (juce::uint32 value)
{
    std::string bytes (1, (char) (value & 0x7f));

    while ((value >>= 7) != 0)
        bytes.insert (bytes.begin(), (char) ((value & 0x7f) | 0x80));

    return bytes;
}

// A type 0 file: its header, then one track of these events, ended.
std::string midiFile (const std::string& events, int division = 96)
{
    const auto track = events + std::string ("\0\xff\x2f\0", 4);
    const auto n = (juce::uint32) track.size();
    return std::string ("MThd\0\0\0\6\0\0\0\1", 12) + (char) (division >> 8) + (char) (division & 0xff) + "MTrk"
           + (char) (n >> 24) + (char) (n >> 16) + (char) (n >> 8) + (char) n + track;
}

const std::string now (1, '\0'); // a delta time of 0
const std::string noteOn ("\x90\x3c\x64", 3);
const std::string noteOff ("\x80\x3c\x00", 3);
const std::string slowestTempo ("\0\xff\x51\x03\xff\xff\xff", 7); // 16.777215 s a quarter note

// One note at 120 beats a minute, 96 ticks a beat, lasting these ticks.
std::string noteOfTicks (juce::uint32 ticks)
{
    return midiFile (now + noteOn + variableLength (ticks) + noteOff);
}

struct HostileMidiCase
{
    const char* what;
    std::string bytes;
    juce::StringArray extraArgs;
    juce::String refusal;   // the line's text; empty: it renders
    double seconds = 0.0;   // when it renders: the length before the tail
};

// The render tool as a user on a small machine meets it: killed after
// bound seconds, with 4 GB of address space (a sanitizer's own reserve
// does not fit such a cap, so its builds go without).
ToolRun runBounded (const juce::StringArray& args, int boundSeconds)
{
    juce::StringArray command { "-s", "KILL", juce::String (boundSeconds) };
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    command.addArray ({ "prlimit", "--as=" + juce::String ((juce::int64) 4 << 30), "--" });
#endif
    command.add (renderTool().getFullPathName());
    command.addArray (args);
    return runTool (command, juce::File ("/usr/bin/timeout"));
}
} // namespace

TEST_F (RenderTool, HostileMidiFilesEndInOneLineOrARenderWithinTheBound)
{
    std::string simultaneous;

    for (int i = 0; i < 100000; ++i)
        simultaneous += now + noteOn + now + noteOff;

    const juce::String pastAnHour = ", more than the 1 hour allowed (--max-length SECONDS raises it)";

    const HostileMidiCase cases[] = {
        { "a delta of 0x0FFFFFFF ticks", noteOfTicks (0x0fffffff), {}, "would render 388.4 hours with the tail" + pastAnHour },
        { "a 13-hour note", noteOfTicks (13 * 3600 * 2 * 96), {}, "would render 13 hours with the tail" + pastAnHour },
        { "the slowest tempo, 5 hours a note",
          midiFile (slowestTempo + now + noteOn + variableLength (96 * 1073) + noteOff),
          {},
          "would render 5 hours with the tail" + pastAnHour },
        { "SMPTE time with 0 ticks per frame", midiFile (now + noteOn + "\x60" + noteOff, 0xe700), {},
          "is not a standard MIDI file: its SMPTE time has 0 ticks per frame" },
        { "a delta longer than four bytes", midiFile (std::string ("\xff\xff\xff\xff\x7f", 5) + noteOn), {},
          "is not a standard MIDI file: it holds a number longer than four bytes" },
        { "two minutes past a one-minute limit", noteOfTicks (2 * 60 * 2 * 96), { "--max-length", "60" },
          "would render 2 minutes with the tail, more than the 1 minute allowed (--max-length SECONDS raises it)" },
        { "two minutes within a raised limit", noteOfTicks (2 * 60 * 2 * 96), { "--max-length", "7200" }, {}, 120.0 },
        { "the slowest tempo, one beat", midiFile (slowestTempo + now + noteOn + "\x60" + noteOff), {}, {}, 16.777215 },
        // 1024 events go in each 512-sample block: the last of them play
        // 195 blocks late.
        { "100 000 note pairs at tick 0", midiFile (simultaneous), {}, {}, 195.0 * 512 / 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto midi = temp.file ("hostile.mid");
        ASSERT_TRUE (midi.replaceWithData (c.bytes.data(), c.bytes.size()));
        out.deleteFile();

        juce::StringArray args { "--sample", sample.getFullPathName(), "--midi", midi.getFullPathName(),
                                 "--tail", "0.25", "--out", out.getFullPathName() };
        args.addArray (c.extraArgs);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        const auto run = runBounded (args, 60);
#else
        const auto run = runBounded (args, 10);
#endif

        if (c.refusal.isNotEmpty())
        {
            EXPECT_EQ (run.exitCode, 1) << run.output;
            EXPECT_EQ (run.output.trimEnd(), "vexlo-render: error: " + midi.getFullPathName() + " " + c.refusal);
            EXPECT_FALSE (out.exists());
            continue;
        }

        ASSERT_EQ (run.exitCode, 0) << run.output;
        auto reader = readWav (out);
        ASSERT_NE (reader, nullptr);
        EXPECT_NEAR ((double) reader->lengthInSamples, std::ceil ((c.seconds + 0.25) * 48000.0), 1.0);
    }
}

TEST_F (RenderTool, EventsPastABlocksLimitPlayInTheNextBlocksAndAreReported)
{
    // 3000 note-ons of one key one beat in, at 0.5 s, frame 24000 of the
    // block from 23552: it takes 1024, the blocks from 24064 and 24576 take
    // the rest, the last 576 frames late. The note sounds from 0.5 s.
    std::string events = std::string ("\x60", 1) + noteOn;

    for (int i = 1; i < 3000; ++i)
        events += now + noteOn;

    const auto midi = temp.file ("dense.mid");
    const auto bytes = midiFile (events);
    ASSERT_TRUE (midi.replaceWithData (bytes.data(), bytes.size()));

    const auto run = runTool ({ "--sample", sample.getFullPathName(), "--midi", midi.getFullPathName(), "--tail", "0.5",
                                "--out", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("(1976 events up to 12.0 ms late: a block holds at most 1024)")) << run.output;

    auto reader = readWav (out);
    ASSERT_NE (reader, nullptr);
    const auto audio = readAll (*reader);
    const auto start = 24000;
    EXPECT_EQ (audio.getMagnitude (0, 0, start), 0.0f);
    EXPECT_GT (audio.getMagnitude (0, start, 4800), 0.1f);
}

//==============================================================================
// The tool's MIDI reader against JUCE's, on files JUCE writes: the same
// channel messages at the same times, for each format and time division,
// with tempo changes in a track of their own or among the notes.
namespace
{
struct ReaderCase
{
    const char* what;
    int fileType;
    short timeFormat;        // ticks per quarter note, or SMPTE as the file writes it
    bool tempoAmongTheNotes;
};

std::string bytesOf (const juce::MidiFile& file, int fileType)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (file.writeTo (out, fileType));
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

// Every channel message of every track, times in seconds, merged as a player hears them.
juce::StringArray describeEvents (const juce::MidiMessageSequence& events)
{
    juce::StringArray lines;

    for (const auto* holder : events)
        lines.add (juce::String (holder->message.getTimeStamp(), 6) + " " + juce::String::toHexString (holder->message.getRawData(), holder->message.getRawDataSize()));

    return lines;
}
} // namespace

TEST (MidiReader, ReadsWhatJuceWritesAtTheTimesJuceGives)
{
    const ReaderCase cases[] = {
        { "type 1, 96 ticks a beat, tempo track", 1, 96, false },
        { "type 1, 960 ticks a beat, tempo among the notes", 1, 960, true },
        { "type 0, 480 ticks a beat", 0, 480, true },
        { "SMPTE, 25 frames of 40 ticks", 1, (short) 0xe728, false },
        { "SMPTE, 30 frames of 80 ticks", 1, (short) 0xe250, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MidiMessageSequence tempo, notes, drums;
        auto& tempoTrack = c.tempoAmongTheNotes ? notes : tempo;
        tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (250000), 1000.0);
        tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (1200000), 2500.0);

        for (int i = 0; i < 12; ++i)
        {
            notes.addEvent (juce::MidiMessage::noteOn (1, 48 + i, (juce::uint8) (20 + i * 9)), i * 317.0);
            notes.addEvent (juce::MidiMessage::noteOff (1, 48 + i), i * 317.0 + 290.0);
            drums.addEvent (juce::MidiMessage::noteOn (10, 36 + i % 3, (juce::uint8) 100), i * 250.0);
        }

        notes.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 10.0);
        notes.addEvent (juce::MidiMessage::pitchWheel (1, 300), 1000.0); // with the tempo change
        drums.addEvent (juce::MidiMessage::programChange (10, 3), 0.0);
        drums.addEvent (juce::MidiMessage::channelPressureChange (10, 64), 3100.0);
        notes.updateMatchedPairs();

        juce::MidiFile file;
        file.setTicksPerQuarterNote (c.timeFormat);

        if (c.fileType == 1)
        {
            file.addTrack (tempo);
            file.addTrack (notes);
            file.addTrack (drums);
        }
        else
        {
            notes.addSequence (drums, 0.0); // type 0 holds one track
            file.addTrack (notes);
        }

        const auto bytes = bytesOf (file, c.fileType);

        // JUCE's reading of a file it wrote, as the reference.
        juce::MidiFile reference;
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        ASSERT_TRUE (reference.readFrom (in, false));
        reference.convertTimestampTicksToSeconds();
        juce::MidiMessageSequence expected;

        for (int t = 0; t < reference.getNumTracks(); ++t)
            for (const auto* holder : *reference.getTrack (t))
                if (! holder->message.isMetaEvent() && ! holder->message.isSysEx())
                    expected.addEvent (holder->message);

        vexlo::render::MidiPhrase phrase;
        juce::String error;
        ASSERT_TRUE (vexlo::render::parseMidiPhrase (bytes.data(), bytes.size(), phrase, error)) << error;

        EXPECT_EQ (describeEvents (phrase.events), describeEvents (expected));
        EXPECT_NEAR (phrase.seconds, reference.getLastTimestamp(), 1.0e-9);
    }
}

TEST (MidiReader, RunningStatusSystemExclusiveAndARiffWrapperReadAsTheFormatSays)
{
    // 96 ticks a beat at 120 beats a minute: a tick is 1/192 s. Running status
    // carries the note-on across a system exclusive message and a meta event;
    // a chunk of another type is skipped; the end of track ends the track.
    const auto body = std::string ("\0\x91\x3c\x64" "\x60\x40\x50" "\0\xf0\x03\x7e\x7f\xf7" "\0\xff\x01\x02hi"
                                   "\0\x68\x69" "\x60\x3c\x00" "\0\xff\x2f\0" "\0\x90\x10\x10", 33);
    const auto n = (char) body.size();
    const auto smf = std::string ("MThd\0\0\0\6\0\0\0\1\0\x60", 14) + std::string ("XTRA\0\0\0\2ab", 10)
                     + std::string ("MTrk\0\0\0", 7) + n + body;
    const auto riffBody = std::string ("RMIDdata", 8) + (char) smf.size() + std::string ("\0\0\0", 3) + smf;
    const auto riff = std::string ("RIFF", 4) + (char) riffBody.size() + std::string ("\0\0\0", 3) + riffBody;

    for (const auto* bytes : { &smf, &riff })
    {
        vexlo::render::MidiPhrase phrase;
        juce::String error;
        ASSERT_TRUE (vexlo::render::parseMidiPhrase (bytes->data(), bytes->size(), phrase, error)) << error;
        EXPECT_EQ (describeEvents (phrase.events),
                   juce::StringArray ({ "0.000000 91 3c 64", "0.500000 91 40 50", "0.500000 91 68 69", "1.000000 91 3c 00" }));
        EXPECT_DOUBLE_EQ (phrase.seconds, 1.0);
    }
}

TEST_F (RenderTool, AFailedRenderLeavesAnEarlierOutputUntouchedAndNoTemporaryFiles)
{
    // Plain text stands in for the earlier render, so any write to the file, even a partial one,
    // changes what is read back below.
    ASSERT_TRUE (out.replaceWithText ("an earlier render"));
    const auto notAudio = temp.file ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("this is not audio"));

    const auto run = runTool ({ "--sample", notAudio.getFullPathName(), "--out", out.getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ (out.loadFileAsString(), "an earlier render");
    EXPECT_EQ (filesInTemp(), juce::StringArray ({ "notes.wav", "out.wav", "sine.wav" }));

    // A good render then replaces it whole.
    const auto good = runTool ({ "--sample", sample.getFullPathName(), "--tail", "0.1", "--out", out.getFullPathName() });
    ASSERT_EQ (good.exitCode, 0) << good.output;
    // The earlier text is not WAV and would give a null reader, so a reader here means that the
    // new render took its place.
    EXPECT_NE (readWav (out), nullptr);
    EXPECT_EQ (filesInTemp(), juce::StringArray ({ "notes.wav", "out.wav", "sine.wav" }));
}

TEST (InspectTool, PrintsWhatAHostSeesOfTheBundle)
{
    const auto run = runTool ({ builtBundle().getFullPathName() }, inspectTool());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (const auto* line : { "Name          Vexlo", "Vendor        kelvor-audio", "Version       " VEXLO_PROJECT_VERSION,
                              "Categories    Instrument|Sampler|Synth", "Audio in      none",
                              "Audio out     \"Output\" 2 channels", "MIDI in       yes", "MIDI out      no",
                              "Programs      \"Default\"", "Parameters    5 automatable",
                              "Attack    0.00 .. 5.00, default 0.00", "Decay     0.00 .. 5.00, default 2.00",
                              "Sustain   0.00 .. 1.00, default 1.00", "Release   0.00 .. 5.00, default 0.00",
                              "Bypass    Off .. On, default Off" })
        EXPECT_TRUE (run.output.contains (line)) << line << " missing from:\n" << run.output;

    TempFolder temp;
    const auto missing = runTool ({ temp.file ("Gone.vst3").getFullPathName() }, inspectTool());
    EXPECT_NE (missing.exitCode, 0);
    EXPECT_TRUE (missing.output.startsWith ("vexlo-inspect: no VST3 bundle at")) << missing.output;
}

TEST (InspectTool, DescribesTheLV2BundleToo)
{
    const auto run = runTool ({ builtLV2Bundle().getFullPathName() }, inspectTool());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Ranges read "0 .. 5" here and "0.00 .. 5.00" for the VST3 bundle, so the two lists cannot be
    // shared. The newline after "automatable" checks that nothing follows on that line.
    for (const auto* line : { "Format        LV2", "Name          Vexlo", "Vendor        kelvor-audio",
                              "Kind          instrument", "URI           https://kelvor-audio.com/plugins/vexlo",
                              "Audio in      none", "Audio out     \"Output\" 2 channels", "MIDI in       yes",
                              "MIDI out      no", "Parameters    5 automatable\n", "Attack    0 .. 5, default 0",
                              "Decay     0 .. 5, default 2", "Sustain   0 .. 1, default 1",
                              "Release   0 .. 5, default 0", "Bypass    Off .. On, default Off" })
        EXPECT_TRUE (run.output.contains (line)) << line << " missing from:\n" << run.output;

    TempFolder temp;
    // The folder exists and has the right ending but lacks a manifest, which is a different
    // failure from a missing path.
    ASSERT_TRUE (temp.file ("Empty.lv2").createDirectory());
    const auto empty = runTool ({ temp.file ("Empty.lv2").getFullPathName() }, inspectTool());
    EXPECT_NE (empty.exitCode, 0);
    EXPECT_TRUE (empty.output.contains ("is not an LV2 bundle (no manifest.ttl)")) << empty.output;
}

TEST_F (RenderTool, HelpExplainsEveryOptionTheToolTakes)
{
    const auto help = runTool ({ "--help" });
    ASSERT_EQ (help.exitCode, 0) << help.output;

    // Every option the help names is one the tool takes (given no value, it
    // asks for one rather than calling it unknown), and the help names all
    // of them.
    juce::StringArray named;

    for (auto rest = help.output; rest.contains ("--");)
    {
        rest = rest.fromFirstOccurrenceOf ("--", true, false);
        const auto option = rest.initialSectionContainingOnly ("-abcdefghijklmnopqrstuvwxyz");
        named.addIfNotAlreadyThere (option);
        rest = rest.substring (option.length());
    }

    named.sort (false);
    EXPECT_EQ (named.joinIntoString (" "),
               "--attack --block --decay --help --make-demo-sample --max-length --midi --out --plugin --rate --release "
               "--sample --sustain --tail");

    for (const auto& option : named)
    {
        if (option == "--help")
            continue;

        SCOPED_TRACE (option);
        const auto run = runTool ({ option });
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.contains (option + " needs a value")) << run.output;
    }

    // It says which plug-in plays when none is given: the one this build made.
    EXPECT_TRUE (help.output.contains ("(default: " + builtBundle().getFullPathName() + ")")) << help.output;
}

// Samples the tool cannot hand to the plug-in: a name that is not UTF-8
// (no juce::File can name it), and a FIFO named like a sample (a read of it
// would wait for a writer for ever). Each is said in one line, naming the
// file readably, and nothing is written.
TEST_F (RenderTool, SamplesItCannotOpenAreNamedInOneLineWithoutWaiting)
{
    const auto folder = temp.folder.getFullPathName().toStdString();
    const struct
    {
        const char* what;
        std::string name, message;
        bool fifo;
    } cases[] = {
        { "Latin-1", "Caf\xe9.wav", "\"" + folder + "/Caf\xef\xbf\xbd.wav\": its name is not UTF-8", false },
        { "a cut sequence", "cut\xe2\x82.wav", "\"" + folder + "/cut\xef\xbf\xbd\xef\xbf\xbd.wav\": its name is not UTF-8", false },
        { "a FIFO", "pipe.wav", "could not load the sample " + folder + "/pipe.wav", true },
    };

    // The arguments go to the tool as bytes, which a juce::String cannot hold.
    const auto quoted = [] (const std::string& text) {
        std::string q = "'";
        for (const auto c : text)
            q += c == '\'' ? std::string ("'\\''") : std::string (1, c);
        return q + "'";
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = folder + "/" + c.name;

        if (c.fifo)
            ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0);
        else
            ASSERT_TRUE (writeFileAt (path, wavFileOf (makeSine (1, 4800, 48000.0, 220.0), 48000.0)));

        const auto command = "timeout 60 " + quoted (renderTool().getFullPathName().toStdString()) + " --sample "
                             + quoted (path) + " --out " + quoted (out.getFullPathName().toStdString()) + " 2>&1";
        auto* pipe = ::popen (command.c_str(), "r");
        ASSERT_NE (pipe, nullptr);
        std::string output;
        char buffer[256];

        while (const auto n = std::fread (buffer, 1, sizeof (buffer), pipe))
            output.append (buffer, n);

        const auto status = ::pclose (pipe);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) != 0 && WEXITSTATUS (status) != 124) << status;
        EXPECT_NE (output.find (c.message), std::string::npos) << output;
        EXPECT_EQ (std::count (output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_FALSE (out.exists());
        EXPECT_TRUE (removeAt (path));
    }
}
