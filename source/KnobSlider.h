#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An envelope knob: JUCE's slider, turned by dragging, with fine steps while
// Shift is held (a tenth of the normal travel per pixel). Pressing or
// letting go of Shift in the middle of a drag carries on from where the knob
// stands; it never jumps.
class KnobSlider : public juce::Slider
{
public:
    KnobSlider() = default;

    static constexpr float fineRatio = 0.1f;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    // The position the slider is shown: the pointer's own, with the moves
    // made while Shift was held scaled down.
    juce::MouseEvent scaled (const juce::MouseEvent&);

    juce::Point<float> anchor, scaledAnchor;
    bool fine = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};
