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
} // namespace

std::optional<juce::AffineTransform> DevicePixelImage::alignedTransformOf (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto t = SoftwareRendererTransform::of (g);

    if (! t.has_value() || t->mat01 != 0.0f || t->mat10 != 0.0f || t->mat00 <= 0.0f || t->mat00 != t->mat11)
        return {};

    const auto device = area.toFloat().transformedBy (*t);

    if (! (isWhole (device.getX()) && isWhole (device.getY()) && isWhole (device.getRight()) && isWhole (device.getBottom())))
        return {};

    // The image starts at the device origin; a window far from it would make
    // the unused margin cost more than the picture.
    if (device.getX() > device.getWidth() || device.getY() > device.getHeight())
        return {};

    return t;
}

juce::Rectangle<int> DevicePixelImage::deviceAreaOf (juce::Rectangle<int> area, const juce::AffineTransform& deviceTransform)
{
    return area.toFloat().transformedBy (deviceTransform).getSmallestIntegerContainer();
}

void DevicePixelImage::limitTo (juce::Rectangle<float> area)
{
    visibleArea = area.transformedBy (transform).getSmallestIntegerContainer().expanded (1).getIntersection (deviceArea);
    visible = visibleArea.isEmpty() ? juce::Image() : image.getClippedImage (visibleArea);
}

bool DevicePixelImage::isValidFor (const juce::AffineTransform& deviceTransform) const
{
    return image.isValid() && transform == deviceTransform;
}

void DevicePixelImage::draw (juce::Graphics& g) const
{
    if (! visible.isValid())
        return;

    // Back to device pixels: the renderer sees a whole-pixel translation and
    // copies the pixels as they are.
    g.setOpacity (1.0f);
    g.drawImageTransformed (visible,
                            juce::AffineTransform::translation ((float) visibleArea.getX(), (float) visibleArea.getY())
                                .followedBy (transform.inverted()));
}
