/*
 * Puts the window's own renderer in place of JUCE's player, adds JACK to the devices, and leads
 * menu choices to their actions. The renderer holds a bare pointer to the processor, so it is
 * attached and detached around the processor's lifetime, both at a reset and at destruction. Menu
 * and file chooser answer asynchronously, and a chosen file ends at a drop target inside the open
 * editor.
 */
#include "PlayerWindow.h"

#include "JackAudioDevice.h"
#include "PluginProcessor.h"

// The final false leaves ownership of the settings with the caller.
PlayerWindow::PlayerWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings)
    : juce::StandaloneFilterWindow (title, background, settings, false)
{
    // JUCE's player lets go of the processor and plays silence from now on.
    pluginHolder->stopPlaying();
    // Attached before the JACK devices are added, so a device opened there starts with the
    // renderer already registered.
    startRendering();
    addJackDevices();
}

PlayerWindow::~PlayerWindow()
{
    // The renderer is destroyed before the base class's device manager, so it must be unregistered
    // here, while the manager and the processor still exist.
    chooser = nullptr;
    stopRendering();
}

// JUCE opened a device before the JACK client was offered; when the saved
// settings ask for JACK, or no device could be opened, the devices are set
// up again with it among them. With no saved choice, a running JACK server
// is what the player plays on: it holds the sound card, if there is one.
void PlayerWindow::addJackDevices()
{
    auto& devices = getDeviceManager();
    devices.addAudioDeviceType (std::make_unique<JackAudioDeviceType> (JucePlugin_Name));
    auto* jack = devices.getAvailableDeviceTypes().getLast();
    // A device type has to be scanned before its names can be asked for.
    jack->scanForDevices();

    std::unique_ptr<juce::XmlElement> saved;

    if (auto* settings = pluginHolder->settings.get())
        saved = settings->getXmlValue ("audioSetup");

    const auto jackRuns = ! jack->getDeviceNames (false).isEmpty();

    if (saved == nullptr && jackRuns)
    {
        // The true marks JACK as the chosen type, as if the user had picked it.
        devices.setCurrentAudioDeviceType (JackAudioDeviceType::typeName, true);
        return;
    }

    const auto wantsJack = saved != nullptr && saved->getStringAttribute ("deviceType") == JackAudioDeviceType::typeName;

    // A saved choice of another type with a device already open needs no reload. The false asks
    // for no audio inputs.
    if (wantsJack || devices.getCurrentAudioDevice() == nullptr)
        pluginHolder->reloadAudioDeviceState (false, {}, nullptr);
}

void PlayerWindow::startRendering()
{
    auto& devices = getDeviceManager();
    // Set before registering, because adding the callback to a running device prepares the
    // processor at once. The empty identifier below stands for every enabled MIDI input.
    renderer.setProcessor (pluginHolder->processor.get());
    devices.addAudioCallback (&renderer);
    devices.addMidiInputDeviceCallback ({}, &renderer);
}

void PlayerWindow::stopRendering()
{
    auto& devices = getDeviceManager();
    devices.removeMidiInputDeviceCallback ({}, &renderer);
    devices.removeAudioCallback (&renderer);
    // Only after both callbacks are gone can neither the audio nor the MIDI thread be using the
    // renderer while its processor changes.
    renderer.setProcessor (nullptr);
}

// JUCE's reset makes a new processor and gives it to its own player.
void PlayerWindow::resetInstrument()
{
    // The renderer lets go first, since the reset deletes the processor it points to. The reset
    // also restarts JUCE's player, so that is stopped again before the renderer takes the new
    // processor.
    stopRendering();
    resetToDefaultState();
    pluginHolder->stopPlaying();
    startRendering();
}

// JUCE's menu with "Open Sample..." after the audio settings.
void PlayerWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem (1, TRANS ("Audio/MIDI Settings..."));
    menu.addItem (openSampleItem, "Open Sample...");
    menu.addSeparator();
    menu.addItem (2, TRANS ("Save current state..."));
    menu.addItem (3, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (4, TRANS ("Reset to default state"));

    // The menu returns at once and the window may close before a choice is made, hence the safe
    // pointer.
    menu.showMenuAsync (juce::PopupMenu::Options(), [safeThis = juce::Component::SafePointer<PlayerWindow> (this)] (int result) {
        if (safeThis != nullptr)
            safeThis->menuItemChosen (result);
    });
}

void PlayerWindow::menuItemChosen (int result)
{
    // Item 4 is handled here because JUCE's own handling would replace the processor under the
    // renderer. Zero means the menu was dismissed; 1 to 3 keep JUCE's numbers and go to its
    // handler.
    if (result == openSampleItem)
        chooseSample();
    else if (result == 4)
        resetInstrument();
    else if (result != 0)
        handleMenuResult (result);
}

void PlayerWindow::chooseSample()
{
    auto* instrument = dynamic_cast<VexloAudioProcessor*> (getAudioProcessor());

    if (instrument == nullptr)
        return;

    auto* settings = pluginHolder->settings.get();
    juce::File folder (settings != nullptr ? settings->getValue (lastFolderKey) : juce::String());

    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const auto patterns = instrument->getFormatManager().getWildcardForAllFormats();
    // Held as a member because the chooser must outlive this call until its callback runs.
    chooser = std::make_unique<juce::FileChooser> ("Open a sample", folder, patterns);

    const auto chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (chooserFlags, [safeThis = juce::Component::SafePointer<PlayerWindow> (this)] (const juce::FileChooser& fc) {
        if (safeThis == nullptr)
            return;

        const auto file = fc.getResult();

        // A cancelled dialog gives an empty file, so the remembered folder stays as it was.
        if (file == juce::File())
            return;

        if (auto* props = safeThis->pluginHolder->settings.get())
            props->setValue (lastFolderKey, file.getParentDirectory().getFullPathName());

        safeThis->openSample (file);
    });
}

namespace
{
// Searches depth first, testing each child before its descendants; parent itself is not tested.
juce::FileDragAndDropTarget* findDropTarget (juce::Component& parent, const juce::StringArray& files)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*> (child))
            if (target->isInterestedInFileDrag (files))
                return target;

        if (auto* inner = findDropTarget (*child, files))
            return inner;
    }

    return nullptr;
}
} // namespace

void PlayerWindow::openSample (const juce::File& file)
{
    const juce::StringArray files (file.getFullPathName());

    // Without an open editor or an interested target the file is ignored.
    if (auto* processor = getAudioProcessor())
        if (auto* editor = processor->getActiveEditor())
            if (auto* target = findDropTarget (*editor, files))
                target->filesDropped (files, editor->getWidth() / 2, editor->getHeight() / 2);
}
