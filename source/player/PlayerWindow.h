#pragma once

#include "PlayerRenderer.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

// The player's window: JUCE's standalone window around the plug-in's editor,
// with these additions. Its audio devices include the player's own JACK
// client, which takes MIDI on a JACK port; the processor is played by
// PlayerRenderer instead of JUCE's player, so that this MIDI reaches it at
// its frames; its Options menu opens a sample from a file chooser; the
// title says when the JACK device waits for its server; and the
// instrument's state is saved as soon as an envelope parameter or the sample
// changes, not only at quit.
//
// It is a window of the desktop: the window manager's title bar (the
// Options menu moves to a menu bar inside), a normal window type, the
// application's icon, and a title that names the loaded sample.
class PlayerWindow : public juce::StandaloneFilterWindow,
                     private juce::MenuBarModel,
                     private juce::AudioProcessorListener,
                     private juce::ChangeListener
{
public:
    PlayerWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings);
    ~PlayerWindow() override;

    // Loads a sample file the way dropping it on the waveform does. A file
    // that cannot be loaded leaves the loaded sample as it was; the reason
    // is returned (see SampleFileCheck), empty when the file was loaded.
    juce::String openSample (const juce::File& file);

    // Shows the file chooser for the formats the instrument reads, starting
    // in the folder of the loaded sample, or else of the last one chosen.
    void chooseSample();

    // Says in a message box that the settings cannot be saved, and why.
    void showCannotSaveSettings (const juce::String& message);

    static constexpr int openSampleItem = 100;
    static constexpr const char* lastFolderKey = "lastSampleFolder";
    static constexpr const char* waitingTitleSuffix = " - waiting for the JACK server";
    static constexpr const char* cannotOpenTitle = "Cannot open the sample";
    static constexpr const char* cannotSaveTitle = "Cannot save the settings";

    // The title for a sample file name (empty: none loaded) and the JACK
    // device's state.
    static juce::String titleFor (const juce::String& base, bool waitingForJack, const juce::String& sampleName);

private:
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int, const juce::String&) override;
    void menuItemSelected (int itemID, int) override;
    juce::PopupMenu optionsMenu() const;
    void showIcon();

    void buttonClicked (juce::Button*) override;
    void menuItemChosen (int result);
    void addJackDevices();
    void startRendering();
    void stopRendering();
    void resetInstrument();
    bool loadThroughEditor (const juce::String& path);
    void showJackStatus();
    void watchInstrument (bool watch);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void saveState();

    // Saves the state on the message thread, once for all the changes made
    // before it gets there (the menu bar model is an AsyncUpdater already).
    struct StateSaver : juce::AsyncUpdater
    {
        explicit StateSaver (PlayerWindow& w) : window (w) {}
        void handleAsyncUpdate() override { window.saveState(); }
        PlayerWindow& window;
    };

    PlayerRenderer renderer;
    std::unique_ptr<juce::FileChooser> chooser;
    const juce::String baseTitle;
    StateSaver stateSaver { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerWindow)
};
