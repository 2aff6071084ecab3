#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// What a drawing over pixels that are already there leaves behind, kept so
// that it can be put back by copying. A drawing's result at a pixel depends
// only on what the pixel held before and on the drawing in device pixels, so
// when a later paint has the same transform, the same pixels beneath and a
// clip that holds the whole area, the kept result is exactly what drawing
// again would give. Any other paint draws, and keeps the new result when it
// can.
//
// For drawings that cost much more than comparing and copying their area,
// such as the logo's many anti-aliased shapes.
class OverlayCache
{
public:
    // Draws draw (g), which paints only inside area (in g's coordinates), or
    // copies the kept result of the same drawing over the same pixels.
    template <typename Draw>
    void drawOver (juce::Graphics& g, juce::Rectangle<int> area, Draw&& draw)
    {
        const auto target = targetOf (g, area);

        if (target.has_value() && copyKept (*target))
            return;

        if (target.has_value())
            keepBeneath (*target);

        draw (g);

        if (target.has_value())
            keepResult (*target);
    }

    void invalidate() { beneath = result = {}; }

private:
    struct Target
    {
        juce::Image image;
        juce::Rectangle<int> deviceArea;
        juce::AffineTransform transform;
    };

    // Where area lies in g's target image, when g is the software renderer and
    // its clip holds all of area.
    static std::optional<Target> targetOf (juce::Graphics&, juce::Rectangle<int> area);

    bool copyKept (const Target&);
    void keepBeneath (const Target&);
    void keepResult (const Target&);

    juce::Image beneath, result; // the area's pixels before and after the drawing
    juce::AffineTransform keptTransform;
};
