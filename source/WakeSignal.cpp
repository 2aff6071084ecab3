#include "WakeSignal.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/eventfd.h>
 #include <unistd.h>
#endif

#include <cstdint>
#include <utility>

WakeSignal::WakeSignal()
{
#if JUCE_LINUX || JUCE_BSD
    fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
#endif
}

WakeSignal::~WakeSignal()
{
    disarm();

#if JUCE_LINUX || JUCE_BSD
    if (watching)
        juce::LinuxEventLoop::unregisterFdCallback (fd);

    if (fd >= 0)
        ::close (fd);
#endif
}

bool WakeSignal::arm (std::function<void()> onWake)
{
#if JUCE_LINUX || JUCE_BSD
    if (fd < 0)
        return false;

    callback = std::move (onWake);

    // Watched from the first arming on: registering costs the message loop
    // a lock and an allocation, so it is not done at every sleep.
    if (! watching)
    {
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { woken(); });
        watching = true;
    }

    armed.store (true);
    return true;
#else
    juce::ignoreUnused (onWake);
    return false;
#endif
}

void WakeSignal::disarm()
{
    armed.store (false);
    callback = nullptr;
}

void WakeSignal::signal() noexcept
{
#if JUCE_LINUX || JUCE_BSD
    // Never blocks: the counter only overflows after 2^64 - 2 writes unread.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
#endif
}

void WakeSignal::woken()
{
#if JUCE_LINUX || JUCE_BSD
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read (fd, &count, sizeof (count));
#endif

    // A wake that arrives after disarm() finds no callback and is dropped.
    if (auto onWake = std::exchange (callback, nullptr))
        onWake();
}
