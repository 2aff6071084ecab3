// The standalone player's application: the player's window (device
// settings, MIDI input, the plug-in's editor, see PlayerWindow) around one
// Vexlo processor. It is JUCE's default standalone application plus three
// things: `vexlo FILE` opens FILE at start; SIGTERM and SIGINT quit it the
// way closing its window does, so the player saves its settings and shuts
// down cleanly instead of dying mid-flight; and with no audio device its
// settings dialog says so instead of showing an empty form.
#include "PlayerWindow.h"

#include <csignal>
#include <iostream>
#include <fcntl.h>
#include <unistd.h>

namespace vexlo
{
namespace
{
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
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Answered before any window or device is opened, so that it works
        // on a machine with no display.
        if (getCommandLineParameterArray().contains ("--version"))
        {
            std::cout << "Vexlo " << JucePlugin_VersionString << std::endl;
            quit();
            return;
        }

        installQuitSignals();

        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (
            juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<PlayerWindow> (getApplicationName(), background, appProperties.getUserSettings());
        showMissingDeviceInSettings();
        mainWindow->setVisible (true);

        // The file named on the command line replaces the sample of the
        // last session; relative paths are from the current folder.
        const auto arguments = getCommandLineParameterArray();

        for (const auto& argument : arguments)
            if (argument.isNotEmpty() && ! argument.startsWithChar ('-'))
                mainWindow->openSample (juce::File::getCurrentWorkingDirectory().getChildFile (argument));
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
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

    juce::ApplicationProperties appProperties;
    std::unique_ptr<PlayerWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneApp)
};
} // namespace vexlo

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new vexlo::StandaloneApp();
}
