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

bool isSteep (juce::Point<float> from, juce::Point<float> to)
{
    return std::abs (to.y - from.y) > to.x - from.x;
}

// How far a segment's stroke reaches left and right of its ends: a steep
// segment's half run across a row, at most that of a 45-degree one.
float reachOf (float halfWidth) { return halfWidth * 1.5f; }
} // namespace

void ThinTraceRenderer::stroke (juce::Image& image, juce::Rectangle<int> clip, const std::vector<juce::Point<float>>& points,
                                float width, juce::Colour colour)
{
    area = clip.getIntersection (image.getBounds());

    if (points.size() < 2 || area.isEmpty() || ! (width > 0.0f) || ! std::isfinite (width))
        return;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    if (pixels.pixelFormat != juce::Image::ARGB && pixels.pixelFormat != juce::Image::RGB)
        return;

    auto argbPixel = colour.withAlpha (1.0f).getPixelARGB();
    juce::PixelRGB rgbPixel;
    rgbPixel.set (argbPixel);
    std::memcpy (argb, &argbPixel, 4);
    std::memcpy (rgb, &rgbPixel, 3);

    halfWidth = 0.5f * width;
    const auto reach = reachOf (halfWidth);

    // Enough columns of cover for the widest segment and its reach.
    float widest = 0.0f;

    for (size_t i = 1; i < points.size(); ++i)
        widest = std::max (widest, points[i].x - points[i - 1].x);

    const auto needed = (size_t) std::min (std::ceil (widest + 2.0f * reach) + 2.0f, (float) area.getWidth() + 2.0f);
    size_t numColumns = 1;

    while (numColumns < needed)
        numColumns *= 2;

    coverStore.assign (numColumns * (size_t) area.getHeight(), 0.0f);
    columns.assign (numColumns, {});

    for (size_t c = 0; c < numColumns; ++c)
        columns[c] = { coverStore.data() + c * (size_t) area.getHeight() - area.getY(), area.getBottom(), area.getY() };

    // Columns left of nextToFlush are blended; those from it on hold cover.
    auto nextToFlush = area.getX();

    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const auto from = points[i], to = points[i + 1];

        if (! (std::isfinite (from.x) && std::isfinite (from.y) && std::isfinite (to.x) && std::isfinite (to.y)) || to.x < from.x)
            continue;

        // No later segment reaches left of this one's reach.
        const auto left = (int) std::max (std::floor (from.x - reach), (float) area.getX() - 1.0f);

        for (; nextToFlush < std::min (left, area.getRight()); ++nextToFlush)
            flush (pixels, nextToFlush);

        firstOpen = nextToFlush;

        if (from.x - reach >= (float) area.getRight())
            break;

        if (to.x + reach <= (float) area.getX())
            continue;

        if (isSteep (from, to))
            addSteep (from, to);
        else
            addShallow (from, to);
    }

    for (; nextToFlush < area.getRight(); ++nextToFlush)
        flush (pixels, nextToFlush);
}

void ThinTraceRenderer::addSteep (juce::Point<float> from, juce::Point<float> to)
{
    // Row by row, the stroke is a run across the row centred on the segment,
    // whose overlap with each column is that pixel's cover.
    const auto dx = to.x - from.x, dy = to.y - from.y;
    const auto halfRun = halfWidth * std::sqrt (dx * dx + dy * dy) / std::abs (dy);
    const auto xPerY = dx / dy;
    const auto top = std::min (from.y, to.y), bottom = std::max (from.y, to.y);
    const auto firstY = std::max ((int) std::floor (top), area.getY());
    const auto endY = std::min ((int) std::ceil (bottom), area.getBottom());

    if (firstY >= endY)
        return;

    const auto firstX = std::max ((int) std::floor (std::min (from.x, to.x) - halfRun), firstOpen);
    const auto endX = std::min ((int) std::ceil (std::max (from.x, to.x) + halfRun), area.getRight());

    // Each row's sum is the same whatever the clip, so that a repaint of part
    // of the trace leaves the pixels a whole paint does.
    const auto centreAtZero = from.x + (0.5f - from.y) * xPerY;

    // Neighbouring steep segments overlap near the point they share: the
    // larger cover of the two is the union's.
    const auto coverRow = [&] (int y, float share, float runLeft) {
        const auto runRight = runLeft + 2.0f * halfRun;
        const auto lastX = std::min ((int) std::floor (runRight), endX - 1);

        for (auto x = std::max ((int) std::floor (runLeft), firstX); x <= lastX; ++x)
        {
            auto& column = columnAt (x);
            column.touch (y, y + 1);
            column.cover[y] = std::max (column.cover[y], share * (std::min (runRight, (float) (x + 1)) - std::max (runLeft, (float) x)));
        }
    };

    // The rows the segment crosses whole; the one or two it ends in.
    const auto firstWhole = std::max ((int) std::ceil (top), firstY);
    const auto endWhole = std::max (std::min ((int) std::floor (bottom), endY), firstWhole);

    const auto coverPart = [&] (int y) {
        const auto y1 = std::max (top, (float) y), y2 = std::min (bottom, (float) (y + 1));

        if (y2 > y1)
            coverRow (y, y2 - y1, from.x + (0.5f * (y1 + y2) - from.y) * xPerY - halfRun);
    };

    if (firstY < firstWhole)
        coverPart (firstY);

    if (endWhole < endY && endWhole >= firstWhole)
        coverPart (endWhole);

    // A run no wider than a pixel, in columns all open, covers the column it
    // starts in and perhaps the next: all a trace at the display's own scale
    // needs. The column changes at most every few rows, so the rows go in
    // stretches of one column, each a plain loop.
    const auto narrow = 2.0f * halfRun <= 1.0f && (float) firstX <= std::min (from.x, to.x) - halfRun
                        && std::max (from.x, to.x) + halfRun + 1.0f <= (float) area.getRight();

    const auto leftAtZero = centreAtZero - halfRun;

    if (! narrow)
    {
        for (int y = firstWhole; y < endWhole; ++y)
            coverRow (y, 1.0f, leftAtZero + (float) y * xPerY);

        return;
    }

    for (int y = firstWhole; y < endWhole;)
    {
        // Each row in the column its own sum puts it in (not negative: the
        // run lies inside the image), the same for any clip.
        const auto columnOf = [&] (int row) { return (int) (leftAtZero + (float) row * xPerY); };
        const auto x = columnOf (y);
        auto end = y + 1;

        while (end < endWhole && columnOf (end) == x)
            ++end;

        auto& firstColumn = columnAt (x);
        auto& secondColumn = columnAt (x + 1);
        firstColumn.touch (y, end);
        secondColumn.touch (y, end);
        auto* first = firstColumn.cover;
        auto* second = secondColumn.cover;
        const auto edge = (float) (x + 1);

        for (; y < end; ++y)
        {
            const auto runLeft = leftAtZero + (float) y * xPerY;
            const auto runRight = runLeft + 2.0f * halfRun;
            first[y] = std::max (first[y], std::min (runRight, edge) - runLeft);
            second[y] = std::max (second[y], std::max (runRight - edge, 0.0f));
        }
    }
}

void ThinTraceRenderer::addShallow (juce::Point<float> from, juce::Point<float> to)
{
    // Column by column, the stroke is a band of fixed thickness about the
    // segment; each row's cover is the band's mean overlap with it.
    const auto dx = to.x - from.x, dy = to.y - from.y;
    const auto slope = dy / dx;
    const auto halfBand = halfWidth * std::sqrt (dx * dx + dy * dy) / dx;
    const auto firstX = std::max ((int) std::floor (from.x), firstOpen);
    const auto endX = std::min ((int) std::ceil (to.x), area.getRight());

    for (int x = firstX; x < endX; ++x)
    {
        const auto x1 = std::max (from.x, (float) x), x2 = std::min (to.x, (float) (x + 1));

        if (x2 <= x1)
            continue;

        const auto ya = from.y + (x1 - from.x) * slope, yb = from.y + (x2 - from.x) * slope;
        const auto firstY = std::max ((int) std::floor (std::min (ya, yb) - halfBand), area.getY());
        const auto endY = std::min ((int) std::ceil (std::max (ya, yb) + halfBand), area.getBottom());

        if (firstY >= endY)
            continue;

        auto& column = columnAt (x);
        column.touch (firstY, endY);

        for (int y = firstY; y < endY; ++y)
        {
            const auto row = (float) y;

            // Shallow pieces of one column lie side by side: their covers add.
            column.cover[y] += (x2 - x1) * (meanCover (ya + halfBand - row, yb + halfBand - row)
                                            - meanCover (ya - halfBand - row, yb - halfBand - row));
        }
    }
}

void ThinTraceRenderer::flush (const juce::Image::BitmapData& pixels, int x)
{
    auto& column = columnAt (x);

    if (column.firstRow < column.endRow)
    {
        if (pixels.pixelFormat == juce::Image::ARGB)
            blend<4> (pixels, x, column, argb);
        else
            blend<3> (pixels, x, column, rgb);
    }

    column.firstRow = area.getBottom();
    column.endRow = area.getY();
}

template <size_t channels>
void ThinTraceRenderer::blend (const juce::Image::BitmapData& pixels, int x, Column& column, const juce::uint8* source)
{
    // Locals, not members: the pixel stores below could otherwise alias them.
    int colour[channels];

    for (size_t i = 0; i < channels; ++i)
        colour[i] = source[i];
    auto* cover = column.cover;
    auto* line = pixels.getPixelPointer (x, column.firstRow);
    const auto stride = pixels.lineStride;

    for (int y = column.firstRow; y < column.endRow; ++y, line += stride)
    {
        const auto weight = (int) (std::min (cover[y], 1.0f) * 256.0f + 0.5f);
        cover[y] = 0.0f;

        if (weight == 0)
            continue;

        // An opaque colour over a pixel, weighted by its cover out of 256:
        // for premultiplied ARGB as for RGB, each byte moves towards the colour's.
        for (size_t i = 0; i < channels; ++i)
            line[i] = (juce::uint8) (line[i] + (((colour[i] - line[i]) * weight) >> 8));
    }
}
