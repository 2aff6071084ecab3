#include "DevicePixelImage.h"

#include <cmath>

namespace
{
// JUCE's software renderer keeps its transform to itself; this reads it,
// through the access a derived class has to its state stack.
struct SoftwareRendererTransform : private juce::LowLevelGraphicsSoftwareRenderer
{
    static std::optional<juce::AffineTransform> of (juce::Graphics& g)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());

        if (renderer == nullptr)
            return {};

        const auto& stack = renderer->*(&SoftwareRendererTransform::stack);
        return stack->transform.getTransform();
    }
};

bool isWhole (float value)
{
    return std::isfinite (value) && value == std::floor (value);
}

bool differByWholePixels (const juce::AffineTransform& a, const juce::AffineTransform& b)
{
    return a.mat00 == b.mat00 && a.mat11 == b.mat11 && a.mat01 == b.mat01 && a.mat10 == b.mat10
           && isWhole (a.mat02 - b.mat02) && isWhole (a.mat12 - b.mat12);
}
} // namespace

std::optional<juce::AffineTransform> DevicePixelImage::deviceTransformOf (juce::Graphics& g)
{
    const auto t = SoftwareRendererTransform::of (g);

    if (! t.has_value() || t->mat01 != 0.0f || t->mat10 != 0.0f || t->mat00 <= 0.0f || t->mat00 != t->mat11)
        return {};

    return t;
}

juce::AffineTransform DevicePixelImage::wholeWindowTransform (const juce::AffineTransform& now, juce::Point<int> offset)
{
    // The renderer composes a scale and the components' offsets this way.
    const auto whole = juce::AffineTransform::translation (offset).followedBy (juce::AffineTransform::scale (now.mat00));
    return differByWholePixels (whole, now) ? whole : now;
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

void DevicePixelImage::limitTo (juce::Rectangle<float> area)
{
    visibleArea = area.transformedBy (transform).getSmallestIntegerContainer().expanded (1).getIntersection (deviceArea);
    visible = visibleArea.isEmpty() ? juce::Image() : image.getClippedImage (visibleArea);
}

bool DevicePixelImage::canDrawInto (const juce::AffineTransform& deviceTransform) const
{
    return image.isValid() && differByWholePixels (transform, deviceTransform);
}

void DevicePixelImage::draw (juce::Graphics& g) const
{
    if (! visible.isValid())
        return;

    // Back to the device pixels it was rendered in: the renderer sees a
    // whole-pixel translation and copies the pixels as they are.
    g.setOpacity (1.0f);
    g.drawImageTransformed (visible,
                            juce::AffineTransform::translation ((float) visibleArea.getX(), (float) visibleArea.getY())
                                .followedBy (transform.inverted()));
}
