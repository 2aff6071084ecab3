// vexlo-view-host BUNDLE [--aware] [--scale] [--ignore-resize | --resize-only-if-size-differs] [--bmp FILE]
//
// Opens a VST3 plug-in's editor the way a plain host does, with the VST3
// interfaces alone (no framework between host and plug-in): the view's
// getSize() sizes a top-level window, attached() puts the view in it, and
// IPlugFrame::resizeView() requests are logged and, unless --ignore-resize,
// obeyed (with --resize-only-if-size-differs, only when the view's getSize()
// does not already report the requested size). --aware makes the host per-monitor DPI aware (otherwise it is DPI
// unaware, as a host without a manifest is); --scale hands the view the
// window's DPI scale through IPlugViewContentScaleSupport after attaching.
// Prints what each side reports, and with --bmp writes what the window shows.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;

namespace Steinberg
{
// The interface headers only declare these ids; they are defined here because the queryInterface()
// and createInstance() calls below need them at link time.
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
DEF_CLASS_IID (IPlugViewContentScaleSupport)
namespace Vst
{
DEF_CLASS_IID (IComponent)
DEF_CLASS_IID (IEditController)
DEF_CLASS_IID (IConnectionPoint)
}
} // namespace Steinberg

namespace
{
// Shared by wmain, the frame's resizeView() and the reporting functions, since the plug-in calls
// the frame back without any context of the host's.
HWND hostWindow = nullptr;
IPlugView* view = nullptr;
// Both flags are set from the command line before the plug-in is loaded and are read only in
// resizeView().
bool obeyResize = true;
bool onlyWhenSizeDiffers = false;

UINT dpiOf (HWND window)
{
    using GetDpiForWindowFn = UINT (WINAPI*) (HWND);
    // Looked up at run time, once, because older Windows versions lack the function; the program
    // would not start there if it were linked directly. 0 means the DPI is unknown.
    static auto fn = (GetDpiForWindowFn) (void*) GetProcAddress (GetModuleHandleW (L"user32.dll"), "GetDpiForWindow");
    return fn != nullptr ? fn (window) : 0;
}

RECT clientToWindow (int width, int height)
{
    // The rectangle grows outwards from (0, 0), so left and top come back negative and callers
    // must use the differences. The style has to match the one the window is created with.
    RECT r { 0, 0, width, height };
    AdjustWindowRect (&r, WS_OVERLAPPEDWINDOW, FALSE);
    return r;
}

void printClient (const char* when)
{
    RECT client {};
    GetClientRect (hostWindow, &client);
    // The topmost child is taken to be the plug-in's window. Before attached() there is none, and
    // the size prints as 0 x 0.
    HWND child = GetWindow (hostWindow, GW_CHILD);
    RECT childRect {};
    if (child != nullptr)
        GetWindowRect (child, &childRect);
    std::printf ("%s: host client %ld x %ld, plug-in child window %ld x %ld\n", when, client.right, client.bottom,
                 childRect.right - childRect.left, childRect.bottom - childRect.top);
}

// The plug-in's way back into the host. A request that is obeyed goes round in a circle: the view
// calls resizeView(), the frame resizes the window and then calls the view's onSize().
struct Frame : IPlugFrame
{
    tresult PLUGIN_API resizeView (IPlugView* v, ViewRect* r) override
    {
        ViewRect current;
        // Asked before anything is changed, so the log and the comparison below show what the view
        // reported at the time of its request.
        v->getSize (&current);
        std::printf ("plug-in asks resizeView %d x %d, its getSize says %d x %d%s\n", r->getWidth(), r->getHeight(),
                     current.getWidth(), current.getHeight(), obeyResize ? "" : " (ignored)");
        if (! obeyResize)
            return kResultFalse;
        // Some hosts take a request for the size the view already reports as
        // nothing to do.
        if (onlyWhenSizeDiffers && current.getWidth() == r->getWidth() && current.getHeight() == r->getHeight())
            return kResultTrue;
        // The window is resized before onSize(), so the view finds its parent at the new size
        // already. SWP_NOMOVE makes the two zeros for the position irrelevant.
        const auto w = clientToWindow (r->getWidth(), r->getHeight());
        SetWindowPos (hostWindow, nullptr, 0, 0, w.right - w.left, w.bottom - w.top, SWP_NOMOVE | SWP_NOZORDER);
        return v->onSize (r);
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // One base class means one pointer serves both ids. Any other interface is refused with a
        // null result, as COM rules ask.
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The frame lives on wmain's stack, so counting references must never delete it; it only has
    // to outlive the view.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

LRESULT CALLBACK windowProc (HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    // Nothing here posts a quit message: the run ends after the timed pumps in wmain.
    return DefWindowProcW (w, msg, wp, lp);
}

// Runs this thread's message loop for about the given time. The plug-in's timers, painting and
// posted work on this thread only proceed while messages are dispatched, so each measurement that
// depends on them needs a pump first.
void pump (int milliseconds)
{
    const auto end = GetTickCount() + (DWORD) milliseconds;
    while (GetTickCount() < end)
    {
        MSG msg;
        // The null window takes in messages for all windows of the thread, the plug-in's child
        // included. The queue is emptied before each sleep.
        while (PeekMessageW (&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&msg);
            DispatchMessageW (&msg);
        }
        Sleep (10);
    }
}

// Copies the client area from the screen instead of asking the window to draw, so the file shows
// what a user would see there, including anything lying on top. Returns false if the file cannot
// be opened or fully written.
bool writeCapture (const std::wstring& path)
{
    RECT client {};
    GetClientRect (hostWindow, &client);
    POINT origin { 0, 0 };
    ClientToScreen (hostWindow, &origin);
    const int width = client.right, height = client.bottom;
    auto* screen = GetDC (nullptr);
    auto* memory = CreateCompatibleDC (screen);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height stores the top row first, so the rows need no flipping.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    auto* bitmap = CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* previous = SelectObject (memory, bitmap);
    BitBlt (memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    // GDI may still hold the copy in its batch; the flush makes sure bits is filled before it is
    // read directly.
    GdiFlush();
    // A plain 32-bit BMP: any image tool reads it.
    BITMAPFILEHEADER header {};
    header.bfType = 0x4d42;
    header.bfOffBits = sizeof (BITMAPFILEHEADER) + sizeof (BITMAPINFOHEADER);
    // For 600 x 400 that is 14 + 40 + 960000 = 960054 bytes. Rows of 4-byte pixels need no
    // padding.
    header.bfSize = header.bfOffBits + (DWORD) (width * height * 4);
    bool ok = false;
    if (auto* f = _wfopen (path.c_str(), L"wb"))
    {
        ok = std::fwrite (&header, sizeof header, 1, f) == 1 && std::fwrite (&info.bmiHeader, sizeof info.bmiHeader, 1, f) == 1
             && std::fwrite (bits, 4, (size_t) (width * height), f) == (size_t) (width * height);
        std::fclose (f);
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the previous one
    // goes back first.
    SelectObject (memory, previous);
    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return ok;
}
} // namespace

// Exit code 2 means a bad command line, 1 a plug-in that could not be loaded or shown.
int wmain (int argc, wchar_t** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: vexlo-view-host BUNDLE [--aware] [--scale] [--ignore-resize | --resize-only-if-size-differs] [--bmp FILE]\n");
        return 2;
    }

    bool aware = false, scale = false;
    std::wstring bmp;
    // Options start after BUNDLE. A --bmp without a file name after it ends up as an unknown
    // option.
    for (int i = 2; i < argc; ++i)
    {
        const std::wstring a = argv[i];
        if (a == L"--aware") aware = true;
        else if (a == L"--scale") scale = true;
        else if (a == L"--ignore-resize") obeyResize = false;
        else if (a == L"--resize-only-if-size-differs") onlyWhenSizeDiffers = true;
        else if (a == L"--bmp" && i + 1 < argc) bmp = argv[++i];
        else { std::fprintf (stderr, "unknown option\n"); return 2; }
    }

    // Has to come before the first window and before the plug-in is loaded: the process's
    // awareness is fixed once it has been used.
    if (aware)
    {
        using SetContextFn = BOOL (WINAPI*) (HANDLE);
        auto fn = (SetContextFn) (void*) GetProcAddress (GetModuleHandleW (L"user32.dll"), "SetProcessDpiAwarenessContext");
        std::printf ("host per-monitor DPI aware: %s\n", fn != nullptr && fn ((HANDLE) -4) ? "yes" : "FAILED");
    }

    {
        using GetContextFn = HANDLE (WINAPI*)();
        using AwarenessFn = int (WINAPI*) (HANDLE);
        // Reads back what the thread really got, whether or not --aware was given. On a system
        // without these functions the line is left out.
        auto* user32 = GetModuleHandleW (L"user32.dll");
        auto getContext = (GetContextFn) (void*) GetProcAddress (user32, "GetThreadDpiAwarenessContext");
        auto awareness = (AwarenessFn) (void*) GetProcAddress (user32, "GetAwarenessFromDpiAwarenessContext");
        if (getContext != nullptr && awareness != nullptr)
            std::printf ("host thread DPI awareness: %d (0 unaware, 1 system, 2 per monitor)\n", awareness (getContext()));
    }

    {
        // Windows tells a DPI unaware process 96 here whatever the real scale, so this shows
        // whether sizes are being virtualised.
        auto* dc = GetDC (nullptr);
        std::printf ("screen LOGPIXELSX as the host sees it: %d\n", GetDeviceCaps (dc, LOGPIXELSX));
        ReleaseDC (nullptr, dc);
    }

    // For C:\x\A.vst3 this gives C:\x\A.vst3\Contents\x86_64-win\A.vst3. Without a separator
    // find_last_of() returns npos, and npos + 1 wraps to 0, which keeps the whole name. BUNDLE
    // must not end in a separator, or the file name comes out empty.
    const std::wstring module = std::wstring (argv[1]) + L"\\Contents\\x86_64-win\\" +
                                std::wstring (argv[1]).substr (std::wstring (argv[1]).find_last_of (L"\\/") + 1);
    auto* library = LoadLibraryW (module.c_str());
    if (library == nullptr) { std::fprintf (stderr, "cannot load the module\n"); return 1; }

    using InitDll = bool (PLUGIN_API*)();
    // The entry point is optional, but where it exists it must run before the factory is asked
    // for.
    if (auto init = (InitDll) (void*) GetProcAddress (library, "InitDll")) init();
    using GetFactory = IPluginFactory* (PLUGIN_API*)();
    auto getFactory = (GetFactory) (void*) GetProcAddress (library, "GetPluginFactory");
    if (getFactory == nullptr) { std::fprintf (stderr, "no GetPluginFactory\n"); return 1; }
    auto* factory = getFactory();

    Vst::IComponent* component = nullptr;
    // Takes the first audio class that can really be created; one that fails is passed over and
    // the search goes on.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info;
        factory->getClassInfo (i, &info);
        if (std::strcmp (info.category, "Audio Module Class") == 0
            && factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component) == kResultOk)
            break;
    }
    if (component == nullptr) { std::fprintf (stderr, "no audio component\n"); return 1; }
    component->initialize (nullptr);

    TUID controllerId;
    Vst::IEditController* controller = nullptr;
    // Expects the controller to be a class of its own; a plug-in that names none stops here.
    if (component->getControllerClassId (controllerId) != kResultOk
        || factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) != kResultOk)
    {
        std::fprintf (stderr, "no edit controller\n");
        return 1;
    }
    controller->initialize (nullptr);

    // Both start as null and the interface is optional on either side: the halves are connected
    // only when both have it. This is done before createView(), so they can already exchange
    // messages when the editor is made.
    Vst::IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
    component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
    controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    view = controller->createView (Vst::ViewType::kEditor);
    if (view == nullptr) { std::fprintf (stderr, "no editor view\n"); return 1; }
    Frame frame;
    // Set before attached(), so that a resize requested while attaching already reaches the frame.
    view->setFrame (&frame);

    ViewRect size;
    view->getSize (&size);
    std::printf ("getSize before attached: %d x %d\n", size.getWidth(), size.getHeight());

    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW (nullptr);
    windowClass.lpszClassName = L"VexloViewHost";
    windowClass.hbrBackground = (HBRUSH) GetStockObject (WHITE_BRUSH);
    RegisterClassW (&windowClass);
    const auto outer = clientToWindow (size.getWidth(), size.getHeight());
    hostWindow = CreateWindowW (L"VexloViewHost", L"view host", WS_OVERLAPPEDWINDOW, 20, 20, outer.right - outer.left,
                                outer.bottom - outer.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    ShowWindow (hostWindow, SW_SHOW);
    std::printf ("host window DPI (GetDpiForWindow): %u\n", dpiOf (hostWindow));
    printClient ("host window made from getSize");

    if (view->attached (hostWindow, kPlatformTypeHWND) != kResultOk) { std::fprintf (stderr, "attached failed\n"); return 1; }
    // Gives a resize that the plug-in posts for later the time to arrive before the sizes are
    // printed.
    pump (300);
    printClient ("after attached");

    if (scale)
    {
        IPlugViewContentScaleSupport* scaleSupport = nullptr;
        if (view->queryInterface (IPlugViewContentScaleSupport::iid, (void**) &scaleSupport) == kResultOk)
        {
            // 96 DPI is scale 1, so a window at 144 DPI hands over 1.50.
            const auto factor = (float) dpiOf (hostWindow) / 96.0f;
            std::printf ("setContentScaleFactor (%.2f)\n", factor);
            scaleSupport->setContentScaleFactor (factor);
            scaleSupport->release();
        }
        else
        {
            std::printf ("the view has no IPlugViewContentScaleSupport\n");
        }
    }

    pump (1500); // the wrapper checks the window's scale on a 500 ms timer
    view->getSize (&size);
    std::printf ("getSize at the end: %d x %d\n", size.getWidth(), size.getHeight());
    printClient ("at the end");

    // Must happen while the view is still attached and the window is on the screen.
    if (! bmp.empty() && ! writeCapture (bmp))
        std::fprintf (stderr, "cannot write the capture\n");

    // Taken down from the outside in: the view leaves the window and is released before its
    // controller, the halves are disconnected before either is terminated, and the window goes
    // last.
    view->removed();
    view->release();
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        // Gives back the references that queryInterface() added.
        componentPoint->release();
        controllerPoint->release();
    }
    controller->terminate();
    controller->release();
    component->terminate();
    component->release();
    DestroyWindow (hostWindow);
    return 0;
}
