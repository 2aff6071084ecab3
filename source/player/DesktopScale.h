#pragma once

#include <optional>
#include <string>

// The scale a desktop asks for through the X resource Xft.dpi, as KDE, Xfce
// and plain X sessions set it (96 dots per inch is a scale of 1). JUCE
// follows only the integer scale of GNOME-style settings; the player applies
// this one where those set none.
namespace DesktopScale
{
// The scale in an X resource database's text (the root window's
// RESOURCE_MANAGER), or nothing when it sets no usable Xft.dpi. Values
// outside 1 to 4 times 96 dpi are taken as mistakes.
std::optional<double> fromResources (const std::string& resources);

// The same, read from the X server of $DISPLAY.
std::optional<double> fromDisplay();
} // namespace DesktopScale
