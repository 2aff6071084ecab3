#include "ThinTraceRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
float clamp01 (float v) { return std::min (std::max (v, 0.0f), 1.0f); }

// The integral of clamp01 from 0 to v.
float rampIntegral (float v)
{
    if (v <= 0.0f)
        return 0.0f;

    return v >= 1.0f ? v - 0.5f : 0.5f * v * v;
}

// The mean of clamp01 (v) while v moves linearly from a to b.
float meanCover (float a, float b)
{
    const auto d = b - a;
    return std::abs (d) < 1.0e-4f ? clamp01 (0.5f * (a + b)) : (rampIntegral (b) - rampIntegral (a)) / d;
}
} // namespace

void ThinTraceRenderer::stroke (juce::Image& image, juce::Rectangle<int> clip, const std::vector<juce::Point<float>>& points,
                                float width, juce::Colour colour)
{
    area = clip.getIntersection (image.getBounds());

    if (points.size() < 2 || area.isEmpty() || ! (width > 0.0f))
        return;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    halfWidth = 0.5f * width;
    cover.assign ((size_t) area.getHeight(), 0.0f);

    // How far a segment's stroke reaches beyond its ends in x: a steep
    // segment's half-width across it, at most that of a 45-degree one.
    const auto reach = halfWidth * 1.5f;
    const auto left = std::max (area.getX(), (int) std::floor (points.front().x - reach));
    const auto right = std::min (area.getRight(), (int) std::ceil (points.back().x + reach));
    size_t first = 0;

    // The colour's bytes in each format's order (ARGB's alpha is full).
    juce::uint8 argb[4], rgb[3];
    auto argbPixel = colour.getPixelARGB();
    juce::PixelRGB rgbPixel;
    rgbPixel.set (argbPixel);
    std::memcpy (argb, &argbPixel, 4);
    std::memcpy (rgb, &rgbPixel, 3);

    for (int column = left; column < right; ++column)
    {
        while (first + 1 < points.size() && points[first + 1].x + reach <= (float) column)
            ++first;

        firstRow = area.getHeight();
        endRow = 0;

        for (auto i = first; i + 1 < points.size() && points[i].x - reach < (float) (column + 1); ++i)
            addSegment (points[i], points[i + 1], column);

        if (firstRow >= endRow)
            continue;

        if (pixels.pixelFormat == juce::Image::ARGB)
            blendColumn<4> (pixels, column, argb);
        else if (pixels.pixelFormat == juce::Image::RGB)
            blendColumn<3> (pixels, column, rgb);
        else
            std::fill (cover.begin() + firstRow, cover.begin() + endRow, 0.0f);
    }
}

void ThinTraceRenderer::addSegment (juce::Point<float> from, juce::Point<float> to, int column)
{
    const auto dx = to.x - from.x;
    const auto dy = to.y - from.y;
    const auto length = std::hypot (dx, dy);
    const auto x = (float) column;

    if (! (length > 0.0f) || ! std::isfinite (length))
        return;

    const auto touch = [this] (int row) {
        firstRow = std::min (firstRow, row);
        endRow = std::max (endRow, row + 1);
    };

    if (std::abs (dy) > dx)
    {
        // Steep: row by row, the stroke is a run across the row, centred on
        // the segment, whose overlap with the column is the cover.
        const auto halfRun = halfWidth * length / std::abs (dy);
        const auto xPerY = dx / dy;
        auto top = std::min (from.y, to.y);
        auto bottom = std::max (from.y, to.y);

        // Only the rows where the run reaches into this column.
        if (dx > 0.0f)
        {
            const auto yAt = [&] (float atX) { return from.y + (atX - from.x) / xPerY; };
            const auto y1 = yAt (x - halfRun), y2 = yAt (x + 1.0f + halfRun);
            top = std::max (top, std::min (y1, y2));
            bottom = std::min (bottom, std::max (y1, y2));
        }
        else if (from.x + halfRun <= x || from.x - halfRun >= x + 1.0f)
        {
            return;
        }

        const auto firstY = std::max ((int) std::floor (top), area.getY());
        const auto endY = std::min ((int) std::ceil (bottom), area.getBottom());

        if (firstY >= endY)
            return;

        touch (firstY - area.getY());
        touch (endY - 1 - area.getY());
        auto* rows = cover.data() - area.getY();

        // Neighbouring steep segments overlap near the point they share:
        // the larger cover of the two is the union's.
        const auto coverRow = [&] (int y, float y1, float y2) {
            const auto centre = from.x + (0.5f * (y1 + y2) - from.y) * xPerY - x;
            const auto c = (y2 - y1) * (clamp01 (centre + halfRun) - clamp01 (centre - halfRun));
            rows[y] = std::max (rows[y], c);
        };

        // The rows the segment crosses whole, then the two it may end in.
        const auto firstWhole = std::max ((int) std::ceil (top), firstY);
        const auto endWhole = std::min ((int) std::floor (bottom), endY);
        // The same sum for a row whatever the clip, so that a repaint of part
        // of the trace leaves the pixels a whole paint does.
        const auto centreAtZero = from.x + (0.5f - from.y) * xPerY - x;

        for (int y = firstWhole; y < endWhole; ++y)
        {
            const auto centre = centreAtZero + (float) y * xPerY;
            rows[y] = std::max (rows[y], clamp01 (centre + halfRun) - clamp01 (centre - halfRun));
        }

        if (firstY < firstWhole)
            coverRow (firstY, top, std::min (bottom, (float) firstWhole));

        if (endWhole < endY && endWhole >= firstWhole)
            coverRow (endWhole, (float) endWhole, bottom);

        return;
    }

    // Shallow: across the column, the stroke is a band of fixed thickness
    // about the segment; each row's cover is the band's mean overlap with it.
    const auto x1 = std::max (from.x, x), x2 = std::min (to.x, x + 1.0f);

    if (x2 <= x1)
        return;

    const auto slope = dy / dx;
    const auto halfBand = halfWidth * length / dx;
    const auto ya = from.y + (x1 - from.x) * slope, yb = from.y + (x2 - from.x) * slope;
    const auto firstY = std::max ((int) std::floor (std::min (ya, yb) - halfBand), area.getY());
    const auto endY = std::min ((int) std::ceil (std::max (ya, yb) + halfBand), area.getBottom());

    for (int y = firstY; y < endY; ++y)
    {
        const auto row = (float) y;
        const auto c = (x2 - x1) * (meanCover (ya + halfBand - row, yb + halfBand - row) - meanCover (ya - halfBand - row, yb - halfBand - row));

        // Shallow pieces of one column lie side by side: their covers add.
        cover[(size_t) (y - area.getY())] += c;
        touch (y - area.getY());
    }
}

template <int channels>
void ThinTraceRenderer::blendColumn (const juce::Image::BitmapData& pixels, int column, const juce::uint8* source)
{
    auto* line = pixels.getPixelPointer (column, area.getY() + firstRow);

    for (int row = firstRow; row < endRow; ++row, line += pixels.lineStride)
    {
        auto& c = cover[(size_t) row];
        const auto weight = (juce::uint32) (std::min (c, 1.0f) * 256.0f + 0.5f);
        c = 0.0f;

        // An opaque colour over a pixel, weighted by its cover out of 256:
        // for premultiplied ARGB as for RGB, each byte moves towards the colour's.
        for (int i = 0; i < channels; ++i)
            line[i] = (juce::uint8) ((source[i] * weight + line[i] * (256u - weight)) >> 8);
    }
}
