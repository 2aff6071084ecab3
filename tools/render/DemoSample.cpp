#include "DemoSample.h"

#include <cmath>

namespace vexlo::demo
{
juce::AudioBuffer<float> makeBassHit (double sampleRate, double lengthSeconds)
{
    // C2 at the end of the pitch drop, so note 60 plays a low C.
    constexpr double baseFrequency = 65.41;
    constexpr double startFrequency = 190.0;
    constexpr double pitchTime = 0.045;  // time constant of the pitch drop
    constexpr double decayTime = 0.45;   // time constant of the amplitude decay
    constexpr double attackTime = 0.002; // softens the very first sample
    constexpr double peak = 0.5;         // -6 dBFS: leaves room for chords

    const auto numSamples = (int) std::lround (lengthSeconds * sampleRate);
    juce::AudioBuffer<float> buffer (1, numSamples);
    auto* out = buffer.getWritePointer (0);

    double phase = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        const auto frequency = baseFrequency + (startFrequency - baseFrequency) * std::exp (-t / pitchTime);
        const auto envelope = std::exp (-t / decayTime) * (1.0 - std::exp (-t / attackTime));
        // A fade over the last 20 ms so the sample ends at zero without a click.
        const auto fade = juce::jlimit (0.0, 1.0, (lengthSeconds - t) / 0.02);

        out[i] = (float) (peak * envelope * fade * std::sin (phase));
        phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
    }

    return buffer;
}
} // namespace vexlo::demo
