/*
 * Opens a separate X connection, copies the window's contents into an image and counts the pixels
 * whose colour passes the caller's test. Each channel is cut out by the image's own masks and
 * scaled to 0-255, so the test does not depend on the colour depth.
 */
#include "WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vexlo::test
{
namespace
{
int channel (unsigned long pixel, unsigned long mask)
{
    // A zero mask has no set bit, so the search below would never end.
    if (mask == 0)
        return 0;

    int shift = 0;

    while (((mask >> shift) & 1) == 0)
        ++shift;

    // With mask 0xf800 the shift is 11 and the largest value 31, so a channel value of 31 becomes
    // 255.
    return (int) (((pixel & mask) >> shift) * 255 / (mask >> shift));
}
} // namespace

double shareOfWindowPixels (void* nativeWindow, const std::function<bool (int, int, int)>& test)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return -1.0;

    const auto window = (::Window) nativeWindow;
    XWindowAttributes attributes {};
    // Stays -1 unless both the attributes and the image are obtained.
    double share = -1.0;

    if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.width > 0 && attributes.height > 0)
    {
        if (auto* image = XGetImage (display, window, 0, 0, (unsigned) attributes.width,
                                     (unsigned) attributes.height, AllPlanes, ZPixmap))
        {
            long count = 0;

            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    const auto pixel = XGetPixel (image, x, y);
                    count += test (channel (pixel, image->red_mask), channel (pixel, image->green_mask),
                                   channel (pixel, image->blue_mask)) ? 1 : 0;
                }

            share = (double) count / ((double) attributes.width * attributes.height);
            XDestroyImage (image);
        }
    }

    XCloseDisplay (display);
    return share;
}
} // namespace vexlo::test
