#pragma once

#include <juce_core/juce_core.h>

// Why the player cannot open a sample file, said before anything is loaded,
// so that the sample already loaded stays: "not found", "not a regular file",
// "not readable" or "no format reads it"; empty when the file can be opened.
// Nothing but the file's header is read, and a FIFO or a device is never
// opened.
namespace SampleFileCheck
{
juce::String whyNotOpenable (const juce::File& file);

// The one line that says so, for stderr or a message box:
// cannot open "PATH": REASON
juce::String describe (const juce::File& file, const juce::String& reason);
} // namespace SampleFileCheck
