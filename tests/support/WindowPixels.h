#pragma once

#include <functional>

// Reads back what the X server shows in a window (the host's window and any
// child windows a plug-in UI put inside it) on a connection of its own.
namespace vexlo::test
{
// Share of the window's pixels for which test (red, green, blue) holds;
// -1 when the window cannot be read.
double shareOfWindowPixels (void* nativeWindow, const std::function<bool (int, int, int)>& test);
} // namespace vexlo::test
