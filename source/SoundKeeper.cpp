#include "SoundKeeper.h"

namespace
{
// Often enough that a replaced sample's memory goes back soon after its last
// note, rarely enough to cost the message thread nothing.
constexpr int releaseIntervalMs = 250;
} // namespace

SoundKeeper::~SoundKeeper()
{
    stopTimer();
}

SamplerSoundPtr SoundKeeper::getSound() const
{
    const juce::ScopedLock sl (lock);
    return sound;
}

juce::String SoundKeeper::getPath() const
{
    const juce::ScopedLock sl (lock);
    return path;
}

juce::String SoundKeeper::getPathToSave() const
{
    const juce::ScopedLock sl (lock);
    return restoring ? restoringPath : path;
}

void SoundKeeper::setRestoringPath (const juce::String& newPath)
{
    const juce::ScopedLock sl (lock);
    restoringPath = newPath;
    restoring = true;
}

void SoundKeeper::clearRestoringPath()
{
    const juce::ScopedLock sl (lock);
    restoringPath.clear();
    restoring = false;
}

int SoundKeeper::getNumRetiredSounds() const
{
    const juce::ScopedLock sl (lock);
    return retired.size();
}

juce::ReferenceCountedArray<juce::SamplerSound> SoundKeeper::takeUnused()
{
    juce::ReferenceCountedArray<juce::SamplerSound> unused;

    // A retired sound is in no synthesiser any more, so its count can only
    // fall: once ours is the only reference, no voice can take it again.
    for (int i = retired.size(); --i >= 0;)
        if (retired.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
            unused.add (retired.removeAndReturn (i));

    return unused;
}

void SoundKeeper::replace (SamplerSoundPtr newSound, const juce::String& newPath)
{
    juce::ReferenceCountedArray<juce::SamplerSound> unused;
    bool waiting = false;
    {
        const juce::ScopedLock sl (lock);

        if (sound != nullptr && sound != newSound)
            retired.add (sound);

        sound = std::move (newSound);
        path = sound != nullptr ? newPath : juce::String();
        unused = takeUnused();
        waiting = ! retired.isEmpty();
    }

    // A host may restore before any message loop exists; the next
    // replacement or the destructor releases what is left then.
    if (waiting && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (releaseIntervalMs);

    // unused goes here, outside the lock: it may hold hundreds of megabytes.
}

void SoundKeeper::timerCallback()
{
    juce::ReferenceCountedArray<juce::SamplerSound> unused;
    {
        const juce::ScopedLock sl (lock);
        unused = takeUnused();

        if (retired.isEmpty())
            stopTimer();
    }
}
