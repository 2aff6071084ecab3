#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The "Load" of the waveform's "Drop or Load": a click on the component it
// watches (or on anything inside it) opens a file chooser for the formats
// the instrument reads, in the folder of the sample last loaded. The chooser
// runs alongside the window (no modal loop); the file chosen goes to the
// loader, which loads it the way a drop does.
//
// On Linux JUCE shows the desktop's own dialog when zenity or kdialog is
// installed, and its own file browser window otherwise.
class SampleChooser : private juce::MouseListener
{
public:
    using Loader = std::function<void (const juce::File&)>;

    SampleChooser (juce::Component& clickable, VexloAudioProcessor&, Loader);
    ~SampleChooser() override;

    // Opens the chooser, unless one is open already.
    void open();
    bool isOpen() const noexcept { return chooser != nullptr; }

    // Where the chooser starts: the loaded sample's folder, or the home
    // folder when there is none (or it has gone).
    juce::File startFolder() const;

    static constexpr const char* title = "Load a sample";

private:
    void mouseUp (const juce::MouseEvent&) override;

    juce::Component& clickable;
    VexloAudioProcessor& audioProcessor;
    Loader loader;
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
