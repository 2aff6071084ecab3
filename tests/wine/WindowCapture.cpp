/*
 * Copies the screen area under a window's rectangle into a 32-bit bitmap, then pixel by pixel into
 * a JUCE image. The source is the screen rather than the window's own context, so anything lying
 * over the window is copied too. A failed rectangle query, an empty rectangle, a missing bitmap or
 * a failed copy all give an invalid image.
 */
#include "WindowCapture.h"

#include <windows.h>

namespace vexlo::test
{
juce::Image captureWindow (void* nativeWindow)
{
    RECT bounds {};

    if (! GetWindowRect ((HWND) nativeWindow, &bounds))
        return {};

    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;

    if (width <= 0 || height <= 0)
        return {};

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    auto* screen = GetDC (nullptr);
    auto* memory = CreateCompatibleDC (screen);
    void* bits = nullptr;
    auto* bitmap = CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image image;

    if (bitmap != nullptr)
    {
        auto* previous = SelectObject (memory, bitmap);

        if (BitBlt (memory, 0, 0, width, height, screen, bounds.left, bounds.top, SRCCOPY))
        {
            // GDI may batch its drawing calls, so the copy must be finished before the bitmap's
            // memory is read directly.
            GdiFlush();
            image = juce::Image (juce::Image::RGB, width, height, false);
            const auto* pixels = static_cast<const juce::uint32*> (bits); // 0x00RRGGBB, rows unpadded

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    image.setPixelAt (x, y, juce::Colour (pixels[y * width + x] | 0xff000000u));
        }

        // A bitmap cannot be deleted while it is selected into a context, so the previous one goes
        // back first.
        SelectObject (memory, previous);
        DeleteObject (bitmap);
    }

    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return image;
}
} // namespace vexlo::test
