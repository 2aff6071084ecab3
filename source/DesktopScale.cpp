/*
 * Works out how much larger than JUCE's own scale the desktop wants windows drawn. requested()
 * tries GDK_SCALE, then the X server's resource text, then settles on 1; a source that is absent
 * or unusable yields nothing, which lets the next one decide. beyond() turns a requested scale
 * into the factor left over after JUCE's.
 */
#include "DesktopScale.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace DesktopScale
{
std::optional<double> fromResources (const std::string& resources)
{
    static std::once_flag initialised;
    std::call_once (initialised, [] { XrmInitialize(); });

    // Xlib's own parser reads the database, as every X client does.
    auto* database = XrmGetStringDatabase (resources.c_str());

    if (database == nullptr)
        return {};

    std::optional<double> scale;
    char* type = nullptr;
    XrmValue value {};

    if (XrmGetResource (database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr && value.size > 0)
    {
        // The copy ends at the first null or at value.size, so strtod gets terminated text.
        const std::string text (value.addr, strnlen (value.addr, value.size));
        char* end = nullptr;
        const auto dpi = std::strtod (text.c_str(), &end);

        // Trailing text is tolerated: "144 dpi" gives 144 / 96 = 1.5. Text with no leading number
        // leaves end at the start and is refused.
        if (end != text.c_str() && std::isfinite (dpi) && dpi >= 96.0 && dpi <= 4 * 96.0)
            scale = dpi / 96.0;
    }

    XrmDestroyDatabase (database);
    return scale;
}

std::optional<double> fromGdkScale (const char* value)
{
    if (value == nullptr || *value == '\0')
        return {};

    char* end = nullptr;
    const auto scale = std::strtol (value, &end, 10);

    // Unlike the dpi, the whole value must parse: "1.5" stops at the point and is refused.
    if (*end != '\0' || scale < 1 || scale > 4)
        return {};

    return (double) scale;
}

namespace
{
std::optional<double> fromDisplay()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    const auto* text = XResourceManagerString (display);
    // Xlib owns the text and frees it with the display, so it is copied before closing.
    const std::string resources (text != nullptr ? text : "");
    XCloseDisplay (display);

    return resources.empty() ? std::nullopt : fromResources (resources);
}
} // namespace

Request requested()
{
    if (const auto gdk = fromGdkScale (std::getenv ("GDK_SCALE")))
        return { *gdk, true };

    return { fromDisplay().value_or (1.0), false };
}

double beyond (double juceScale, double requestedScale)
{
    // Negating the comparison also catches a NaN juceScale.
    if (! (juceScale > 0.0) || ! std::isfinite (juceScale) || ! std::isfinite (requestedScale))
        return 1.0;

    // A request of 2 over JUCE's 1.5 gives about 1.33; 1 over 2 would shrink, so it stays 1.
    return std::max (1.0, requestedScale / juceScale);
}
} // namespace DesktopScale
