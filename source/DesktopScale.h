#pragma once

#include <optional>
#include <string>

// The scale a Linux desktop asks windows to draw at, as the desktop tells
// programs other than JUCE: the GDK_SCALE a GTK program runs with, or the X
// resource Xft.dpi that KDE, Xfce and plain X sessions set (96 dots per inch
// is a scale of 1). JUCE reads only GNOME-style settings; where the desktop
// asks for more than JUCE found, the player and the LV2 UI scale by the rest.
namespace DesktopScale
{
// The scale in an X resource database's text (the root window's
// RESOURCE_MANAGER), or nothing when it sets no usable Xft.dpi. Values
// outside 1 to 4 times 96 dpi are taken as mistakes.
std::optional<double> fromResources (const std::string& resources);

// The scale in a GDK_SCALE value: a whole number from 1 to 4, or nothing.
std::optional<double> fromGdkScale (const char* value);

struct Request
{
    double scale = 1.0;
    // True when it is GDK_SCALE: a GTK program then counts the sizes it is
    // told in pixels of that scale, not the screen's.
    bool fromGdk = false;
};

// GDK_SCALE from the environment, else Xft.dpi from the X server of
// $DISPLAY, else 1.
Request requested();

// What to scale by on top of the scale JUCE found itself: at least 1.
double beyond (double juceScale, double requestedScale);
} // namespace DesktopScale
