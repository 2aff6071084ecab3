#include "DevicePixelImage.h"

#include <cmath>

namespace
{
bool isWhole (float value)
{
    return std::isfinite (value) && value == std::floor (value);
}
} // namespace

std::optional<juce::AffineTransform> DevicePixelImage::wholeWindowTransform (juce::Graphics& g, const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->isTransformed())
            return {};

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! (scale > 0.0f) || ! std::isfinite (scale))
        return {};

    // The renderer composes the components' offsets and the scale this way.
    const auto offset = component.getTopLevelComponent()->getLocalPoint (&component, juce::Point<int>());
    return juce::AffineTransform::translation (offset).followedBy (juce::AffineTransform::scale (scale));
}

bool DevicePixelImage::mapsOntoWholePixels (juce::Rectangle<int> area, const juce::AffineTransform& t)
{
    const auto device = area.toFloat().transformedBy (t);

    if (! (isWhole (device.getX()) && isWhole (device.getY()) && isWhole (device.getRight()) && isWhole (device.getBottom())))
        return false;

    // The image starts at the device origin; far from it, the unused margin
    // would cost more memory than the picture is worth.
    const auto imagePixels = (double) device.getRight() * (double) device.getBottom();

    return device.getX() >= 0.0f && device.getY() >= 0.0f
           && imagePixels <= juce::jmax (4.0 * (double) device.getWidth() * (double) device.getHeight(), 512.0 * 512.0);
}

bool DevicePixelImage::canDrawInto (const juce::AffineTransform& deviceTransform) const
{
    return image.isValid() && transform == deviceTransform;
}

void DevicePixelImage::draw (juce::Graphics& g) const
{
    if (! image.isValid())
        return;

    // Back to the device pixels it was rendered in: the renderer sees a
    // whole-pixel translation and copies the pixels as they are.
    g.setOpacity (1.0f);
    g.drawImageTransformed (image.getClippedImage (deviceArea),
                            juce::AffineTransform::translation ((float) deviceArea.getX(), (float) deviceArea.getY())
                                .followedBy (transform.inverted()));
}
