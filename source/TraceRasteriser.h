#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// Strokes a path with a solid colour into JUCE's software renderer, pixel
// for pixel as Graphics::strokePath does, but faster when the outline
// crosses each scanline hundreds of times, as a stroked waveform does.
//
// The renderer builds an edge table of the outline (an item per edge per
// scanline), sorts each line, turns windings into levels, cuts it to the
// clip and fills it. This does the same arithmetic on the same items; only
// the storage and the order of the work differ. The items live in lines that
// keep their memory from one paint to the next, packed in 32 bits; the edges
// are taken from left to right, so that each line's items arrive nearly
// sorted; and lines are built and filled sixteen at a time, while their items
// are still in the cache. The renderer instead allocates a table sized by a
// guess for each path, grows it (copying every line) when a line outgrows the
// guess, sorts each line by comparison and walks the whole table three times.
class TraceRasteriser
{
public:
    // Strokes path as g.strokePath (path, type) would, in g's current colour.
    // False, with nothing drawn, when g is not the software renderer filling
    // with a colour into an RGB or ARGB image through a rectangle clip, or
    // the clip is too wide for an item's 32 bits: let g draw it then.
    bool strokePath (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type);

private:
    // One scanline: its items while it is built, its levels once sanitised.
    struct Line
    {
        std::vector<std::uint32_t> items; // x from the left edge, then winding
        std::vector<int> levels;          // count, then x and level pairs, as the renderer's table
    };

    // An edge of the outline as the renderer's table takes it: its rows'
    // span in sub-pixels from the table's top, and its walk down them.
    struct Edge
    {
        double startX, multiplier;
        int top, bottom, startY, direction, stepSize;
        size_t leftColumn; // of the table
    };

    // The table is built and filled a band of lines at a time, so that a
    // band's items stay in the cache from their first write to their fill.
    static constexpr int linesPerBand = 16;

    void collectEdges (const juce::Path& outline, const juce::AffineTransform&, juce::Rectangle<int> bounds);
    void buildBand (int band, juce::Rectangle<int> bounds);
    // Sorts a line's items and turns their windings into levels.
    void sanitise (Line&, int left, bool nonZeroWinding);
    static void sortByX (std::vector<std::uint32_t>& items);
    // Zeroes [x1, x2) of a line, merging runs of one level: the renderer's
    // exclusion of a rectangle from its table, line by line.
    void exclude (std::vector<int>& levels, int x1, int x2, int right);

    template <typename PixelType>
    void fill (const juce::Image::BitmapData&, juce::PixelARGB colour, juce::Rectangle<int> bounds,
               const juce::RectangleList<int>& excluded, bool nonZeroWinding);

    juce::Path outline;
    std::vector<Edge> edges;
    std::vector<int> columnStarts, edgesByLeft;
    std::vector<Line> lines = std::vector<Line> (linesPerBand);
    std::vector<int> scratch;
};
