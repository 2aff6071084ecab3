// The library an LV2 host loads (libVexlo.so in the bundle). It loads the
// plug-in itself, JUCE's LV2 client with our entry point around it
// (libVexloJuce.so beside it, see LV2Entry.cpp), and hands the host that
// entry point's descriptor.
//
// lilv asks a library for lv2_descriptor before anything else, and JUCE's
// client defines lv2_descriptor itself, so the wrapped descriptor can only
// reach the host from a library of its own. The same holds for the window's
// UI descriptor (see LV2UIEntry.cpp): the bundle's UI names this library too.

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace
{
using EntryPoint = const LV2_Descriptor* (*) (uint32_t);
using UIEntryPoint = const LV2UI_Descriptor* (*) (uint32_t);

void* loadPlugin()
{
    Dl_info self {};

    if (::dladdr (reinterpret_cast<void*> (&lv2_descriptor), &self) == 0 || self.dli_fname == nullptr)
        return nullptr;

    auto path = std::string (self.dli_fname);
    path = path.substr (0, path.find_last_of ('/') + 1) + "libVexloJuce.so";

    // Never closed: JUCE's client keeps threads and singletons to the end of
    // the process.
    auto* library = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        std::fprintf (stderr, "Vexlo: %s\n", ::dlerror());
        return nullptr;
    }

    return library;
}

void* plugin()
{
    static void* const library = loadPlugin();
    return library;
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const auto entryPoint = plugin() != nullptr ? reinterpret_cast<EntryPoint> (::dlsym (plugin(), "vexlo_lv2_descriptor")) : nullptr;
    return entryPoint != nullptr ? entryPoint (index) : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const auto entryPoint = plugin() != nullptr ? reinterpret_cast<UIEntryPoint> (::dlsym (plugin(), "vexlo_lv2ui_descriptor")) : nullptr;
    return entryPoint != nullptr ? entryPoint (index) : nullptr;
}
