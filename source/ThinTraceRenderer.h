#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Strokes a thin anti-aliased polyline whose x never decreases, such as a
// level trace with one point per pixel column, straight into an image.
//
// It walks the image's columns from left to right. For each column it works
// out how much of every pixel the stroke covers, from the few segments that
// reach into the column, and then blends each covered pixel once. A steep
// segment is measured row by row (its width across the column), a shallow one
// across the column (its thickness over each row), so either way only the
// pixels at the stroke's edges need more than a multiply. The ends of
// segments are cut square to the axis they are measured along, which is
// where adjacent segments of such a trace meet.
class ThinTraceRenderer
{
public:
    // Strokes the polyline through points (in the image's pixels, x never
    // decreasing) width pixels wide in an opaque colour, inside clip only.
    void stroke (juce::Image&, juce::Rectangle<int> clip, const std::vector<juce::Point<float>>& points,
                 float width, juce::Colour);

private:
    // Adds one segment's cover of the pixel column starting at x = column.
    void addSegment (juce::Point<float> from, juce::Point<float> to, int column);

    // Blends the column's cover into pixels of that many bytes, source's.
    template <int channels>
    void blendColumn (const juce::Image::BitmapData&, int column, const juce::uint8* source);

    std::vector<float> cover; // of the current column, one per row of the clip
    juce::Rectangle<int> area;
    float halfWidth = 0.0f;
    int firstRow = 0, endRow = 0; // the rows of cover the column touched
};
