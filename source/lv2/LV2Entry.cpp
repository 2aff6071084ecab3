// The plug-in's LV2 entry point, vexlo_lv2_descriptor, which the library the
// host loads hands on (LV2Loader.cpp): the descriptor of JUCE's LV2 client
// with two of its functions wrapped.
//
// JUCE's client builds and deletes the processor on whatever thread the host
// calls instantiate and cleanup on, while the plug-in's own message thread,
// which the first instance starts, runs the processor's timers. LV2 ties
// neither call to a thread, and hosts that load plug-ins in the background
// call them off their GUI thread, several at once. Both calls therefore run
// one at a time, and under the message manager's lock, as JUCE's VST3 client
// does for the same work on Linux.
//
// JUCE's state restore says it succeeded whatever the processor did with the
// state; the wrapped restore reports a state the processor refused.
//
// While no window is open, the message thread that JUCE's client starts polls
// its queue and sleeps a millisecond in a loop: a thousand wakeups a second
// for an instance that does nothing. QuietMessageLoop takes its place with a
// dispatcher that sleeps until a message or an X event arrives.

// The plug-in message thread's header needs JUCE's X11 declarations, as in
// JUCE's own plug-in clients.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

// Declares lv2_descriptor, which JUCE's LV2 client defines.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include "SavedState.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace
{
const LV2_Descriptor& juceDescriptor()
{
    return *lv2_descriptor (0);
}

// One instantiate or cleanup at a time: each starts or ends a use of JUCE,
// whose count of users is a plain integer.
std::mutex lifecycleMutex;

// The lock needs a running message thread. The first instance would start
// it from inside JUCE's instantiate, and the last one stops it while it is
// deleted; holding the thread (and JUCE itself) here starts it before the
// lock is taken and stops it only after the lock is let go.
struct MessageThreadInUse
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
};

// Dispatches JUCE's messages in place of JUCE's plug-in message thread,
// waiting for them instead of polling. When the host opens the plug-in's
// window, JUCE's LV2 UI stops that thread to drive the queue from the host's
// idle calls; the stop request reaches this loop first, through the thread's
// listeners, and it gives way. JUCE restarts its own thread once the window
// closes; the next instantiate or cleanup takes over again.
class QuietMessageLoop : private juce::Thread, private juce::Thread::Listener
{
public:
    QuietMessageLoop() : juce::Thread ("Vexlo messages") { juceThread->addListener (this); }

    ~QuietMessageLoop() override
    {
        giveBack();
        juceThread->removeListener (this);
    }

    // Takes over from JUCE's thread when that thread runs and no one is
    // stopping it (a window's host-driven loop may be). JUCE calls the
    // listener with its own lock held, so this never asks JUCE's thread to
    // stop while holding the mutex that the listener takes.
    void takeOver()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (isThreadRunning() || ! juceThread->isThreadRunning() || juceThread->threadShouldExit())
                return;

            windowWantsQueue = false;
            takingOver = juce::Thread::getCurrentThreadId();
        }

        juceThread->stop();

        const std::lock_guard<std::mutex> lock (mutex);
        takingOver = {};

        if (windowWantsQueue)
            return;

        startThread();

        // As JUCE's thread does: whoever asks for the message thread next
        // finds this one.
        dispatching.wait (-1);
    }

    // Hands the queue back to JUCE's thread, which then ends as JUCE ends it.
    void giveBack()
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! isThreadRunning())
            return;

        stopDispatching();
        juceThread->start();
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        // With a display, JUCE makes its desktop on the first X event, and
        // making it may run gsettings to read the theme; JUCE 7.0.5 closes
        // that child's pipe twice, and the second close can take a file
        // another thread of the host has opened meanwhile. Made here, it is
        // made while the instantiate that started this loop waits for it.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            juce::Desktop::getInstance();

        dispatching.signal();

        while (! threadShouldExit())
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    void stopDispatching()
    {
        signalThreadShouldExit();
        juce::MessageManager::callAsync ([] {}); // ends the dispatcher's wait
        stopThread (-1);
    }

    // JUCE's thread is asked to stop: by takeOver, or by a window's loop,
    // which then dispatches on the host's thread.
    void exitSignalSent() override
    {
        if (takingOver.load() == juce::Thread::getCurrentThreadId())
            return;

        const std::lock_guard<std::mutex> lock (mutex);
        windowWantsQueue = true;

        if (isThreadRunning())
            stopDispatching();
    }

    juce::SharedResourcePointer<juce::MessageThread> juceThread;
    std::mutex mutex;
    std::atomic<juce::Thread::ThreadID> takingOver {};
    bool windowWantsQueue = false;
    juce::WaitableEvent dispatching;
};

std::unique_ptr<QuietMessageLoop> quietLoop;
int numInstances = 0;

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                        const LV2_Feature* const* features)
{
    const std::lock_guard<std::mutex> oneAtATime (lifecycleMutex);
    const MessageThreadInUse inUse;
    LV2_Handle handle = nullptr;

    {
        const juce::MessageManagerLock lock;
        handle = juceDescriptor().instantiate (&juceDescriptor(), sampleRate, bundlePath, features);
    }

    if (handle != nullptr)
    {
        if (numInstances++ == 0)
            quietLoop = std::make_unique<QuietMessageLoop>();

        quietLoop->takeOver();
    }

    return handle;
}

void cleanup (LV2_Handle instance)
{
    const std::lock_guard<std::mutex> oneAtATime (lifecycleMutex);
    const MessageThreadInUse inUse;

    // The last instance leaves JUCE's own thread running, for JUCE to end.
    if (--numInstances == 0)
        quietLoop = nullptr;

    {
        const juce::MessageManagerLock lock;
        juceDescriptor().cleanup (instance);
    }

    if (quietLoop != nullptr)
        quietLoop->takeOver();
}

const LV2_State_Interface& juceStateInterface()
{
    return *static_cast<const LV2_State_Interface*> (juceDescriptor().extension_data (LV2_STATE__interface));
}

// JUCE's restore hands the state to the processor on the calling thread, so
// a refusal it made shows in that thread's count.
LV2_State_Status restore (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                          uint32_t flags, const LV2_Feature* const* features)
{
    const auto refusalsBefore = SavedState::refusalsOnThisThread();
    const auto status = juceStateInterface().restore (instance, retrieve, handle, flags, features);

    if (status == LV2_STATE_SUCCESS && SavedState::refusalsOnThisThread() != refusalsBefore)
        return LV2_STATE_ERR_UNKNOWN;

    return status;
}

const void* extensionData (const char* uri)
{
    if (std::strcmp (uri, LV2_STATE__interface) != 0)
        return juceDescriptor().extension_data (uri);

    static const LV2_State_Interface state { juceStateInterface().save, restore };
    return &state;
}

const LV2_Descriptor* pluginDescriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor = [] {
        auto wrapped = juceDescriptor();
        wrapped.instantiate = instantiate;
        wrapped.cleanup = cleanup;
        wrapped.extension_data = extensionData;
        return wrapped;
    }();

    return &descriptor;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const LV2_Descriptor* vexlo_lv2_descriptor (uint32_t index)
{
    return pluginDescriptor (index);
}
