#pragma once

#include <atomic>
#include <functional>

// Lets any thread, the audio thread included, wake a window that has stopped
// looking for changes, without allocating, locking or waiting: on Linux an
// eventfd that the message loop watches, written at most once per arming.
// Where there is none, arm() says so and the window keeps looking.
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();

    // Message thread: onWake runs on the message thread once, after the next
    // notify(). False where this platform cannot deliver it.
    bool arm (std::function<void()> onWake);
    void disarm();

    // Any thread. Cheap when nothing is armed: one relaxed load.
    void notify() noexcept
    {
        if (armed.load (std::memory_order_relaxed) && armed.exchange (false, std::memory_order_acq_rel))
            signal();
    }

    bool isArmed() const noexcept { return armed.load (std::memory_order_relaxed); }

private:
    void signal() noexcept;
    void woken();

    std::atomic<bool> armed { false };
    int fd = -1;
    bool watching = false;
    std::function<void()> callback;

    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;
};
