#pragma once

#include "AudioFixtures.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace vexlo::test
{
// The component as it draws itself, children included, at scale 1.
inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

// The view's gradient alone, to tell the traces from what lies behind them.
inline juce::Image gradientBackground (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (59, 63, 71), (float) (width / 2), (float) (height / 2),
                                             juce::Colour (54, 55, 63), 0.0f, (float) height, true));
    g.fillAll();
    return image;
}

// Classifies the pixels of a rendered view against its bare gradient. Both
// trace colours are far greener than the gradient; the level colour
// (aquamarine) adds nearly as much blue as green, light green under half.
// Text is white: it lightens all three alike.
struct Traces
{
    explicit Traces (juce::Image rendered)
        : image (rendered), background (gradientBackground (rendered.getWidth(), rendered.getHeight())) {}

    int greenGain (int x, int y) const { return image.getPixelAt (x, y).getGreen() - background.getPixelAt (x, y).getGreen(); }
    int blueGain (int x, int y) const { return image.getPixelAt (x, y).getBlue() - background.getPixelAt (x, y).getBlue(); }

    int redGain (int x, int y) const { return image.getPixelAt (x, y).getRed() - background.getPixelAt (x, y).getRed(); }

    // Greener than the gradient, and not merely lighter (as white text is).
    bool isTrace (int x, int y) const { return greenGain (x, y) > 15 && greenGain (x, y) - redGain (x, y) > 10; }
    bool isLevel (int x, int y) const { return isTrace (x, y) && blueGain (x, y) > 0.62f * (float) greenGain (x, y); }

    int width() const { return image.getWidth(); }

    juce::Image image, background;
};

struct RowExtent
{
    int top = -1, bottom = -1, pixels = 0;
};

// Topmost and bottommost rows within [rowBegin, rowEnd) holding a pixel that
// passes the test, with the count of such pixels.
template <typename Test>
RowExtent rowExtent (int width, int rowBegin, int rowEnd, Test&& test)
{
    RowExtent extent;

    for (int y = rowBegin; y < rowEnd; ++y)
        for (int x = 0; x < width; ++x)
            if (test (x, y))
            {
                if (extent.top < 0)
                    extent.top = y;
                extent.bottom = y;
                ++extent.pixels;
            }

    return extent;
}

inline RowExtent traceRows (const Traces& t, int rowBegin, int rowEnd)
{
    return rowExtent (t.width(), rowBegin, rowEnd, [&] (int x, int y) { return t.isTrace (x, y); });
}

inline RowExtent levelRows (const Traces& t, int rowBegin, int rowEnd)
{
    return rowExtent (t.width(), rowBegin, rowEnd, [&] (int x, int y) { return t.isLevel (x, y); });
}

// Number of columns holding some trace, and the last such column.
inline std::pair<int, int> traceColumns (const Traces& t)
{
    int count = 0, last = -1;

    for (int x = 0; x < t.width(); ++x)
        for (int y = 0; y < t.image.getHeight(); ++y)
            if (t.isTrace (x, y))
            {
                ++count;
                last = x;
                break;
            }

    return { count, last };
}

// All children of a component of the given type, front-most last.
template <typename Type>
std::vector<Type*> childrenOfType (juce::Component& parent)
{
    std::vector<Type*> found;

    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*> (child))
            found.push_back (typed);

    return found;
}

template <typename Type>
Type* childOfType (juce::Component& parent)
{
    auto found = childrenOfType<Type> (parent);
    return found.size() == 1 ? found.front() : nullptr;
}

// A sine of the given amplitude per channel, written as a WAV file.
inline juce::File writeSineFile (const TempFolder& temp, const juce::String& name, std::vector<float> amplitudes,
                                 int numSamples, double sampleRate = 48000.0, double frequency = 3.0)
{
    const auto buffer = makeBuffer ((int) amplitudes.size(), numSamples, [&] (int c, int i) {
        return amplitudes[(size_t) c] * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    });

    const auto file = temp.file (name);
    writeAudioFile (file, buffer, sampleRate, 24);
    return file;
}
} // namespace vexlo::test
