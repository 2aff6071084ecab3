#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// A drawing kept as an image in the device pixels of the context it is shown
// in. It is rendered with that context's own transform, whole-pixel offset
// included, so the renderer computes every edge and gradient step exactly as
// it would drawing straight into the window, and showing it again is a plain
// copy of pixels: the result is the same, byte for byte, as drawing it anew.
class DevicePixelImage
{
public:
    // The transform from g's coordinates to its device pixels, when g is the
    // software renderer and the transform is a plain scale with a whole-pixel
    // offset that maps the area onto whole pixels. Otherwise nothing: the
    // picture could then only be put back by resampling it, and must be drawn
    // directly.
    static std::optional<juce::AffineTransform> alignedTransformOf (juce::Graphics& g, juce::Rectangle<int> area);

    // Renders draw (g) into a new image: g is set up as the context described
    // by deviceTransform, limited to area (in its own coordinates).
    // Transparent images hold only what draw paints.
    template <typename Draw>
    void render (const juce::AffineTransform& deviceTransform, juce::Rectangle<int> area, Draw&& draw)
    {
        transform = deviceTransform;
        deviceArea = deviceAreaOf (area, deviceTransform);

        // The image's pixel grid is the device's own, origin included.
        image = juce::Image (juce::Image::ARGB, deviceArea.getRight(), deviceArea.getBottom(), true);
        juce::Graphics g (image);
        g.addTransform (deviceTransform);
        g.reduceClipRegion (area);
        draw (g);
        visible = image.getClippedImage (deviceArea);
        visibleArea = deviceArea;
    }

    // Shows only the part of the image inside area (in the drawing's
    // coordinates), so that a mostly empty layer costs only where it draws.
    void limitTo (juce::Rectangle<float> area);

    // Whether the image was rendered for this device transform.
    bool isValidFor (const juce::AffineTransform& deviceTransform) const;
    void invalidate() { image = visible = {}; }

    // Draws the image into g, whose device transform must be the one it was
    // rendered for.
    void draw (juce::Graphics& g) const;

    // The whole-pixel area that area covers under deviceTransform.
    static juce::Rectangle<int> deviceAreaOf (juce::Rectangle<int> area, const juce::AffineTransform& deviceTransform);

private:
    juce::Image image, visible;
    juce::Rectangle<int> deviceArea, visibleArea;
    juce::AffineTransform transform;
};
