// One level trace as the waveform view strokes it while a loud note plays:
// 588 points swinging across a 160-pixel band, 0.75 pixels wide, into a
// 600 x 400 window image. The view's thin-line renderer against JUCE's own
// strokePath of the same polyline. And the same on a display at twice the
// scale: 1.5 pixels wide into a 1200 x 800 image.
#include "ThinTraceRenderer.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
std::vector<juce::Point<float>> loudTrace (float scale)
{
    juce::Random random (7);
    std::vector<juce::Point<float>> points { { 0.0f, 100.0f * scale } };

    for (int k = 0; k < 588; ++k)
        points.push_back ({ (float) k * scale, scale * (100.0f + juce::jlimit (-80.0f, 80.0f, 240.0f * (random.nextFloat() * 2.0f - 1.0f))) });

    return points;
}

const juce::Colour traceColour = juce::Colours::aquamarine.brighter (0.4f);

void strokeWithRenderer (benchmark::State& state, float scale)
{
    const auto points = loudTrace (scale);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (600 * scale), juce::roundToInt (400 * scale), true, juce::SoftwareImageType());
    ThinTraceRenderer renderer;

    for (auto _ : state)
    {
        renderer.stroke (image, image.getBounds(), points, 0.75f * scale, traceColour);
        benchmark::ClobberMemory();
    }
}

void strokeWithJuce (benchmark::State& state, float scale)
{
    const auto points = loudTrace (scale);
    juce::Path path;
    path.startNewSubPath (points.front());

    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo (points[i]);

    juce::Image image (juce::Image::ARGB, juce::roundToInt (600 * scale), juce::roundToInt (400 * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setColour (traceColour);

    for (auto _ : state)
    {
        g.strokePath (path, juce::PathStrokeType (0.75f * scale));
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE (strokeWithRenderer, 1x, 1.0f)->Name ("trace-stroke/vexlo")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (strokeWithJuce, 1x, 1.0f)->Name ("trace-stroke/juce")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (strokeWithRenderer, 2x, 2.0f)->Name ("trace-stroke-2x/vexlo")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (strokeWithJuce, 2x, 2.0f)->Name ("trace-stroke-2x/juce")->Unit (benchmark::kMicrosecond);
} // namespace
