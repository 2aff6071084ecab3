#pragma once

// The sample path of a state restored on a host thread, held until the message
// thread loads it; setStateInformation hands it over and getStateInformation
// still names it while it waits.

#include <juce_events/juce_events.h>

#include <optional>

class VexloAudioProcessor;

// Hands a sample path restored on a host thread over to the message thread.
class PendingSampleLoad : private juce::AsyncUpdater
{
public:
    explicit PendingSampleLoad (VexloAudioProcessor& p) : processor (p) {}
    ~PendingSampleLoad() override { cancelPendingUpdate(); }

    void request (const juce::String& path);
    void cancel();
    std::optional<juce::String> pendingPath() const;

private:
    void handleAsyncUpdate() override;

    VexloAudioProcessor& processor;
    juce::CriticalSection lock;
    juce::String path;
    bool pending = false;
    juce::uint64 generation = 0;
};
