#include "PlayerWindow.h"

#include "JackAudioDevice.h"
#include "PluginProcessor.h"
#include "SampleFileCheck.h"
#include "SettingsDocument.h"

#include <PlayerIcon.h>

PlayerWindow::PlayerWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings)
    : juce::StandaloneFilterWindow (title, background, settings, false),
      baseTitle (title)
{
    // The window manager draws the title bar; JUCE's own, with the Options
    // button in it, gives way to a menu bar.
    setUsingNativeTitleBar (true);
    setMenuBar (this);
    showIcon();

    // JUCE's player lets go of the processor and plays silence from now on.
    pluginHolder->stopPlaying();
    startRendering();
    addJackDevices();
    watchInstrument (true);
    getDeviceManager().addChangeListener (this);
    changeListenerCallback (&getDeviceManager());
}

PlayerWindow::~PlayerWindow()
{
    getDeviceManager().removeChangeListener (this);
    watchInstrument (false);
    stateSaver.cancelPendingUpdate();
    setMenuBar (nullptr);
    chooser = nullptr;
    stopRendering();
}

// JUCE opened a device before the JACK client was offered; when the saved
// settings ask for JACK, or no device could be opened while a server runs,
// the devices are set up again with it among them. With no saved choice, a running JACK server
// is what the player plays on: it holds the sound card, if there is one.
void PlayerWindow::addJackDevices()
{
    auto& devices = getDeviceManager();
    devices.addAudioDeviceType (std::make_unique<JackAudioDeviceType> (JucePlugin_Name));

    std::unique_ptr<juce::XmlElement> saved;

    if (auto* settings = pluginHolder->settings.get())
        saved = SettingsDocument::parseElement (settings->getValue ("audioSetup"));

    const auto jackRuns = JackAudioDeviceType::isServerRunning (JucePlugin_Name);

    if (saved == nullptr && jackRuns)
    {
        devices.setCurrentAudioDeviceType (JackAudioDeviceType::typeName, true);
        return;
    }

    // A JACK device chosen before waits for its server; one never chosen is
    // not forced on a machine that has no server running.
    const auto wantsJack = saved != nullptr && saved->getStringAttribute ("deviceType") == JackAudioDeviceType::typeName;

    if (wantsJack || (devices.getCurrentAudioDevice() == nullptr && jackRuns))
        pluginHolder->reloadAudioDeviceState (false, {}, nullptr);
}

void PlayerWindow::startRendering()
{
    auto& devices = getDeviceManager();
    renderer.setProcessor (pluginHolder->processor.get());
    devices.addAudioCallback (&renderer);
    devices.addMidiInputDeviceCallback ({}, &renderer);
}

void PlayerWindow::stopRendering()
{
    auto& devices = getDeviceManager();
    devices.removeMidiInputDeviceCallback ({}, &renderer);
    devices.removeAudioCallback (&renderer);
    renderer.setProcessor (nullptr);
}

// JUCE's reset makes a new processor and gives it to its own player.
void PlayerWindow::resetInstrument()
{
    watchInstrument (false);
    stopRendering();
    resetToDefaultState();
    pluginHolder->stopPlaying();
    startRendering();
    watchInstrument (true);
    stateSaver.triggerAsyncUpdate();
}

// The settings write themselves to disk on every change (PlayerSettings), so
// a player that dies keeps its sample and envelope.
void PlayerWindow::watchInstrument (bool watch)
{
    auto* instrument = dynamic_cast<VexloAudioProcessor*> (getAudioProcessor());

    if (instrument == nullptr)
        return;

    if (watch)
    {
        instrument->addListener (this);
        instrument->getSampleChanges().addChangeListener (this);
    }
    else
    {
        instrument->getSampleChanges().removeChangeListener (this);
        instrument->removeListener (this);
    }
}

// On whichever thread changed the parameter; the state is saved on the
// message thread, once for all the changes made before it gets there.
void PlayerWindow::audioProcessorParameterChanged (juce::AudioProcessor*, int, float) { stateSaver.triggerAsyncUpdate(); }

void PlayerWindow::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) { stateSaver.triggerAsyncUpdate(); }

void PlayerWindow::saveState()
{
    pluginHolder->savePluginState();
    showJackStatus();
}

// A new sample; or a change of the audio device, which the JACK device also
// announces when its server goes or comes back: the title follows both.
void PlayerWindow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &getDeviceManager())
        showJackStatus();
    else
        stateSaver.triggerAsyncUpdate();
}

void PlayerWindow::showCannotSaveSettings (const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, cannotSaveTitle,
                                            "The player " + message
                                                + ".\nChanges made now are not kept after the player quits.",
                                            {}, this);
}

// The window's icon on the taskbar and in window switchers: the
// application's icon, drawn from the same picture the desktop entry names.
void PlayerWindow::showIcon()
{
    auto svg = juce::XmlDocument::parse (juce::String::fromUTF8 (PlayerIcon::vexloicon_svg, PlayerIcon::vexloicon_svgSize));
    auto drawable = svg != nullptr ? juce::Drawable::createFromSVG (*svg) : nullptr;

    if (drawable == nullptr)
        return;

    // The whole picture as its view box frames it, margins included, as
    // icon themes show it.
    auto area = drawable->getDrawableBounds();

    if (auto* composite = dynamic_cast<juce::DrawableComposite*> (drawable.get()))
        area = composite->getContentArea();

    juce::Image icon (juce::Image::ARGB, 128, 128, true);
    {
        juce::Graphics g (icon);
        drawable->draw (g, 1.0f, juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                     .getTransformToFit (area, icon.getBounds().toFloat()));
    }

    setIcon (icon);

    if (auto* peer = getPeer())
        peer->setIcon (icon);
}

juce::String PlayerWindow::titleFor (const juce::String& base, bool waitingForJack, const juce::String& sampleName)
{
    auto title = waitingForJack ? base + waitingTitleSuffix : base;
    return sampleName.isEmpty() ? title : title + " - " + sampleName;
}

// In the title while the JACK device has no server, and in the settings
// dialog (which reads the device again on the device manager's change
// message) whenever that changes. The title also names the loaded sample.
void PlayerWindow::showJackStatus()
{
    auto* jack = dynamic_cast<JackAudioDevice*> (getDeviceManager().getCurrentAudioDevice());
    auto* instrument = dynamic_cast<VexloAudioProcessor*> (getAudioProcessor());
    const auto path = instrument != nullptr ? instrument->getLoadedSamplePath() : juce::String();
    const auto sampleName = juce::File::isAbsolutePath (path) ? juce::File (path).getFileName() : path;
    const auto title = titleFor (baseTitle, jack != nullptr && ! jack->isConnected(), sampleName);

    if (title != getName())
    {
        setName (title);
        getDeviceManager().sendChangeMessage();
    }
}

juce::StringArray PlayerWindow::getMenuBarNames()
{
    return { "Options" };
}

juce::PopupMenu PlayerWindow::getMenuForIndex (int, const juce::String&)
{
    return optionsMenu();
}

void PlayerWindow::menuItemSelected (int itemID, int)
{
    menuItemChosen (itemID);
}

// JUCE's menu with "Open Sample..." after the audio settings.
juce::PopupMenu PlayerWindow::optionsMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, TRANS ("Audio/MIDI Settings..."));
    menu.addItem (openSampleItem, "Open Sample...");
    menu.addSeparator();
    menu.addItem (2, TRANS ("Save current state..."));
    menu.addItem (3, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (4, TRANS ("Reset to default state"));
    return menu;
}

void PlayerWindow::buttonClicked (juce::Button*)
{
    optionsMenu().showMenuAsync (juce::PopupMenu::Options(), [safeThis = juce::Component::SafePointer<PlayerWindow> (this)] (int result) {
        if (safeThis != nullptr)
            safeThis->menuItemChosen (result);
    });
}

void PlayerWindow::menuItemChosen (int result)
{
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

    // The loaded sample's folder, however it came (command line, a drop, the
    // library, a saved session), then the folder last chosen from.
    auto* settings = pluginHolder->settings.get();
    const auto loaded = instrument->getLoadedSamplePath();
    auto folder = juce::File::isAbsolutePath (loaded) ? juce::File (loaded).getParentDirectory() : juce::File();

    if (! folder.isDirectory())
        folder = juce::File (settings != nullptr ? settings->getValue (lastFolderKey) : juce::String());

    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const auto patterns = instrument->getFormatManager().getWildcardForAllFormats();
    chooser = std::make_unique<juce::FileChooser> ("Open a sample", folder, patterns);

    const auto chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (chooserFlags, [safeThis = juce::Component::SafePointer<PlayerWindow> (this)] (const juce::FileChooser& fc) {
        if (safeThis == nullptr)
            return;

        const auto file = fc.getResult();

        if (file == juce::File())
            return;

        if (auto* props = safeThis->pluginHolder->settings.get())
            props->setValue (lastFolderKey, file.getParentDirectory().getFullPathName());

        const auto reason = safeThis->openSample (file);

        if (reason.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, cannotOpenTitle,
                                                    "The player " + SampleFileCheck::describe (file, reason)
                                                        + ".\nThe sample loaded before stays loaded.",
                                                    {}, safeThis.getComponent());
    });
}

namespace
{
// The component itself or the first of its children that takes these files.
juce::FileDragAndDropTarget* findDropTarget (juce::Component& parent, const juce::StringArray& files)
{
    if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*> (&parent))
        if (target->isInterestedInFileDrag (files))
            return target;

    for (auto* child : parent.getChildren())
        if (auto* inner = findDropTarget (*child, files))
            return inner;

    return nullptr;
}
} // namespace

bool PlayerWindow::loadThroughEditor (const juce::String& path)
{
    const juce::StringArray files (path);

    if (auto* processor = getAudioProcessor())
        if (auto* editor = processor->getActiveEditor())
            if (auto* target = findDropTarget (*editor, files))
            {
                target->filesDropped (files, editor->getWidth() / 2, editor->getHeight() / 2);
                return true;
            }

    return false;
}

juce::String PlayerWindow::openSample (const juce::File& file)
{
    auto* instrument = dynamic_cast<VexloAudioProcessor*> (getAudioProcessor());

    if (instrument == nullptr)
        return "no instrument";

    const auto reason = SampleFileCheck::whyNotOpenable (file);

    if (reason.isNotEmpty())
        return reason;

    // Its header was read; decoding it all may still fail, and the
    // instrument lets its old sample go first. The old one is then loaded
    // again, the way it came.
    // The waveform takes only the file names it knows; the others go
    // straight to the instrument.
    const auto previous = instrument->getLoadedSamplePath();

    if (! loadThroughEditor (file.getFullPathName()))
        instrument->loadFile (file.getFullPathName());

    if (instrument->getLoadedSamplePath() == file.getFullPathName())
        return {};

    if (previous.isNotEmpty() && ! loadThroughEditor (previous))
        instrument->loadFile (previous);

    return "no format reads it";
}
