// One level trace as the waveform view strokes it while a loud note plays:
// 588 points swinging across a 160-pixel band, 0.75 pixels wide, into a
// 600 x 400 window image. The rasteriser against JUCE's own strokePath,
// which leaves the same pixels.
#include "TraceRasteriser.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
juce::Path loudTrace()
{
    juce::Random random (7);
    juce::Path path;
    path.startNewSubPath (0.0f, 100.0f);

    for (int k = 0; k < 588; ++k)
        path.lineTo ((float) k, 100.0f + juce::jlimit (-80.0f, 80.0f, 240.0f * (random.nextFloat() * 2.0f - 1.0f)));

    return path;
}

void strokeTrace (benchmark::State& state, bool throughRasteriser)
{
    const auto path = loudTrace();
    const juce::PathStrokeType stroke (0.75f);
    juce::Image image (juce::Image::ARGB, 600, 400, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::aquamarine.brighter (0.4f));
    TraceRasteriser rasteriser;

    for (auto _ : state)
    {
        if (! (throughRasteriser && rasteriser.strokePath (g, path, stroke)))
            g.strokePath (path, stroke);

        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE (strokeTrace, vexlo, true)->Name ("trace-stroke/vexlo")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (strokeTrace, juce, false)->Name ("trace-stroke/juce")->Unit (benchmark::kMicrosecond);
} // namespace
