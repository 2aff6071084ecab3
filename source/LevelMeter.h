#pragma once

#include "LevelSum.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cmath>

// The RMS level of each output channel for the waveform view: written on the
// audio thread, read on any thread without locks.
//
// A level is the RMS of the last windowSamples samples at least (or of the
// last block, if longer), published whenever another chunkSamples have
// passed. The window spans several cycles of a low note, so that a held note
// reads the same level at every look instead of the phase of its last short
// block; small blocks pay a sum per channel and a compare.
class LevelMeter
{
public:
    static constexpr int maxChannels = 2, chunkSamples = 512, numChunks = 8, windowSamples = chunkSamples * numChunks;

    // Forgets what was measured; while no block runs.
    void reset() noexcept
    {
        chunks = {};
        current = 0;
    }

    // Audio thread, after each block. True when it published a level that
    // is not silence.
    bool add (const juce::AudioBuffer<float>& buffer) noexcept
    {
        const auto numSamples = buffer.getNumSamples();
        const auto numChannels = juce::jmin (buffer.getNumChannels(), maxChannels);

        if (numChannels != channels)
        {
            reset();
            channels = numChannels;
        }

        auto& chunk = chunks[(size_t) current];

        for (int c = 0; c < numChannels; ++c)
            chunk.sums[(size_t) c] += sumOfSquares (buffer.getReadPointer (c), numSamples);

        chunk.samples += numSamples;

        // An empty block publishes what there is.
        if (chunk.samples < chunkSamples && numSamples > 0)
            return false;

        return publish();
    }

    // The latest level of a channel; 0 for one the blocks did not have.
    float get (int channel) const noexcept
    {
        if (channel < 0 || channel >= publishedChannels.load (std::memory_order_acquire))
            return 0.0f;

        return levels[(size_t) channel].load (std::memory_order_acquire);
    }

private:
    bool publish() noexcept
    {
        std::array<float, maxChannels> sums {};
        int samples = 0;

        // The newest chunks, back until they hold a window.
        for (int back = 0; back < numChunks && samples < windowSamples; ++back)
        {
            const auto& chunk = chunks[(size_t) ((current - back + numChunks) % numChunks)];
            samples += chunk.samples;

            for (int c = 0; c < channels; ++c)
                sums[(size_t) c] += chunk.sums[(size_t) c];
        }

        auto sounding = false;

        // Release stores: each level stands alone, its readers need nothing
        // else ordered with it.
        for (int c = 0; c < channels; ++c)
        {
            const auto level = samples > 0 ? std::sqrt (sums[(size_t) c] / (float) samples) : 0.0f;
            levels[(size_t) c].store (level, std::memory_order_release);
            sounding = sounding || level != 0.0f;
        }

        if (publishedChannels.load (std::memory_order_relaxed) != channels)
            publishedChannels.store (channels, std::memory_order_release);

        current = (current + 1) % numChunks;
        chunks[(size_t) current] = {};
        return sounding;
    }

    struct Chunk
    {
        std::array<float, maxChannels> sums {};
        int samples = 0;
    };

    // Audio thread only.
    std::array<Chunk, numChunks> chunks {};
    int current = 0, channels = 0;

    std::array<std::atomic<float>, maxChannels> levels {};
    std::atomic<int> publishedChannels { 0 };
};
