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
    // The transform a paint of the whole window gives component: its offset
    // in its top-level component, then the display's scale as g reports it.
    // Nothing when the component or a parent is transformed: such a picture
    // could only be shown by resampling it.
    static std::optional<juce::AffineTransform> wholeWindowTransform (juce::Graphics& g, const juce::Component& component);

    // Renders draw (g) into a new image: g is set up as the context described
    // by deviceTransform, limited to area (in its own coordinates). False, and
    // no image, when the area does not map onto whole device pixels. An RGB
    // image is for a drawing that covers all of area with opaque colour.
    template <typename Draw>
    bool render (const juce::AffineTransform& deviceTransform, juce::Rectangle<int> area, Draw&& draw,
                 juce::Image::PixelFormat format = juce::Image::ARGB)
    {
        invalidate();

        if (! mapsOntoWholePixels (area, deviceTransform))
            return false;

        transform = deviceTransform;
        deviceArea = area.toFloat().transformedBy (deviceTransform).getSmallestIntegerContainer();

        // The image's pixel grid is the device's own, origin included.
        image = juce::Image (format, deviceArea.getRight(), deviceArea.getBottom(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.addTransform (deviceTransform);
            g.reduceClipRegion (area);
            draw (g);
        }

        return true;
    }

    // Whether the image was rendered for a context with this transform.
    bool canDrawInto (const juce::AffineTransform& deviceTransform) const;
    void invalidate() { image = {}; }

    // Copies the image into g, whose device transform must be one it can be
    // drawn into.
    void draw (juce::Graphics& g) const;

    // The whole image, from the device origin, and the part the drawing covers.
    const juce::Image& getImage() const { return image; }
    juce::Rectangle<int> getDeviceArea() const { return deviceArea; }

private:
    static bool mapsOntoWholePixels (juce::Rectangle<int> area, const juce::AffineTransform&);

    juce::Image image;
    juce::Rectangle<int> deviceArea;
    juce::AffineTransform transform;
};
