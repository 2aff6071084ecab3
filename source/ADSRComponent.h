#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The envelope panel: four knobs bound to the envelope parameters, and the
// logo beside them. It has no background; what lies beneath shows through.
// It is drawn once into an image that is kept until a knob moves.
class ADSRComponent : public juce::Component
{
public:
    explicit ADSRComponent (VexloAudioProcessor&);
    ~ADSRComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void setUpKnob (juce::Slider&, juce::Label&, const juce::String& labelText,
                    const juce::String& parameterID, std::unique_ptr<SliderAttachment>&);

    juce::Slider attackSlider;
    juce::Slider decaySlider;
    juce::Slider sustainSlider;
    juce::Slider releaseSlider;

    juce::Label attackLabel;
    juce::Label decayLabel;
    juce::Label sustainLabel;
    juce::Label releaseLabel;

    // Built once from the embedded SVG; null if that text were ever unusable.
    std::unique_ptr<juce::Drawable> logo;

    std::unique_ptr<SliderAttachment> attackAttachment;
    std::unique_ptr<SliderAttachment> decayAttachment;
    std::unique_ptr<SliderAttachment> sustainAttachment;
    std::unique_ptr<SliderAttachment> releaseAttachment;

    VexloAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRComponent)
};
