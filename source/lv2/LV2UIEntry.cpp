// The plug-in's LV2 UI entry point, vexlo_lv2ui_descriptor, which the
// library the host loads hands on (LV2Loader.cpp): the UI descriptor of
// JUCE's LV2 client with its instantiate wrapped.
//
// JUCE's UI draws at the host's ui:scaleFactor option, or at JUCE's own
// reading of the desktop's scale (GNOME-style settings); a host that sends
// no such option (jalv sends none) on a desktop that asks for its scale
// through Xft.dpi (KDE, Xfce, plain X sessions) gets a window drawn at scale
// 1. Where the host gave no scale, the wrapped instantiate hands JUCE's UI
// the rest of the desktop's scale through the UI's own options interface,
// as a host would, and the UI asks the host for the size that takes.
//
// GDK_SCALE is left alone: a GTK host run with it scales every size it is
// told already.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "DesktopScale.h"

#include <cstring>

namespace
{
const LV2UI_Descriptor& juceDescriptor()
{
    return *lv2ui_descriptor (0);
}

const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;

    return nullptr;
}

bool hostGivesScale (const LV2_Options_Option* options, LV2_URID scaleKey)
{
    for (auto* o = options; o != nullptr && o->key != 0; ++o)
        if (o->context == LV2_OPTIONS_INSTANCE && o->key == scaleKey)
            return true;

    return false;
}

LV2UI_Handle instantiate (const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundlePath,
                          LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                          const LV2_Feature* const* features)
{
    auto* ui = juceDescriptor().instantiate (descriptor, pluginUri, bundlePath, write, controller, widget, features);
    const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));

    if (ui == nullptr || map == nullptr)
        return ui;

    const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
    const auto request = DesktopScale::requested();

    if (request.fromGdk || hostGivesScale (static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options)), scaleKey))
        return ui;

    // JUCE's UI runs its messages on this thread now (the host's), so its
    // desktop can be asked here.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto extra = (float) DesktopScale::beyond (display != nullptr ? display->scale : 1.0, request.scale);
    const auto* options = static_cast<const LV2_Options_Interface*> (juceDescriptor().extension_data (LV2_OPTIONS__interface));

    if (extra > 1.0f && options != nullptr && options->set != nullptr)
    {
        const LV2_Options_Option scale[] {
            { LV2_OPTIONS_INSTANCE, 0, scaleKey, sizeof (float), map->map (map->handle, LV2_ATOM__Float), &extra },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        options->set (ui, scale);
    }

    return ui;
}

const LV2UI_Descriptor* uiDescriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2UI_Descriptor descriptor = [] {
        auto wrapped = juceDescriptor();
        wrapped.instantiate = instantiate;
        return wrapped;
    }();

    return &descriptor;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const LV2UI_Descriptor* vexlo_lv2ui_descriptor (uint32_t index)
{
    return uiDescriptor (index);
}
