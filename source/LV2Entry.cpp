// The LV2 library's entry point. lilv, and with it every host built on it,
// asks a library for lv2_lib_descriptor before lv2_descriptor; ours hands out
// the descriptor of JUCE's LV2 client with two of its functions wrapped.
//
// JUCE's client builds and deletes the processor on whatever thread the host
// calls instantiate and cleanup on, while the plug-in's own message thread,
// which the first instance starts, runs the processor's timers. LV2 ties
// neither call to a thread, and hosts that load plug-ins in the background
// call them off their GUI thread, several at once. Both calls therefore run
// one at a time, and under the message manager's lock, as JUCE's VST3 client
// does for the same work on Linux.

// The plug-in message thread's header needs JUCE's X11 declarations, as in
// JUCE's own plug-in clients.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

// Declares lv2_descriptor too: JUCE's LV2 client defines it, and it stays
// exported for hosts that only know it.
#include <lv2/core/lv2.h>

#include <mutex>

namespace
{
const LV2_Descriptor& juceDescriptor()
{
    return *lv2_descriptor (0);
}

// The lock needs a running message thread. The first instance would start
// it from inside JUCE's instantiate, and the last one stops it while it is
// deleted; holding the thread (and JUCE itself) here starts it before the
// lock is taken and stops it only after the lock is let go.
// One instantiate or cleanup at a time: each starts or ends a use of JUCE,
// whose count of users is a plain integer.
std::mutex lifecycleMutex;

struct MessageThreadInUse
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
};

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                        const LV2_Feature* const* features)
{
    const std::lock_guard<std::mutex> oneAtATime (lifecycleMutex);
    const MessageThreadInUse inUse;
    const juce::MessageManagerLock lock;
    return juceDescriptor().instantiate (&juceDescriptor(), sampleRate, bundlePath, features);
}

void cleanup (LV2_Handle instance)
{
    const std::lock_guard<std::mutex> oneAtATime (lifecycleMutex);
    const MessageThreadInUse inUse;
    const juce::MessageManagerLock lock;
    juceDescriptor().cleanup (instance);
}

const LV2_Descriptor* pluginDescriptor (LV2_Lib_Handle, uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor = [] {
        auto wrapped = juceDescriptor();
        wrapped.instantiate = instantiate;
        wrapped.cleanup = cleanup;
        return wrapped;
    }();

    return &descriptor;
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Lib_Descriptor* lv2_lib_descriptor (const char*, const LV2_Feature* const*)
{
    static const LV2_Lib_Descriptor descriptor { nullptr, sizeof (LV2_Lib_Descriptor), [] (LV2_Lib_Handle) {},
                                                 pluginDescriptor };
    return &descriptor;
}
