#include "HostSupport.h"

#include <X11/Xlib.h>

using namespace vexlo::test;
namespace host = vexlo::host;

namespace
{
// Runs a program to its end while the host's messages keep flowing (the
// plug-in's window and its chooser are served by them); its output.
juce::String runWhilePumping (const juce::StringArray& command, int timeoutMs = 20000)
{
    juce::ChildProcess process;

    if (! process.start (command))
        return {};

    for (int waited = 0; process.isRunning() && waited < timeoutMs; waited += 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    return process.readAllProcessOutput();
}

void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

const juce::String xdotool = "/usr/bin/xdotool";

juce::String windowNamed (const juce::String& name)
{
    return runWhilePumping ({ xdotool, "search", "--name", "^" + name + "$" }).trim().upToFirstOccurrenceOf ("\n", false, false);
}
} // namespace

// A host that embeds the editor (JUCE's VST3 hosting, the plug-in's window
// inside the host's): a real click on the waveform opens the file chooser,
// a file typed into it loads, and note 60 plays it at its own pitch. JUCE
// would run zenity or kdialog where the PATH has them; with neither it
// shows its own chooser window, which xdotool drives.
TEST (HostedEditor, AClickOnTheWaveformChoosesTheSampleThatThenPlays)
{
    if (! juce::File (xdotool).existsAsFile())
        GTEST_SKIP() << "no xdotool";

    // A bare X server has no window manager: errors about its atoms are
    // expected and harmless.
    const auto previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    TempFolder temp;
    ASSERT_TRUE (temp.file ("chosen samples").createDirectory());
    const auto chosen = temp.file ("chosen samples/Chosen #1 sine.wav");
    ASSERT_TRUE (writeAudioFile (chosen, makeSine (1, 48000, 48000.0, 300.0), 48000.0));

    const auto savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", temp.file ("no-programs").getFullPathName().toRawUTF8(), 1);

    {
        auto plugin = loadBuiltPlugin();
        ASSERT_NE (plugin.instance, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);

        for (int waited = 0; waited < 10000 && editor->getWidth() != 600; waited += 20)
            pumpFor (20);

        ASSERT_NE (editor->getPeer(), nullptr);
        const auto hostWindow = juce::String ((juce::uint64) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle());
        pumpFor (500);

        // The waveform, above the knob panel; a click that lands before the
        // window takes input is lost, so it is tried again.
        juce::String dialog;

        for (int attempt = 0; attempt < 20 && dialog.isEmpty(); ++attempt)
        {
            runWhilePumping ({ xdotool, "mousemove", "--window", hostWindow, "300", "200", "click", "1" });
            pumpFor (500);
            dialog = windowNamed ("Load a sample");
        }

        ASSERT_TRUE (dialog.isNotEmpty()) << "no chooser after clicking the waveform";

        // The file box of JUCE's chooser window; Return once shows the file,
        // once opens it.
        runWhilePumping ({ xdotool, "mousemove", "--window", dialog, "300", "436", "click", "1" });
        pumpFor (300);
        runWhilePumping ({ xdotool, "type", "--delay", "10", chosen.getFullPathName() });
        pumpFor (300);

        for (int attempt = 0; attempt < 10 && windowNamed ("Load a sample").isNotEmpty(); ++attempt)
        {
            runWhilePumping ({ xdotool, "key", "Return" });
            pumpFor (500);
        }

        EXPECT_TRUE (windowNamed ("Load a sample").isEmpty()) << "the chooser did not close";

        for (int waited = 0; waited < 10000 && host::samplePathOf (*plugin.instance) != chosen.getFullPathName(); waited += 50)
            pumpFor (50);

        EXPECT_EQ (host::samplePathOf (*plugin.instance), chosen.getFullPathName());
        editor = nullptr;

        host::RenderSettings settings;
        settings.tailSeconds = 0.0;
        const auto out = host::render (*plugin.instance, oneNote (60, 0.0, 0.5), settings).audio;
        EXPECT_GT (rmsOf (out, 0, 2400, 9600), 0.1f);
        EXPECT_NEAR (measureFrequency (out, 0, 2400, 9600, 48000.0), 300.0, 1.0);
    }

    ::setenv ("PATH", savedPath.toRawUTF8(), 1);
    XSetErrorHandler (previousHandler);
}
