/*
 * Feeds the base slider a remapped pointer: mouseDown sets both anchors to the press point, and
 * drag and release events pass through scaled() before the base handles them.
 */
#include "KnobSlider.h"

void KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    anchor = scaledAnchor = e.position;
    fine = e.mods.isShiftDown();
    juce::Slider::mouseDown (e);
}

void KnobSlider::mouseDrag (const juce::MouseEvent& e)
{
    juce::Slider::mouseDrag (scaled (e));
}

void KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (scaled (e));
}

juce::MouseEvent KnobSlider::scaled (const juce::MouseEvent& e)
{
    const auto ratio = [] (bool isFine) { return isFine ? fineRatio : 1.0f; };
    // With Shift held since a press at 100, a pointer at 50 gives 100 + (-50) * 0.1 = 95.
    const auto position = scaledAnchor + (e.position - anchor) * ratio (fine);

    // A change of mode starts a new stretch from where the knob stands now.
    if (e.mods.isShiftDown() != fine)
    {
        fine = e.mods.isShiftDown();
        anchor = e.position;
        scaledAnchor = position;
    }

    return e.withNewPosition (position);
}
