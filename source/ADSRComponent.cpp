#include "ADSRComponent.h"
#include "ParameterIDs.h"

#include <BinaryData.h>

ADSRComponent::ADSRComponent (VexloAudioProcessor& p)
    : audioProcessor (p)
{
    setUpKnob (attackSlider, attackLabel, "A", ParameterIDs::attack, attackAttachment);
    setUpKnob (decaySlider, decayLabel, "D", ParameterIDs::decay, decayAttachment);
    setUpKnob (sustainSlider, sustainLabel, "S", ParameterIDs::sustain, sustainAttachment);
    setUpKnob (releaseSlider, releaseLabel, "R", ParameterIDs::release, releaseAttachment);

    // The panel lies over the second band: while a level trace moves beneath
    // it, the window composites the kept knobs, labels and logo instead of
    // drawing them again. A knob that turns renews its part of the image.
    setBufferedToImage (true);

    // The logo never changes, so it is parsed and fitted once, not at every frame.
    if (auto svg = juce::XmlDocument::parse (juce::String (BinaryData::LOGO_SVG_svg)))
    {
        logo = juce::Drawable::createFromSVG (*svg);

        if (logo != nullptr)
            logo->setTransformToFit ({ 5.0f, 50.0f, 50.0f, 40.0f }, juce::RectanglePlacement::centred);
    }
    else
    {
        jassertfalse; // the embedded logo is not valid XML
    }
}

ADSRComponent::~ADSRComponent() = default;

void ADSRComponent::setUpKnob (juce::Slider& slider, juce::Label& label, const juce::String& labelText,
                               const juce::String& parameterID, std::unique_ptr<SliderAttachment>& attachment)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 40, 20);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::red);
    addAndMakeVisible (slider);

    label.setFont (juce::Font (10.0f, juce::Font::plain));
    label.setText (labelText, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredTop);
    label.attachToComponent (&slider, false);

    attachment = std::make_unique<SliderAttachment> (audioProcessor.getValueTree(), parameterID, slider);

    // After the attachment, which sets the parameter's own plain text.
    slider.textFromValueFunction = [parameterID] (double value) { return valueText (parameterID, value); };
    slider.setPopupDisplayEnabled (true, true, this, 1500);
    slider.setColour (juce::TooltipWindow::textColourId, juce::Colours::antiquewhite);
}

juce::String ADSRComponent::valueText (const juce::String& parameterID, double value)
{
    if (parameterID == "SUSTAIN")
        return value > 0.0 ? juce::String (juce::Decibels::gainToDecibels (value), 1) + " dB" : juce::String ("-inf dB");

    return juce::String (value, 2) + " s";
}

void ADSRComponent::paint (juce::Graphics& g)
{
    if (logo == nullptr)
        return;

    logo->drawAt (g, 0.0f, 0.0f, 1.0f);
}

void ADSRComponent::resized()
{
    const auto y = 0.2f;
    const auto width = 0.15f;
    const auto height = 0.8f;

    // Left edges fall at 0.4, 0.55, 0.7 and 0.85, so the last knob ends at the right edge.
    auto x = 0.4f;
    attackSlider.setBoundsRelative (x, y, width, height);
    x += width;
    decaySlider.setBoundsRelative (x, y, width, height);
    x += width;
    sustainSlider.setBoundsRelative (x, y, width, height);
    x += width;
    releaseSlider.setBoundsRelative (x, y, width, height);
}
