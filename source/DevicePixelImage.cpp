#include "DevicePixelImage.h"

#include "SoftwareRendererAccess.h"

#include <cmath>
#include <cstring>

namespace
{
using SoftwareRendererAccess::RectangleListRegion;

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
    const auto* state = SoftwareRendererAccess::stateOf (g);

    if (state == nullptr)
        return {};

    const auto t = state->transform.getTransform();

    if (t.mat01 != 0.0f || t.mat10 != 0.0f || t.mat00 <= 0.0f || t.mat00 != t.mat11)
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

bool DevicePixelImage::copyInto (juce::Graphics& g) const
{
    auto* state = SoftwareRendererAccess::stateOf (g);

    if (state == nullptr || state->clip == nullptr || ! state->image.isValid() || state->transparencyLayerAlpha != 1.0f)
        return false;

    const auto* clip = dynamic_cast<const RectangleListRegion*> (state->clip.get());
    auto target = state->image;
    const auto now = state->transform.getTransform();

    // Where the image's pixels lie in the target: its device area, moved by
    // the whole pixels that now differs from the transform it was rendered in.
    const auto shift = juce::Point<float> (now.mat02 - transform.mat02, now.mat12 - transform.mat12).roundToInt();
    const auto placed = visibleArea + shift;

    // Blending an opaque pixel over another gives exactly that pixel, which
    // is what the copy writes; other formats are left to the renderer.
    const auto sameFormat = target.getFormat() == visible.getFormat();
    const auto intoRGB = target.getFormat() == juce::Image::RGB && visible.getFormat() == juce::Image::ARGB;

    if (clip == nullptr || ! (sameFormat || intoRGB))
        return false;

    auto source = visible;
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);

    for (const auto& r : clip->clip)
    {
        const auto area = r.getIntersection (placed).getIntersection (target.getBounds());

        if (area.isEmpty())
            continue;

        juce::Image::BitmapData to (target, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
        const auto fromX = area.getX() - placed.getX();
        const auto fromY = area.getY() - placed.getY();

        for (int y = 0; y < area.getHeight(); ++y)
        {
            const auto* src = from.getPixelPointer (fromX, fromY + y);
            auto* dest = to.getLinePointer (y);

            if (sameFormat)
            {
                std::memcpy (dest, src, (size_t) (area.getWidth() * from.pixelStride));
                continue;
            }

            for (int x = 0; x < area.getWidth(); ++x)
                reinterpret_cast<juce::PixelRGB*> (dest + x * to.pixelStride)->set (*reinterpret_cast<const juce::PixelARGB*> (src + x * from.pixelStride));
        }
    }

    return true;
}

void DevicePixelImage::draw (juce::Graphics& g) const
{
    if (! visible.isValid())
        return;

    if (isOpaque && copyInto (g))
        return;

    // Back to the device pixels it was rendered in: the renderer sees a
    // whole-pixel translation and copies the pixels as they are.
    g.setOpacity (1.0f);
    g.drawImageTransformed (visible,
                            juce::AffineTransform::translation ((float) visibleArea.getX(), (float) visibleArea.getY())
                                .followedBy (transform.inverted()));
}
