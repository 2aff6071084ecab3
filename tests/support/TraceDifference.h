#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <ostream>

// The live level traces are drawn by the view's own renderer, not by JUCE's
// strokePath; this says whether a drawing of a trace looks like the
// reference drawing over the same background, within a stated tolerance.
namespace vexlo::test
{
// How far one drawing of a trace is from another over the same background.
// "Ink" is how far a pixel's largest channel moved from the background's.
struct TraceDifference
{
    double inkShare = 0;     // summed pixel differences against the reference's ink
    double worstColumn = 0;  // a column's ink against the reference's there, the largest departure
    double strongShare = 0;  // share of inked pixels that differ by more than a quarter of full scale
    int inkedPixels = 0;

    // The tolerance. JUCE's stroke puts more ink into the sharp turns of a
    // zigzag than the view's renderer, whose segments end square at the
    // point they share: at the tips of a loud trace a column can hold half
    // the ink JUCE's holds, and a quiet trace, all tips, differs by up to a
    // sixth of its ink. Everywhere else the two agree to a few levels.
    bool looksTheSame() const { return inkedPixels > 0 && inkShare <= 0.25 && worstColumn <= 0.6 && strongShare <= 0.03; }

    friend std::ostream& operator<< (std::ostream& os, const TraceDifference& d)
    {
        return os << "difference " << d.inkShare << " of the ink, worst column " << d.worstColumn << ", "
                  << d.strongShare << " of " << d.inkedPixels << " inked pixels far off";
    }
};

inline int largestChannelDifference (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
}

inline TraceDifference compareTraces (const juce::Image& drawn, const juce::Image& reference, const juce::Image& beneath)
{
    const auto width = reference.getWidth(), height = reference.getHeight();
    TraceDifference d;
    double totalInk = 0, totalDifference = 0;
    int strong = 0;

    for (int x = 0; x < width; ++x)
    {
        double inkReference = 0, inkDrawn = 0;

        for (int y = 0; y < height; ++y)
        {
            const auto under = beneath.getPixelAt (x, y);
            const auto ref = reference.getPixelAt (x, y);
            const auto got = drawn.getPixelAt (x, y);
            const auto refInk = largestChannelDifference (ref, under);
            const auto gotInk = largestChannelDifference (got, under);
            const auto diff = largestChannelDifference (ref, got);

            inkReference += refInk;
            inkDrawn += gotInk;
            totalDifference += diff;

            if (refInk > 0 || gotInk > 0)
            {
                ++d.inkedPixels;
                strong += diff > 64 ? 1 : 0;
            }
        }

        totalInk += inkReference;
        // A column with little ink may move by a few levels of one pixel.
        d.worstColumn = std::max (d.worstColumn, std::abs (inkDrawn - inkReference) / std::max (inkReference, 200.0));
    }

    d.inkShare = totalDifference / std::max (totalInk, 1.0);
    d.strongShare = d.inkedPixels > 0 ? (double) strong / d.inkedPixels : 0.0;
    return d;
}
} // namespace vexlo::test
