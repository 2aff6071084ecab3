#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vexlo::demo
{
// An 808-style bass hit of our own making: a sine whose pitch falls from a
// short click-like start to its base note while its amplitude decays.
// Mono, lengthSeconds long, peaking at -6 dBFS.
juce::AudioBuffer<float> makeBassHit (double sampleRate, double lengthSeconds = 1.6);
} // namespace vexlo::demo
