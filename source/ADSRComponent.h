#pragma once

#include "KnobSlider.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The envelope panel: four knobs bound to the envelope parameters, and the
// logo beside them. It has no background; what lies beneath shows through.
// While a knob is dragged or the pointer rests on it, its value shows beside
// it with its unit. It is drawn once into an image that is kept until a knob
// moves.
class ADSRComponent : public juce::Component
{
public:
    explicit ADSRComponent (VexloAudioProcessor&);
    ~ADSRComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // A knob's value as its popup shows it: seconds for the times, a level in
    // decibels for the sustain.
    static juce::String valueText (const juce::String& parameterID, double value);

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void setUpKnob (juce::Slider&, juce::Label&, const juce::String& labelText,
                    const juce::String& parameterID, std::unique_ptr<SliderAttachment>&);

    KnobSlider attackSlider;
    KnobSlider decaySlider;
    KnobSlider sustainSlider;
    KnobSlider releaseSlider;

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
