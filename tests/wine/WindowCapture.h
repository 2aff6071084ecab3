#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vexlo::test
{
// What the screen shows of a window, with every child window inside it (a
// hosted editor paints in a window of its own module), read through GDI as
// Windows' own capture tools read it. An invalid image when it cannot be read.
juce::Image captureWindow (void* nativeWindow);
} // namespace vexlo::test
