#include "ThinTraceRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define VEXLO_BLEND_FOUR_ROWS 1
#endif

namespace
{
bool isSteep (juce::Point<float> from, juce::Point<float> to)
{
    return std::abs (to.y - from.y) > to.x - from.x;
}

// How far a segment's stroke reaches left and right of its ends: a steep
// segment's half run across a row, at most that of a 45-degree one.
float reachOf (float halfWidth) { return halfWidth * 1.5f; }

// A pixel's weight out of 256 for its cover.
int weightOf (float cover) { return (int) (std::min (std::max (cover, 0.0f), 1.0f) * 256.0f + 0.5f); }

#if VEXLO_BLEND_FOUR_ROWS
// Blends a column's rows four at a time, a byte to a 16-bit lane, into the
// bytes the blend one row at a time leaves. Pixels go as 32-bit words; the
// bytes past a pixel's channels (an RGB pixel's neighbour's) are kept. Stops
// before a word would pass end; returns the rows done.
template <size_t channels>
int blendFourRowsAtATime (juce::uint8* line, int stride, float* cover, int rows, const juce::uint8* end, const juce::uint8* source)
{
    juce::uint32 colourWord = 0;
    std::memcpy (&colourWord, source, channels);
    const auto zero = _mm_setzero_si128();
    const auto colour = _mm_unpacklo_epi8 (_mm_set1_epi32 ((int) colourWord), zero);
    const auto lanes = channels == 4 ? _mm_set1_epi16 (-1) : _mm_set_epi16 (0, -1, -1, -1, 0, -1, -1, -1);
    const auto mix = [&] (__m128i pixels, __m128i weight) {
        weight = _mm_and_si128 (weight, lanes);
        return _mm_srli_epi16 (_mm_add_epi16 (_mm_mullo_epi16 (pixels, _mm_sub_epi16 (_mm_set1_epi16 (256), weight)),
                                              _mm_mullo_epi16 (colour, weight)), 8);
    };
    int done = 0;

    for (; done + 4 <= rows && line + 3 * stride + 4 <= end; done += 4, line += 4 * stride, cover += 4)
    {
        const auto clamped = _mm_max_ps (_mm_min_ps (_mm_loadu_ps (cover), _mm_set1_ps (1.0f)), _mm_setzero_ps());
        const auto weights = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (clamped, _mm_set1_ps (256.0f)), _mm_set1_ps (0.5f)));
        const auto pairs = _mm_unpacklo_epi16 (_mm_packs_epi32 (weights, weights), _mm_packs_epi32 (weights, weights)); // w0 w0 w1 w1 ...
        _mm_storeu_ps (cover, _mm_setzero_ps());
        juce::uint32 words[4];

        for (int k = 0; k < 4; ++k)
            std::memcpy (words + k, line + k * stride, 4);

        const auto bytes = _mm_set_epi32 ((int) words[3], (int) words[2], (int) words[1], (int) words[0]);
        _mm_storeu_si128 ((__m128i*) words, _mm_packus_epi16 (mix (_mm_unpacklo_epi8 (bytes, zero), _mm_unpacklo_epi32 (pairs, pairs)),
                                                              mix (_mm_unpackhi_epi8 (bytes, zero), _mm_unpackhi_epi32 (pairs, pairs))));

        for (int k = 0; k < 4; ++k)
            std::memcpy (line + k * stride, words + k, 4);
    }

    return done;
}
#endif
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

    // The colour's bytes in the image's own order.
    const auto argbPixel = colour.withAlpha (1.0f).getPixelARGB();
    juce::PixelRGB rgbPixel;
    rgbPixel.set (argbPixel);
    const auto isARGB = pixels.pixelFormat == juce::Image::ARGB;
    std::memcpy (colourBytes, isARGB ? (const void*) &argbPixel : (const void*) &rgbPixel, isARGB ? 4 : 3);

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

    // The whole rows go in stretches whose runs all start in one column, so
    // that each column a stretch reaches is a plain loop over its rows.
    const auto leftAtZero = centreAtZero - halfRun;
    const auto runAt = [&] (int row) { return leftAtZero + (float) row * xPerY; };
    const auto columnOf = [&] (int row) { return (int) std::floor (runAt (row)); };

    for (int y = firstWhole; y < endWhole;)
    {
        const auto x = columnOf (y);

        // The row where the run's left edge leaves the column, from the
        // line's equation, then settled against columnOf itself.
        const auto edgeRow = xPerY == 0.0f ? (float) endWhole : ((float) (xPerY > 0.0f ? x + 1 : x) - leftAtZero) / xPerY;
        auto end = (int) std::ceil (juce::jlimit ((float) (y + 1), (float) endWhole, edgeRow));

        while (end > y + 1 && columnOf (end - 1) != x)
            --end;

        while (end < endWhole && columnOf (end) == x)
            ++end;

        const auto firstColumn = std::max (x, firstX), lastColumn = std::min (x + (int) std::ceil (2.0f * halfRun), endX - 1);

        if (firstColumn == x && lastColumn == x + 1)
        {
            // A run no wider than a pixel, as at the display's own scale,
            // reaches the column it starts in and perhaps the next: one loop
            // does both.
            auto& first = columnAt (x);
            auto& second = columnAt (x + 1);
            first.touch (y, end);
            second.touch (y, end);
            const auto edge = (float) (x + 1);

            for (auto row = y; row < end; ++row)
            {
                const auto runLeft = runAt (row), runRight = runLeft + 2.0f * halfRun;
                first.cover[row] = std::max (first.cover[row], std::min (runRight, edge) - runLeft);
                second.cover[row] = std::max (second.cover[row], std::max (runRight - edge, 0.0f));
            }
        }
        else
        {
            for (auto column = firstColumn; column <= lastColumn; ++column)
            {
                auto& c = columnAt (column);
                c.touch (y, end);
                const auto left = (float) column, right = (float) (column + 1);

                for (auto row = y; row < end; ++row)
                    c.cover[row] = std::max (c.cover[row], std::max (std::min (runAt (row) + 2.0f * halfRun, right) - std::max (runAt (row), left), 0.0f));
            }
        }

        y = end;
    }
}

void ThinTraceRenderer::addShallow (juce::Point<float> from, juce::Point<float> to)
{
    // Column by column, the stroke is a band across the column centred on
    // the segment, whose overlap with each row is that pixel's cover.
    const auto dx = to.x - from.x, dy = to.y - from.y;
    const auto slope = dy / dx;
    const auto halfBand = halfWidth * std::sqrt (dx * dx + dy * dy) / dx;
    const auto firstX = std::max ((int) std::floor (from.x), firstOpen);
    const auto endX = std::min ((int) std::ceil (to.x), area.getRight());

    for (int x = firstX; x < endX; ++x)
    {
        const auto x1 = std::max (from.x, (float) x), x2 = std::min (to.x, (float) (x + 1));
        const auto centre = from.y + (0.5f * (x1 + x2) - from.x) * slope;
        const auto top = centre - halfBand, bottom = centre + halfBand;
        const auto firstY = std::max ((int) std::floor (top), area.getY());
        const auto endY = std::min ((int) std::ceil (bottom), area.getBottom());

        if (x2 <= x1 || firstY >= endY)
            continue;

        auto& column = columnAt (x);
        column.touch (firstY, endY);

        // Shallow pieces of one column lie side by side: their covers add.
        for (int y = firstY; y < endY; ++y)
            column.cover[y] += (x2 - x1) * (std::min (bottom, (float) (y + 1)) - std::max (top, (float) y));
    }
}

void ThinTraceRenderer::flush (const juce::Image::BitmapData& pixels, int x)
{
    auto& column = columnAt (x);

    if (column.firstRow < column.endRow)
    {
        if (pixels.pixelFormat == juce::Image::ARGB)
            blend<4> (pixels, x, column);
        else
            blend<3> (pixels, x, column);
    }

    column.firstRow = area.getBottom();
    column.endRow = area.getY();
}

template <size_t channels>
void ThinTraceRenderer::blend (const juce::Image::BitmapData& pixels, int x, Column& column)
{
    const auto* source = colourBytes;
    auto* cover = column.cover;
    auto* line = pixels.getPixelPointer (x, column.firstRow);
    const auto stride = pixels.lineStride;
    auto y = column.firstRow;

#if VEXLO_BLEND_FOUR_ROWS
    const auto done = blendFourRowsAtATime<channels> (line, stride, cover + y, column.endRow - y, pixels.data + pixels.size, source);
    y += done;
    line += done * stride;
#endif

    // Locals, not members: the pixel stores below could otherwise alias them.
    int colour[channels];

    for (size_t i = 0; i < channels; ++i)
        colour[i] = source[i];

    for (; y < column.endRow; ++y, line += stride)
    {
        const auto weight = weightOf (cover[y]);
        cover[y] = 0.0f;

        if (weight == 0)
            continue;

        // An opaque colour over a pixel, weighted by its cover out of 256:
        // for premultiplied ARGB as for RGB, each byte moves towards the colour's.
        for (size_t i = 0; i < channels; ++i)
            line[i] = (juce::uint8) (line[i] + (((colour[i] - line[i]) * weight) >> 8));
    }
}
