#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

juce::int64 plausibleFrameCount (const juce::AudioFormatReader& reader, juce::int64 fileBytes);
void repairDamagedSamples (juce::AudioBuffer<float>& audio);
