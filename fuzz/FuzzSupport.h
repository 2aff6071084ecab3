#pragma once

#include "PluginProcessor.h"

namespace vexlo::fuzz
{
// Starts JUCE with a message manager on the calling thread, as a host does.
void initialise();

// A folder of this process's own under the temporary directory, removed at exit.
const juce::File& scratchFolder();

// Prepares the processor and renders two stereo blocks with notes held at the
// bottom, middle and top of the keyboard. Aborts, so that libFuzzer reports
// the input, if the output or the levels are not finite or a level is negative.
void renderWithNotesHeld (VexloAudioProcessor& processor);
} // namespace vexlo::fuzz
