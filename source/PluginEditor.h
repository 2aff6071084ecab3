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
// the menu's label catch up; each repaints only what changed in it. Once no
// note sounds and nothing has moved for a while it stops looking, until the
// processor signals a sounding level or a new sound. The whole window takes
// dropped samples, and a click on the waveform opens a file chooser for one.
class VexloAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  public SampleDropTarget,
                                  private juce::Timer
{
public:
    explicit VexloAudioProcessorEditor (VexloAudioProcessor&);
    ~VexloAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // How often the window looks for changes now: 60, or 0 while asleep
    // (20 where the processor cannot wake it).
    int getRefreshRateHz() const noexcept { return isTimerRunning() ? refreshRateHz : 0; }

private:
    void timerCallback() override;
    bool isSilent() const;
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
    int refreshRateHz = 60;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloAudioProcessorEditor)
};
