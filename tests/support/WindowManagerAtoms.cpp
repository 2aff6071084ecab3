// JUCE's X11 windows set WM_PROTOCOLS and friends, atoms that a window manager
// normally creates; on a bare Xvfb they do not exist, JUCE reads them as 0 and
// the server kills the process with BadAtom when a popup menu opens. Creating
// them before JUCE connects, on a connection kept open so that the server does
// not reset and forget them, gives the menu tests a server like a desktop's.
#include <X11/Xlib.h>

#include <initializer_list>

namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if ((display = XOpenDisplay (nullptr)) == nullptr)
            return;

        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                  "WM_CHANGE_STATE", "WM_STATE" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
};

const WindowManagerAtoms atoms;
} // namespace
