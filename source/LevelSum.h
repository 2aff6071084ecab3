#pragma once

#include <cmath>

// The buffer's getRMSLevel sums in double one sample at a time, which costs
// as much as a voice; eight float partial sums let the compiler use SIMD and
// are exact enough for a level meter.
inline float rmsLevel (const float* samples, int numSamples)
{
    if (numSamples <= 0)
        return 0.0f;

    constexpr int lanes = 8;
    float partial[lanes] {};
    int i = 0;

    for (; i + lanes <= numSamples; i += lanes)
        for (int lane = 0; lane < lanes; ++lane)
            partial[lane] += samples[i + lane] * samples[i + lane];

    float sum = 0.0f;
    for (auto p : partial)
        sum += p;

    for (; i < numSamples; ++i)
        sum += samples[i] * samples[i];

    return std::sqrt (sum / (float) numSamples);
}
