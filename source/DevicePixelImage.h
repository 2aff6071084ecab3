#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// A drawing kept as an image in device pixels. It is rendered with the
// transform of a whole-window paint, whole-pixel offset included, so that the
// renderer computes every edge and gradient step exactly as when drawing
// straight into that window; showing it again, in any paint whose transform
// differs from that one only by whole pixels (a repaint of part of the
// window), is a plain copy of pixels.
class DevicePixelImage
{
public:
    // The transform from g's coordinates to its device pixels, when g is the
    // software renderer and the transform is a plain positive scale. Anything
    // else could only take the image by resampling it: draw directly.
    static std::optional<juce::AffineTransform> deviceTransformOf (juce::Graphics& g);

    // The transform a paint of the whole window gives a component at offset
    // (in the top-level component) when g's transform is now: now itself,
    // unless the two differ by whole pixels.
    static juce::AffineTransform wholeWindowTransform (const juce::AffineTransform& now, juce::Point<int> offset);

    // Renders draw (g) into a new image: g is set up as the context described
    // by deviceTransform, limited to area (in its own coordinates). False, and
    // no image, when the area does not map onto whole device pixels.
    // Transparent images hold only what draw paints; an opaque one is one
    // whose drawing covers every pixel of area with opaque colour, so that
    // showing it may replace the pixels instead of blending over them.
    template <typename Draw>
    bool render (const juce::AffineTransform& deviceTransform, juce::Rectangle<int> area, Draw&& draw, bool opaque = false)
    {
        invalidate();
        isOpaque = opaque;

        if (! mapsOntoWholePixels (area, deviceTransform))
            return false;

        transform = deviceTransform;
        deviceArea = area.toFloat().transformedBy (deviceTransform).getSmallestIntegerContainer();

        // The image's pixel grid is the device's own, origin included.
        image = juce::Image (juce::Image::ARGB, deviceArea.getRight(), deviceArea.getBottom(), true);
        {
            juce::Graphics g (image);
            g.addTransform (deviceTransform);
            g.reduceClipRegion (area);
            draw (g);
        }

        visible = image.getClippedImage (deviceArea);
        visibleArea = deviceArea;
        return true;
    }

    // Shows only the part of the image inside area (in the drawing's
    // coordinates), so that a mostly empty layer costs only where it draws.
    void limitTo (juce::Rectangle<float> area);

    // Whether the image can be copied into a context with this transform.
    bool canDrawInto (const juce::AffineTransform& deviceTransform) const;
    void invalidate() { image = visible = {}; }

    // Copies the image into g, whose device transform must be one it can be
    // drawn into.
    void draw (juce::Graphics& g) const;

private:
    static bool mapsOntoWholePixels (juce::Rectangle<int> area, const juce::AffineTransform&);
    // Writes an opaque image's pixels straight into g's target, inside its clip.
    bool copyInto (juce::Graphics&) const;

    juce::Image image, visible;
    juce::Rectangle<int> deviceArea, visibleArea;
    juce::AffineTransform transform;
    bool isOpaque = false;
};
