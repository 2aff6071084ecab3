// The standalone player's application: the player's window (device
// settings, MIDI input, the plug-in's editor, see PlayerWindow) around one
// Vexlo processor. It is JUCE's default standalone application plus these:
// its command line (`vexlo [--help | --version] [--] [FILE]`, FILE opened at
// start); its settings under $XDG_CONFIG_HOME (PlayerSettings), read by expat; SIGTERM and
// SIGINT quit it the way closing its window does, so the player saves its
// settings and shuts down cleanly instead of dying mid-flight; and with no
// audio device its settings dialog says so instead of showing an empty form.
#include "DesktopScale.h"
#include "PlayerSettings.h"
#include "PluginProcessor.h"
#include "PlayerWindow.h"
#include "SampleFileCheck.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vexlo
{
namespace
{
constexpr const char* usage =
    "Usage: vexlo [OPTION]... [--] [FILE]\n"
    "Plays the audio sample FILE (WAV, AIFF, FLAC, Ogg Vorbis or MP3) across a MIDI\n"
    "keyboard, on JACK or ALSA. Without FILE it starts with the sample of its last\n"
    "session. A FILE that cannot be opened is named on stderr with the reason, and\n"
    "the sample of the last session stays.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "  --             what follows is FILE, even when it starts with '-'\n"
    "\n"
    "Settings: $XDG_CONFIG_HOME/Vexlo/Vexlo.settings (~/.config/Vexlo/Vexlo.settings\n"
    "when XDG_CONFIG_HOME is unset).\n";

// What the command line asks for: an option that ends the program at once,
// a mistake, or the sample to open (none, or one).
struct CommandLine
{
    bool help = false, version = false;
    juce::String error;
    juce::StringArray files;
};

CommandLine parseCommandLine (const juce::StringArray& arguments)
{
    CommandLine result;
    auto optionsEnded = false;

    for (const auto& argument : arguments)
    {
        if (! optionsEnded && argument == "--")
            optionsEnded = true;
        else if (! optionsEnded && (argument == "--help" || argument == "-h"))
            result.help = true;
        else if (! optionsEnded && argument == "--version")
            result.version = true;
        else if (! optionsEnded && argument.length() > 1 && argument.startsWithChar ('-'))
            result.error = "unknown option " + argument;
        else
            result.files.add (argument);
    }

    if (result.error.isEmpty() && result.files.size() > 1)
        result.error = "one sample at most";

    return result;
}

// Written by the signal handler, read on the message thread: the handler may
// only do async-signal-safe work, so it wakes the event loop through a pipe.
int quitPipe[2] = { -1, -1 };

extern "C" void requestQuitFromSignal (int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
}
} // namespace

class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp() = default;

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Answered before anything opens a window or a device: they need
        // neither a display nor a sound server.
        const auto commandLine = parseCommandLine (getCommandLineParameterArray());

        if (commandLine.help || commandLine.version || commandLine.error.isNotEmpty())
        {
            if (commandLine.error.isNotEmpty())
                std::fprintf (stderr, "vexlo: %s (see vexlo --help)\n", commandLine.error.toRawUTF8());
            else if (commandLine.help)
                std::fputs (usage, stdout);
            else
                std::printf ("%s %s\n", JucePlugin_Name, JucePlugin_VersionString);

            std::fflush (stdout);
            setApplicationReturnValue (commandLine.error.isNotEmpty() ? 2 : 0);
            quit();
            return;
        }

        installQuitSignals();
        openSettings();

        followDesktopScale();

        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (
            juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<PlayerWindow> (getApplicationName(), background, settings.get());
        showMissingDeviceInSettings();
        mainWindow->setVisible (true);
        sayWhySavedSampleIsMissing();

        if (cannotSaveSettings.isNotEmpty())
            mainWindow->showCannotSaveSettings (cannotSaveSettings);

        // The file named on the command line replaces the sample of the
        // last session, if it can be opened; relative paths are from the
        // current folder.
        for (const auto& argument : commandLine.files)
        {
            const auto file = argument.isEmpty() ? juce::File()
                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (argument);
            const auto reason = mainWindow->openSample (file);

            if (reason.isNotEmpty())
            {
                std::fprintf (stderr, "vexlo: %s\n", SampleFileCheck::describe (file, reason).toRawUTF8());
                std::fflush (stderr);
            }
        }
    }

    void shutdown() override
    {
        if (mainWindow == nullptr)
            return;

        mainWindow = nullptr;
        settings = nullptr;
        removeQuitSignals();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // An open settings dialog is modal; it closes first, then we quit.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }

        quit();
    }

private:
    // JUCE scales by the desktop's integer scale factor where GNOME-style
    // settings give one; where the desktop asks for more (Xft.dpi, as KDE,
    // Xfce and plain X sessions set it), the player scales by the rest.
    static void followDesktopScale()
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

        if (display == nullptr)
            return;

        const auto extra = DesktopScale::beyond (display->scale, DesktopScale::requested().scale);

        if (extra > 1.0)
            juce::Desktop::getInstance().setGlobalScaleFactor ((float) extra);
    }

    // The sample of the last session could not be opened (a drive not
    // mounted, a file moved): the instrument keeps its path in the settings,
    // and this says which it is and why.
    void sayWhySavedSampleIsMissing()
    {
        const auto* instrument = dynamic_cast<VexloAudioProcessor*> (mainWindow->getAudioProcessor());
        const auto missing = instrument != nullptr ? instrument->getMissingSamplePath() : juce::String();

        if (missing.isEmpty())
            return;

        const auto reason = SampleFileCheck::whyNotOpenable (juce::File (missing));
        say (SampleFileCheck::describe (juce::File (missing), reason.isNotEmpty() ? reason : "could not be decoded"));
    }

    // Read before anything uses them, and written once at once: a damaged
    // file is replaced by what could be read from it, and a place that
    // cannot be written is found now, not when a change would be lost.
    void openSettings()
    {
        settings = std::make_unique<PlayerSettings::File> (PlayerSettings::fileForThisProcess());

        if (settings->getReadMessage().isNotEmpty())
            say (settings->getReadMessage());

        settings->onCannotSave = [this] (const juce::String& message) {
            say (message);
            cannotSaveSettings = message;

            if (mainWindow != nullptr)
                mainWindow->showCannotSaveSettings (message);
        };
        settings->save();
    }

    static void say (const juce::String& line)
    {
        std::fprintf (stderr, "vexlo: %s\n", line.toRawUTF8());
        std::fflush (stderr);
    }

    // On a machine with no sound card JUCE opens no device and leaves the
    // device type unset, so its settings dialog would be an empty form.
    // Choosing the first type (without saving it) makes the dialog show that
    // type with "<< none >>" as its device.
    void showMissingDeviceInSettings()
    {
        auto& devices = mainWindow->getDeviceManager();

        if (devices.getCurrentAudioDevice() != nullptr || devices.getCurrentAudioDeviceType().isNotEmpty())
            return;

        if (auto* first = devices.getAvailableDeviceTypes().getFirst())
            devices.setCurrentAudioDeviceType (first->getTypeName(), false);
    }

    void installQuitSignals()
    {
        if (::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        juce::LinuxEventLoop::registerFdCallback (quitPipe[0], [this] (int fd) {
            char bytes[16];

            while (::read (fd, bytes, sizeof (bytes)) > 0)
            {
            }

            systemRequestedQuit();
        });

        struct sigaction action {};
        action.sa_handler = requestQuitFromSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (SIGTERM, &action, nullptr);
        sigaction (SIGINT, &action, nullptr);
    }

    void removeQuitSignals()
    {
        if (quitPipe[0] < 0)
            return;

        std::signal (SIGTERM, SIG_DFL);
        std::signal (SIGINT, SIG_DFL);
        juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
        ::close (quitPipe[0]);
        ::close (quitPipe[1]);
        quitPipe[0] = quitPipe[1] = -1;
    }

    std::unique_ptr<PlayerSettings::File> settings;
    juce::String cannotSaveSettings;
    std::unique_ptr<PlayerWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneApp)
};
} // namespace vexlo

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new vexlo::StandaloneApp();
}
