#pragma once

#include "OrvikUIFeel.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The waveform of the loaded sample over a dark gradient, with a level trace
// per channel of a stereo sample; takes audio files dropped on it.
class WaveThumbnail : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      public juce::Timer
{
public:
    explicit WaveThumbnail (VexloAudioProcessor&);
    ~WaveThumbnail() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;

    void timerCallback() override;

    void drawStereo (juce::Graphics&, const juce::AudioBuffer<float>&);
    void drawMono (juce::Graphics&, const juce::AudioBuffer<float>&);

private:
    // Fills audioPoints with every step-th sample of one channel, about one
    // per pixel of width, so the cost follows the width and not the length.
    void decimate (const juce::AudioBuffer<float>&, int channel);

    OrvikUIFeel uiFeel;
    std::vector<float> audioPoints;
    juce::String fileName;
    std::unique_ptr<juce::Label> fileNameLabel;
    std::unique_ptr<juce::Label> dropLabel;
    VexloAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveThumbnail)
};
