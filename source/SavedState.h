#pragma once

#include <juce_core/juce_core.h>

#include <optional>

bool isSafeForXmlParser (const void* data, int sizeInBytes);
std::optional<double> parseNumber (const juce::String& text);
