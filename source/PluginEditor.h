#pragma once

#include "ADSRComponent.h"
#include "OrvikUIFeel.h"
#include "PluginProcessor.h"
#include "SampleChooser.h"
#include "SampleDropTarget.h"
#include "VexloMenu.h"
#include "WaveThumbnail.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The plug-in's window, 600 x 400 and fixed: the waveform view over its whole
// height, the library menu strip over its top and the envelope panel in front
// of its bottom quarter. Sixty times a second it has the waveform view and
// the menu's label catch up; each repaints only what changed in it. It looks
// on the display's vertical blanks, which JUCE ticks for each window anyway,
// so looking costs no wake-up of its own. Once no note sounds and nothing has
// moved for a while it stops looking, until the processor signals a sounding
// level or a new sound (where nothing can signal it, it goes on looking). The
// whole window takes dropped samples, and a click on the waveform opens a
// file chooser for one.
class VexloAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  public SampleDropTarget
{
public:
    explicit VexloAudioProcessorEditor (VexloAudioProcessor&);
    ~VexloAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // How often the window looks for changes now: 60, or 0 while asleep.
    int getRefreshRateHz() const noexcept { return looking ? refreshRateHz : 0; }

private:
    static constexpr int refreshRateHz = 60;

    void onVBlank();
    void look();
    bool isSilent() const;
    void startLooking();
    void sleep();
    void wake();

    // Declared before the children, so that it outlives them.
    OrvikUIFeel uiFeel;

    std::unique_ptr<WaveThumbnail> waveThumbnail;
    std::unique_ptr<ADSRComponent> adsrComponent;
    std::unique_ptr<VexloMenu> libraryMenu;
    // Watches the waveform view: goes before it.
    std::unique_ptr<SampleChooser> sampleChooser;

    VexloAudioProcessor& audioProcessor;
    int ticksUnchanged = 0;
    bool looking = false;
    double nextLookMs = 0.0;
    // Last: it calls back into the members above. Emptied first in the
    // destructor, before the children go.
    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloAudioProcessorEditor)
};
