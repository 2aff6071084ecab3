#pragma once

// The one sum of squares of the processor's units: the output level of every
// block and the check of a decoded sample for damaged values both use it.

#include <cmath>

// The sum of the squares of numSamples samples. The buffer's getRMSLevel sums
// in double one sample at a time, which costs as much as a voice; eight float
// partial sums let the compiler use SIMD and are exact enough for a level
// meter. The sum is NaN or infinite when a sample is, and never smaller than
// any one sample's square: a float sum of terms that are not negative never
// rounds below its largest term.
inline float sumOfSquares (const float* samples, int numSamples)
{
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

    return sum;
}

// Root mean square of numSamples samples; 0 when there are none.
inline float rmsLevel (const float* samples, int numSamples)
{
    if (numSamples <= 0)
        return 0.0f;

    return std::sqrt (sumOfSquares (samples, numSamples) / (float) numSamples);
}
