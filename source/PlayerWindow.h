#pragma once

#include "PlayerRenderer.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

// The player's window: JUCE's standalone window around the plug-in's editor,
// with three additions. Its audio devices include the player's own JACK
// client, which takes MIDI on a JACK port; the processor is played by
// PlayerRenderer instead of JUCE's player, so that this MIDI reaches it at
// its frames; and its Options menu opens a sample from a file chooser.
class PlayerWindow : public juce::StandaloneFilterWindow
{
public:
    PlayerWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings);
    ~PlayerWindow() override;

    // Loads a sample file the way dropping it on the waveform does.
    void openSample (const juce::File& file);

    // Shows the file chooser for the formats the instrument reads, starting
    // in the folder of the last sample opened.
    void chooseSample();

    static constexpr int openSampleItem = 100;
    static constexpr const char* lastFolderKey = "lastSampleFolder";

private:
    void buttonClicked (juce::Button*) override;
    void menuItemChosen (int result);
    void addJackDevices();
    void startRendering();
    void stopRendering();
    void resetInstrument();

    PlayerRenderer renderer;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerWindow)
};
