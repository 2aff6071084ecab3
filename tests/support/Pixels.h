#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

// Rendering helpers for the look tests: components and drawing calls are
// painted into software images whose pixels are then read back.
namespace vexlo::looktest
{
// The component's own painting and its children's, over a background.
inline juce::Image render (juce::Component& component, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

// Whatever draw paints into a width x height image over a background.
inline juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw,
                           juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    draw (g);
    return image;
}

inline juce::String hex (juce::Colour c) { return "0x" + c.toDisplayString (true); }

// Every channel (alpha included) within tolerance of the expected colour.
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const int diffs[] = { std::abs (actual.getAlpha() - expected.getAlpha()),
                          std::abs (actual.getRed() - expected.getRed()),
                          std::abs (actual.getGreen() - expected.getGreen()),
                          std::abs (actual.getBlue() - expected.getBlue()) };

    for (auto d : diffs)
        if (d > tolerance)
            return ::testing::AssertionFailure() << hex (actual) << " is not " << hex (expected)
                                                 << " (tolerance " << tolerance << ")";

    return ::testing::AssertionSuccess() << hex (actual);
}

// Red, green and blue within tolerance, whatever the alpha (pixels read back
// from an image are unpremultiplied, so a partly covered pixel of a shape
// drawn on a transparent image still shows the shape's colour).
inline ::testing::AssertionResult hueOf (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return colourNear (actual.withAlpha ((juce::uint8) 255), expected.withAlpha ((juce::uint8) 255), tolerance);
}

inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected,
                                             int tolerance = 3)
{
    auto result = colourNear (image.getPixelAt (x, y), expected, tolerance);
    if (! result)
        result << " at (" << x << ", " << y << ")";
    return result;
}

inline ::testing::AssertionResult transparentAt (const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt (x, y);
    if (c.getAlpha() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << hex (c) << " painted at (" << x << ", " << y << ")";
}

// A line two pixels thick in the colour, with nothing on either side of it:
// columns at and at + 1 from row from to row to when vertical, otherwise
// rows at and at + 1 from column from to column to.
inline void expectTwoPixelLine (const juce::Image& image, bool vertical, int at, int from, int to, juce::Colour colour,
                                int tolerance = 3)
{
    const auto pixel = [vertical] (int across, int along) {
        return vertical ? juce::Point<int> (across, along) : juce::Point<int> (along, across);
    };

    for (int along = from; along <= to; ++along)
    {
        for (int across : { at, at + 1 })
        {
            const auto p = pixel (across, along);
            EXPECT_TRUE (pixelNear (image, p.x, p.y, colour, tolerance));
        }

        for (int across : { at - 1, at + 2 })
        {
            const auto p = pixel (across, along);
            EXPECT_TRUE (transparentAt (image, p.x, p.y));
        }
    }
}

// The most opaque pixel of the 3 x 3 block around a point.
inline juce::Colour strongestNear (const juce::Image& image, float x, float y)
{
    juce::Colour best = juce::Colours::transparentBlack;
    const auto px = (int) std::floor (x), py = (int) std::floor (y);

    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.getBounds().contains (px + dx, py + dy))
            {
                const auto c = image.getPixelAt (px + dx, py + dy);
                if (c.getAlpha() > best.getAlpha())
                    best = c;
            }

    return best;
}

inline bool nothingPainted (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Smallest rectangle holding every pixel that passes the test; empty if none.
inline juce::Rectangle<int> boundsWhere (const juce::Image& image, const std::function<bool (juce::Colour)>& test)
{
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}
} // namespace vexlo::looktest
