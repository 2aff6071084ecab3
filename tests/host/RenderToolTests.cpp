#include "FileSystemNames.h"
#include "HostSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

using namespace vexlo::test;

// vexlo-render as a user runs it: a separate process, its exit status, what
// it prints and the files it leaves.
namespace
{
std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (renderTool().existsAsFile()) << renderTool().getFullPathName();
        ASSERT_TRUE (writeAudioFile (sample, makeSine (1, 96000, 48000.0, 220.0), 48000.0));
    }

    // Names every file in the folder, so a test can see what was left behind.
    juce::StringArray filesInTemp() const
    {
        juce::StringArray names;

        for (const auto& f : temp.folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());

        names.sort (false);
        return names;
    }

    TempFolder temp;
    const juce::File sample = temp.file ("sine.wav");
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
    track.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 1920.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 72), 2880.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    const auto midiFile = temp.file ("two notes.mid");
    {
        juce::FileOutputStream stream (midiFile);
        ASSERT_TRUE (midi.writeTo (stream));
    }

    const auto run = runTool ({ "--sample", sample.getFullPathName(), "--midi", midiFile.getFullPathName(),
                                "--rate", "44100", "--block", "100", "--tail", "0.25", "--release", "0.05",
                                "--out", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    auto reader = readWav (out);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) std::ceil ((1.5 + 0.25) * 44100.0));

    // The 48 kHz sample plays at its pitch on note 60, an octave up on 72.
    const auto audio = readAll (*reader);
    EXPECT_NEAR (measureFrequency (audio, 0, 4410, 13230, 44100.0), 220.0, 1.5);
    EXPECT_NEAR (measureFrequency (audio, 1, 48510, 13230, 44100.0), 440.0, 3.0);

    for (const auto* expected : { "duration  1.75 s", "left      peak", "right     peak", "RMS", "x real time",
                                  "release 0.05 s" })
        EXPECT_TRUE (run.output.contains (expected)) << expected << " missing from:\n" << run.output;

    EXPECT_EQ (filesInTemp(), juce::StringArray ({ "out.wav", "sine.wav", "two notes.mid" }));
}

TEST_F (RenderTool, BuiltInPhrasePlaysWhenNoMidiFileIsGiven)
{
    const auto run = runTool ({ "--sample", sample.getFullPathName(), "--tail", "0", "--out", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("built-in phrase")) << run.output;

    auto reader = readWav (out);
    ASSERT_NE (reader, nullptr);
    const auto audio = readAll (*reader);
    EXPECT_GT (audio.getNumSamples(), 48000 * 4);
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
    const auto rate = reader->sampleRate;

    const auto early = measureFrequency (audio, 0, 0, (int) (0.04 * rate), rate);
    const auto late = measureFrequency (audio, 0, (int) (0.5 * rate), (int) (0.3 * rate), rate);
    EXPECT_GT (early, late * 1.4);
    EXPECT_NEAR (late, 65.4, 3.0);

    const auto start = rmsOf (audio, 0, 0, (int) (0.1 * rate));
    const auto end = rmsOf (audio, 0, (int) (1.0 * rate), (int) (0.1 * rate));
    EXPECT_GT (start, 0.2f);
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

TEST_F (RenderTool, AFailedRenderLeavesAnEarlierOutputUntouchedAndNoTemporaryFiles)
{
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

    for (const auto* line : { "Format        LV2", "Name          Vexlo", "Vendor        kelvor-audio",
                              "Kind          instrument", "URI           https://kelvor-audio.com/plugins/vexlo",
                              "Audio in      none", "Audio out     \"Output\" 2 channels", "MIDI in       yes",
                              "MIDI out      no", "Parameters    5 automatable\n", "Attack    0 .. 5, default 0",
                              "Decay     0 .. 5, default 2", "Sustain   0 .. 1, default 1",
                              "Release   0 .. 5, default 0", "Bypass    Off .. On, default Off" })
        EXPECT_TRUE (run.output.contains (line)) << line << " missing from:\n" << run.output;

    TempFolder temp;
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
               "--attack --block --decay --help --make-demo-sample --midi --out --plugin --rate --release --sample "
               "--sustain --tail");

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
