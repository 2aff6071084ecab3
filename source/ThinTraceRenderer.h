#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Strokes a thin anti-aliased polyline whose x never decreases, such as a
// level trace with one point per pixel column, straight into an image.
//
// It takes the segments from left to right. Each one adds how much of every
// pixel its stroke covers to a few columns of cover kept for the columns it
// can reach; a column that no later segment can reach is blended into the
// image, each of its covered pixels once, and its cover is reused. A steep
// segment is measured row by row (its run across the row), a shallow one
// column by column (its band over each row), so either way a pixel costs a
// few multiplies. The ends of segments are cut square to the axis they are
// measured along, which is where adjacent segments of such a trace meet.
class ThinTraceRenderer
{
public:
    // Strokes the polyline through points (in the image's pixels, x never
    // decreasing) width pixels wide in an opaque colour, inside clip only.
    void stroke (juce::Image&, juce::Rectangle<int> clip, const std::vector<juce::Point<float>>& points,
                 float width, juce::Colour);

private:
    // A column of cover, one value per row of the clip, and the rows touched.
    struct Column
    {
        float* cover = nullptr;
        int firstRow = 0, endRow = 0;

        void touch (int from, int to)
        {
            firstRow = std::min (firstRow, from);
            endRow = std::max (endRow, to);
        }
    };

    // The ring holds a power of two of columns, so that finding one is a mask.
    Column& columnAt (int x) { return columns[(size_t) x & (columns.size() - 1)]; }

    void addSteep (juce::Point<float> from, juce::Point<float> to);
    void addShallow (juce::Point<float> from, juce::Point<float> to);
    void flush (const juce::Image::BitmapData&, int x);

    // Blends a column's cover into pixels of that many bytes of colour.
    template <size_t channels>
    void blend (const juce::Image::BitmapData&, int x, Column&);

    std::vector<float> coverStore;
    std::vector<Column> columns;
    juce::Rectangle<int> area;
    float halfWidth = 0.0f;
    int firstOpen = 0; // the first column not yet blended
    juce::uint8 colourBytes[4] {}; // in the image's order
};
