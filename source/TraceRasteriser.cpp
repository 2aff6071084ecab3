#include "TraceRasteriser.h"

#include "SoftwareRendererAccess.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace
{
// The renderer's sub-pixel scale: a pixel is 256 units wide and high.
constexpr int scale = 256;

// A line's item in 32 bits: its x from the table's left edge, then its
// winding (at most a pixel's height either way) made positive.
constexpr int windingBits = 10;
constexpr int maxWidth = (1 << (32 - windingBits)) / scale;

std::uint32_t itemOf (int xFromLeft, int winding)
{
    return ((std::uint32_t) xFromLeft << windingBits) | (std::uint32_t) (winding + scale);
}

int xOf (std::uint32_t item)
{
    return (int) (item >> windingBits);
}

int windingOf (std::uint32_t item)
{
    return (int) (item & ((1u << windingBits) - 1)) - scale;
}
} // namespace

bool TraceRasteriser::strokePath (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type)
{
    auto* state = SoftwareRendererAccess::stateOf (g);

    if (state == nullptr || ! state->fillType.isColour())
        return false;

    const auto format = state->image.getFormat();
    const auto* clip = dynamic_cast<const SoftwareRendererAccess::RectangleListRegion*> (state->clip.get());

    if ((format != juce::Image::ARGB && format != juce::Image::RGB) || (state->clip != nullptr && clip == nullptr))
        return false;

    // From here on, what Graphics::strokePath and the renderer's fillPath do.
    auto& context = g.getInternalContext();
    type.createStrokedPath (outline, path, {}, context.getPhysicalPixelScaleFactor());

    if (clip == nullptr || outline.isEmpty())
        return true;

    const auto transform = state->transform.getTransformWith ({});
    const auto bounds = clip->getClipBounds();

    if (bounds.getWidth() >= maxWidth)
        return false;

    if (! outline.getBoundsTransformed (transform).getSmallestIntegerContainer().intersects (bounds))
        return true;

    // What the table's bounds hold beyond the clip is cut away line by line.
    juce::RectangleList<int> excluded (bounds);

    if (! excluded.subtract (clip->clip))
        excluded.clear();

    collectEdges (outline, transform, bounds);

    const juce::Image::BitmapData destData (state->image, juce::Image::BitmapData::readWrite);
    const auto colour = state->fillType.colour.getPixelARGB();
    const auto nonZeroWinding = outline.isUsingNonZeroWinding();

    if (format == juce::Image::ARGB)
        fill<juce::PixelARGB> (destData, colour, bounds, excluded, nonZeroWinding);
    else
        fill<juce::PixelRGB> (destData, colour, bounds, excluded, nonZeroWinding);

    return true;
}

void TraceRasteriser::collectEdges (const juce::Path& path, const juce::AffineTransform& transform, juce::Rectangle<int> bounds)
{
    const auto topLimit = scale * bounds.getY();
    const auto heightLimit = scale * bounds.getHeight();
    edges.clear();

    // The renderer's edge table takes each edge of the flattened outline
    // that spans some height of its rows, in this arithmetic.
    juce::PathFlatteningIterator iter (path, transform);

    while (iter.next())
    {
        auto y1 = juce::roundToInt (iter.y1 * 256.0f);
        auto y2 = juce::roundToInt (iter.y2 * 256.0f);

        if (y1 == y2)
            continue;

        y1 -= topLimit;
        y2 -= topLimit;

        Edge edge;
        edge.startY = y1;
        edge.direction = -1;

        if (y1 > y2)
        {
            std::swap (y1, y2);
            edge.direction = 1;
        }

        edge.top = juce::jmax (0, y1);
        edge.bottom = juce::jmin (heightLimit, y2);

        if (edge.top >= edge.bottom)
            continue;

        edge.startX = 256.0f * iter.x1;
        edge.multiplier = (iter.x2 - iter.x1) / (iter.y2 - iter.y1);
        edge.stepSize = juce::jlimit (1, 256, 256 / (1 + (int) std::abs (edge.multiplier)));
        // (Written so that a point that is not a number lands in column 0.)
        const auto left = std::floor (juce::jmin (iter.x1, iter.x2)) - (float) bounds.getX();
        edge.leftColumn = left > 0.0f ? (size_t) juce::jmin (left, (float) bounds.getWidth()) : 0;
        edges.push_back (edge);
    }

    // The edges from left to right, so that each line's items come nearly
    // in order: an edge's items lie within its own few pixels.
    const auto columns = (size_t) bounds.getWidth() + 1;
    columnStarts.assign (columns + 1, 0);

    for (const auto& edge : edges)
        ++columnStarts[edge.leftColumn + 1];

    for (size_t c = 1; c < columnStarts.size(); ++c)
        columnStarts[c] += columnStarts[c - 1];

    edgesByLeft.resize (edges.size());

    for (size_t i = 0; i < edges.size(); ++i)
        edgesByLeft[(size_t) columnStarts[edges[i].leftColumn]++] = (int) i;
}

void TraceRasteriser::buildBand (int band, juce::Rectangle<int> bounds)
{
    const auto leftLimit = scale * bounds.getX();
    const auto rightLimit = scale * bounds.getRight();
    const auto bandTop = band * linesPerBand * scale;
    const auto bandBottom = bandTop + linesPerBand * scale;

    for (auto& line : lines)
        line.items.clear();

    // An edge adds a point per step down each line it crosses. No step
    // crosses from one line into the next, so each line's steps, and the
    // band's, are those the whole edge's walk takes there.
    for (const auto index : edgesByLeft)
    {
        const auto& edge = edges[(size_t) index];

        if (edge.top >= bandBottom || edge.bottom <= bandTop)
            continue;

        auto y = juce::jmax (edge.top, bandTop);
        const auto end = juce::jmin (edge.bottom, bandBottom);

        while (y < end)
        {
            const auto step = juce::jmin (edge.stepSize, end - y, 256 - (y & 255));
            auto x = juce::roundToInt (edge.startX + edge.multiplier * ((y + (step >> 1)) - edge.startY));

            if (x < leftLimit)
                x = leftLimit;
            else if (x >= rightLimit)
                x = rightLimit - 1;

            lines[(size_t) ((y - bandTop) / scale)].items.push_back (itemOf (x - leftLimit, edge.direction * step));
            y += step;
        }
    }
}

void TraceRasteriser::sanitise (Line& line, int left, bool nonZeroWinding)
{
    auto& items = line.items;
    auto& levels = line.levels;

    // Room for what an exclusion may add, and for the one value past the
    // end that it reads.
    levels.resize (2 * items.size() + 10);
    levels[0] = 0;

    if (items.empty())
        return;

    sortByX (items);

    int count = 0, level = 0;

    for (size_t i = 0; i < items.size();)
    {
        const auto x = xOf (items[i]);
        level += windingOf (items[i++]);

        while (i < items.size() && xOf (items[i]) == x)
            level += windingOf (items[i++]);

        auto corrected = std::abs (level);

        if (corrected / scale)
        {
            if (nonZeroWinding)
            {
                corrected = 255;
            }
            else
            {
                corrected &= 511;

                if (corrected / scale)
                    corrected = 511 - corrected;
            }
        }

        levels[(size_t) (1 + 2 * count)] = x + left;
        levels[(size_t) (2 + 2 * count)] = corrected;
        ++count;
    }

    // As the renderer does, in case the windings did not sum to nothing.
    levels[(size_t) (2 * count)] = 0;
    levels[0] = count;
}

void TraceRasteriser::sortByX (std::vector<std::uint32_t>& items)
{
    // Items of one x are summed, so their order among themselves is free.
    // They come nearly in order: an insertion sort does little more than
    // read them, unless the outline is one it does not suit.
    const auto limit = 8 * items.size();
    size_t moves = 0;

    for (size_t i = 1; i < items.size(); ++i)
    {
        const auto item = items[i];
        auto j = i;

        for (; j > 0 && items[j - 1] > item; --j)
            items[j] = items[j - 1];

        items[j] = item;
        moves += i - j;

        if (moves > limit)
        {
            std::sort (items.begin(), items.end());
            return;
        }
    }
}

void TraceRasteriser::exclude (std::vector<int>& levels, int x1, int x2, int right)
{
    auto numSource = levels[0];

    if (numSource == 0)
        return;

    // Each cut may add up to three points to the line.
    if (levels.size() < (size_t) (2 * numSource + 12))
        levels.resize ((size_t) (2 * numSource + 12));

    // The rectangle as a line of its own: full outside [x1, x2), empty inside.
    const int rectLine[] = { 4, INT_MIN, 255, x1, 0, x2, 255, INT_MAX, 0, 0 };
    auto numRect = rectLine[0];

    scratch.assign (levels.begin() + 1, levels.begin() + 2 + 2 * numSource);

    const int* source = scratch.data();
    auto sourceX = *source++;
    const int* rect = rectLine + 1;
    auto rectX = *rect++;

    int destIndex = 0, destTotal = 0;
    int sourceLevel = 0, rectLevel = 0;
    int lastX = INT_MIN, lastLevel = 0;

    while (numSource > 0 && numRect > 0)
    {
        int nextX;

        if (sourceX <= rectX)
        {
            if (sourceX == rectX)
            {
                rectLevel = *rect++;
                rectX = *rect++;
                --numRect;
            }

            nextX = sourceX;
            sourceLevel = *source++;
            sourceX = *source++;
            --numSource;
        }
        else
        {
            nextX = rectX;
            rectLevel = *rect++;
            rectX = *rect++;
            --numRect;
        }

        if (nextX > lastX)
        {
            if (nextX >= right)
                break;

            lastX = nextX;
            const auto nextLevel = (sourceLevel * (rectLevel + 1)) / scale;

            if (nextLevel != lastLevel)
            {
                ++destTotal;
                lastLevel = nextLevel;
                levels[(size_t) ++destIndex] = nextX;
                levels[(size_t) ++destIndex] = nextLevel;
            }
        }
    }

    if (lastLevel > 0)
    {
        ++destTotal;
        levels[(size_t) ++destIndex] = right;
        levels[(size_t) ++destIndex] = 0;
    }

    levels[0] = destTotal;
}

template <typename PixelType>
void TraceRasteriser::fill (const juce::Image::BitmapData& destData, juce::PixelARGB colour, juce::Rectangle<int> bounds,
                            const juce::RectangleList<int>& excluded, bool nonZeroWinding)
{
    juce::RenderingHelpers::EdgeTableFillers::SolidColour<PixelType, false> filler (destData, colour);

    for (int y = 0; y < bounds.getHeight(); ++y)
    {
        if (y % linesPerBand == 0)
            buildBand (y / linesPerBand, bounds);

        auto& line = lines[(size_t) (y % linesPerBand)];
        sanitise (line, scale * bounds.getX(), nonZeroWinding);

        for (const auto& r : excluded)
        {
            const auto cut = r.getIntersection (bounds);

            if (bounds.getY() + y >= cut.getY() && bounds.getY() + y < cut.getBottom())
                exclude (line.levels, scale * cut.getX(), scale * cut.getRight(), scale * bounds.getRight());
        }

        // The renderer's walk along a line: runs of one level, with the
        // pixels they share summed.
        const int* item = line.levels.data();
        int numPoints = item[0];

        if (--numPoints <= 0)
            continue;

        int x = *++item;
        int levelAccumulator = 0;
        filler.setEdgeTableYPos (bounds.getY() + y);

        while (--numPoints >= 0)
        {
            const int level = *++item;
            const int endX = *++item;
            const int endOfRun = endX / scale;

            if (endOfRun == x / scale)
            {
                levelAccumulator += (endX - x) * level;
            }
            else
            {
                levelAccumulator += (0x100 - (x & 0xff)) * level;
                levelAccumulator /= scale;
                x /= scale;

                if (levelAccumulator > 0)
                {
                    if (levelAccumulator >= 255)
                        filler.handleEdgeTablePixelFull (x);
                    else
                        filler.handleEdgeTablePixel (x, levelAccumulator);
                }

                if (level > 0)
                {
                    const int numPix = endOfRun - ++x;

                    if (numPix > 0)
                        filler.handleEdgeTableLine (x, numPix, level);
                }

                levelAccumulator = (endX & 0xff) * level;
            }

            x = endX;
        }

        levelAccumulator /= scale;

        if (levelAccumulator > 0)
        {
            x /= scale;

            if (levelAccumulator >= 255)
                filler.handleEdgeTablePixelFull (x);
            else
                filler.handleEdgeTablePixel (x, levelAccumulator);
        }
    }
}
