/*
 * Finds the image a software renderer is painting into and compares or copies rows of its raw
 * bytes, so that a repeated drawing can be replaced by a copy. A paint first resolves its target;
 * copyKept then restores the kept pixels or reports a miss, after which the area is saved before
 * the drawing and again after it. The two images and the transform are one entry, valid only
 * together, and a miss with a usable target replaces it.
 */
#include "OverlayCache.h"

#include <cstring>

namespace
{
// JUCE's software renderer keeps its state to itself; this reads it, through
// the access a derived class has to its state stack.
struct SoftwareRendererState : private juce::LowLevelGraphicsSoftwareRenderer
{
    static juce::RenderingHelpers::SoftwareRendererSavedState* of (juce::Graphics& g)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
        // The member pointer is formed through the derived class, which may name the protected
        // stack, but it applies to a plain renderer object. Any other kind of renderer gives null.
        return renderer != nullptr ? (renderer->*(&SoftwareRendererState::stack)).operator->() : nullptr;
    }
};

using RectangleListRegion = juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;

bool sameTransform (const juce::AffineTransform& a, const juce::AffineTransform& b)
{
    // Exact on purpose: a tiny difference costs one redraw, while a tolerance could restore pixels
    // drawn at another position.
    return a.mat00 == b.mat00 && a.mat01 == b.mat01 && a.mat02 == b.mat02
           && a.mat10 == b.mat10 && a.mat11 == b.mat11 && a.mat12 == b.mat12;
}

// Whether the kept image holds the same bytes as image does in area.
bool samePixels (juce::Image kept, juce::Image image, juce::Rectangle<int> area)
{
    // Equal format and size let one row length serve both images below. An area at (10, 20) of 100
    // by 30 needs kept bounds of (0, 0, 100, 30).
    if (kept.getFormat() != image.getFormat() || kept.getBounds() != area.withZeroOrigin())
        return false;

    const juce::Image::BitmapData a (kept, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                     juce::Image::BitmapData::readOnly);
    const auto rowBytes = (size_t) (a.width * a.pixelStride);

    for (int y = 0; y < a.height; ++y)
        if (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), rowBytes) != 0)
            return false;

    return true;
}

void copyPixels (const juce::Image::BitmapData& from, juce::Image::BitmapData& to)
{
    const auto rowBytes = (size_t) (from.width * from.pixelStride);

    for (int y = 0; y < from.height; ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
}

// A copy of the image's bytes in area, in the image's own format.
juce::Image copyOf (juce::Image image, juce::Rectangle<int> area)
{
    // Left uncleared, since the copy overwrites every pixel. Assigning the image instead would
    // share its pixels, which the drawing then changes.
    juce::Image copy (image.getFormat(), area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
    const juce::Image::BitmapData from (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (copy, juce::Image::BitmapData::writeOnly);
    copyPixels (from, to);
    return copy;
}
} // namespace

std::optional<OverlayCache::Target> OverlayCache::targetOf (juce::Graphics& g, juce::Rectangle<int> area)
{
    auto* state = SoftwareRendererState::of (g);

    if (state == nullptr || state->clip == nullptr || ! state->image.isValid())
        return {};

    const auto transform = state->transform.getTransform();
    // Rounds outwards to whole pixels: at scale 1.5, an area from 1 to 4 covers 1.5 to 6 and
    // becomes pixels 1 to 6.
    const auto deviceArea = area.toFloat().transformedBy (transform).getSmallestIntegerContainer();
    const auto* clip = dynamic_cast<const RectangleListRegion*> (state->clip.get());

    // Only where every pixel of the area is painted are its pixels, before and
    // after, those of this drawing.
    if (deviceArea.isEmpty() || clip == nullptr || ! clip->clip.containsRectangle (deviceArea)
        || ! state->image.getBounds().contains (deviceArea))
        return {};

    // The image shares its pixels with the renderer, so the same target shows the finished drawing
    // later.
    return Target { state->image, deviceArea, transform };
}

bool OverlayCache::copyKept (const Target& target)
{
    if (! result.isValid() || ! sameTransform (keptTransform, target.transform)
        || ! samePixels (beneath, target.image, target.deviceArea))
        return false;

    // These are second handles to the same pixels, so writing through image reaches the renderer's
    // own.
    auto kept = result;
    auto image = target.image;
    const juce::Image::BitmapData from (kept, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (image, target.deviceArea.getX(), target.deviceArea.getY(),
                                target.deviceArea.getWidth(), target.deviceArea.getHeight(), juce::Image::BitmapData::writeOnly);
    copyPixels (from, to);
    return true;
}

void OverlayCache::keepBeneath (const Target& target)
{
    // Dropping the old result first makes copyKept miss until keepResult completes the new pair.
    invalidate();
    beneath = copyOf (target.image, target.deviceArea);
    keptTransform = target.transform;
}

void OverlayCache::keepResult (const Target& target)
{
    result = copyOf (target.image, target.deviceArea);
}
