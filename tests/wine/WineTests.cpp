#include "HostSupport.h"
#include "WindowCapture.h"

#include <windows.h>

using namespace vexlo::test;
namespace host = vexlo::host;

// What only Windows can get wrong: file names outside the ANSI code page,
// saved states that name Windows paths, and the editor as the screen shows it.
namespace
{
constexpr double rate = 48000.0;

// A folder and file names in Cyrillic, Japanese and German, which no single
// ANSI code page can spell: a file reached through the narrow (char) calls
// of Windows is not found.
const juce::String nonAnsiFolder = juce::CharPointer_UTF8 ("\xd0\xa1\xd1\x8d\xd0\xbc\xd0\xbf\xd0\xbb\xd1\x8b \xe3\x83\x99\xe3\x83\xbc\xe3\x82\xb9");
const juce::String nonAnsiStem = juce::CharPointer_UTF8 ("sine Gr\xc3\xbc\xc3\x9f" "e \xe9\x9f\xb3");

bool ansiCodePageCanSpell (const juce::String& text)
{
    BOOL usedDefault = FALSE;
    WideCharToMultiByte (CP_ACP, WC_NO_BEST_FIT_CHARS, text.toWideCharPointer(), -1, nullptr, 0, nullptr,
                         &usedDefault);
    return ! usedDefault;
}

juce::File mp3Fixture()
{
    return juce::File (VEXLO_MP3_FIXTURE);
}

// A sample of each format the plug-in reads, all a 220 Hz sine, in the
// non-ANSI folder under non-ANSI names.
struct FormatCase
{
    const char* extension;
    int bitsPerSample;
};

const FormatCase formats[] = { { "wav", 24 }, { "aif", 16 }, { "flac", 24 }, { "ogg", 16 }, { "mp3", 0 } };

bool writeSample (const juce::File& file, const FormatCase& format)
{
    if (juce::String (format.extension) == "mp3")
        return mp3Fixture().copyFileTo (file);

    return writeAudioFile (file, makeSine (1, (int) (1.5 * rate), rate, 220.0, 0.5f), rate, format.bitsPerSample);
}

juce::AudioBuffer<float> renderNote (juce::AudioPluginInstance& instance, double seconds)
{
    host::RenderSettings settings;
    settings.sampleRate = rate;
    settings.tailSeconds = 0.0;
    return host::render (instance, oneNote (60, 0.0, seconds), settings).audio;
}
} // namespace

TEST (WineFiles, EveryFormatLoadsFromANameNoAnsiCodePageCanSpell)
{
    ASSERT_FALSE (ansiCodePageCanSpell (nonAnsiFolder + nonAnsiStem)) << "the names would not test anything";
    ASSERT_TRUE (mp3Fixture().existsAsFile()) << mp3Fixture().getFullPathName();

    TempFolder temp;
    const auto folder = temp.file (nonAnsiFolder);
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.extension);
        const auto sample = folder.getChildFile (nonAnsiStem + "." + format.extension);
        ASSERT_TRUE (writeSample (sample, format));

        auto plugin = loadBuiltPlugin (rate);
        ASSERT_NE (plugin.instance, nullptr);
        ASSERT_EQ (host::loadSampleThroughState (*plugin.instance, sample), sample.getFullPathName());

        const auto out = renderNote (*plugin.instance, 1.0);
        EXPECT_GT (rmsOf (out, 0, (int) (0.2 * rate), (int) (0.5 * rate)), 0.2f);
        EXPECT_NEAR (measureFrequency (out, 0, (int) (0.2 * rate), (int) (0.5 * rate), rate), 220.0, 1.0);
    }
}

// A project saved on Windows names its sample by a drive-letter path; the
// reopened project finds it by that path.
TEST (WineState, ASavedStateRestoresItsSampleByItsWindowsPath)
{
    TempFolder temp;
    const auto folder = temp.file (nonAnsiFolder);
    ASSERT_TRUE (folder.createDirectory());
    const auto sample = folder.getChildFile (nonAnsiStem + ".flac");
    ASSERT_TRUE (writeSample (sample, { "flac", 24 }));

    const auto path = sample.getFullPathName();
    ASSERT_EQ (path[1], ':');
    ASSERT_TRUE (path.containsChar ('\\'));

    juce::MemoryBlock saved;
    {
        auto original = loadBuiltPlugin (rate);
        ASSERT_NE (original.instance, nullptr);
        juce::String error;
        ASSERT_TRUE (host::setParameter (*original.instance, "RELEASE", 0.25f, error)) << error;
        ASSERT_EQ (host::loadSampleThroughState (*original.instance, sample), path);

        const auto state = host::readProcessorState (*original.instance);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("samplePath"), path);
        original.instance->getStateInformation (saved);
    }

    auto restored = loadBuiltPlugin (rate);
    ASSERT_NE (restored.instance, nullptr);
    EXPECT_EQ (host::restoreState (*restored.instance, saved), path);
    EXPECT_NEAR (host::realValueOf (*host::findParameter (*restored.instance, "RELEASE")), 0.25f, 0.005f);

    const auto out = renderNote (*restored.instance, 1.0);
    EXPECT_NEAR (measureFrequency (out, 0, (int) (0.2 * rate), (int) (0.5 * rate), rate), 220.0, 1.0);

    // The same project on a machine where that file is gone: no sample, no
    // sound, no failure.
    ASSERT_TRUE (folder.deleteRecursively());
    auto elsewhere = loadBuiltPlugin (rate);
    ASSERT_NE (elsewhere.instance, nullptr);
    host::restoreState (*elsewhere.instance, saved);
    const auto silent = renderNote (*elsewhere.instance, 0.5);
    EXPECT_EQ (silent.getMagnitude (0, 0, silent.getNumSamples()), 0.0f);
}

// The hosted editor in a window of the host's, with a stereo sample loaded
// and a note playing: the screen shows the waveform view's dark background,
// both kinds of trace and the envelope knobs.
TEST (WineEditor, ShowsTheBackgroundTheTracesAndTheKnobs)
{
    TempFolder temp;
    const auto sample = temp.file ("stereo.wav");
    ASSERT_TRUE (writeAudioFile (sample, makeBuffer (2, (int) (4.0 * rate), [] (int channel, int i) {
        const auto t = (double) i / rate;
        return (float) ((channel == 0 ? 0.7 : 0.4) * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t));
    }), rate));

    constexpr int blockSize = 512;
    auto plugin = loadBuiltPlugin (rate, blockSize);
    ASSERT_NE (plugin.instance, nullptr);
    ASSERT_EQ (host::loadSampleThroughState (*plugin.instance, sample), sample.getFullPathName());

    auto& instance = *plugin.instance;
    instance.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setTopLeftPosition (40, 40);
    editor->setVisible (true);
    ASSERT_NE (editor->getPeer(), nullptr);

    // The note plays while the window repaints, as in a host.
    for (int waited = 0; waited < 2000; waited += 20)
    {
        block.clear();
        instance.processBlock (block, midi);
        midi.clear();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    const auto capture = captureWindow (editor->getPeer()->getNativeHandle());
    ASSERT_TRUE (capture.isValid());
    EXPECT_EQ (capture.getWidth(), 600);
    EXPECT_EQ (capture.getHeight(), 400);

    // Kept in the build tree for a look at what Wine showed.
    const auto captures = juce::File (VEXLO_CAPTURE_DIR);

    if (captures.isDirectory())
    {
        juce::FileOutputStream out (captures.getChildFile ("wine-editor.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (capture, out);
    }

    // Each class of pixel is counted where it belongs, in the colours it is
    // drawn in, anti-aliased over the background.
    struct PixelClass
    {
        const char* what;
        juce::Rectangle<int> where;
        std::function<bool (int, int, int)> test;
        int atLeast;
    };

    const juce::Rectangle<int> wholeWindow (0, 0, 600, 400);
    const PixelClass classes[] = {
        // The waveform view's dark grey-blue gradient, green close to red.
        { "background", wholeWindow,
          [] (int r, int g, int b) { return std::max ({ r, g, b }) < 90 && b - r >= 6 && std::abs (g - r) <= 4; }, 60000 },
        // The waveforms, light green: far more green than blue.
        { "waveform trace", wholeWindow, [] (int r, int g, int b) { return g > 120 && g - b > 40 && g - r > 40; }, 500 },
        // The level traces, a bright aquamarine: blue close behind green. The
        // capture under Wine 8 holds the plug-in window's first paint only
        // (its vblank wait is a stub; the repaints the editor asks for while
        // the levels move are not shown), so they may be at rest: two lines
        // across the view.
        { "level trace", wholeWindow, [] (int r, int g, int b) { return g > 150 && b - r > 25 && g - b < 45; }, 1000 },
        // The four knobs' pale pink pointers, in the envelope panel.
        { "knob pointer", { 240, 290, 360, 110 },
          [] (int r, int g, int b) { return r > 200 && g > 150 && b > 150 && r - g > 30; }, 60 },
    };

    for (const auto& pixelClass : classes)
    {
        int count = 0;

        for (int y = pixelClass.where.getY(); y < pixelClass.where.getBottom(); ++y)
            for (int x = pixelClass.where.getX(); x < pixelClass.where.getRight(); ++x)
            {
                const auto c = capture.getPixelAt (x, y);
                count += pixelClass.test (c.getRed(), c.getGreen(), c.getBlue()) ? 1 : 0;
            }

        EXPECT_GE (count, pixelClass.atLeast) << pixelClass.what;
    }

    editor = nullptr;
    instance.releaseResources();
}
