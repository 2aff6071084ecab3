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

FileSystemPath SoundKeeper::getPath() const
{
    const juce::ScopedLock sl (lock);
    return path;
}

FileSystemPath SoundKeeper::getMissingPath() const
{
    const juce::ScopedLock sl (lock);
    return missingPath;
}

FileSystemPath SoundKeeper::getPathToSave() const
{
    const juce::ScopedLock sl (lock);

    if (restoring)
        return restoringPath;

    return sound != nullptr ? path : missingPath;
}

void SoundKeeper::setRestoringPath (const FileSystemPath& newPath)
{
    const juce::ScopedLock sl (lock);
    restoringPath = newPath;
    restoring = true;
}

void SoundKeeper::finishRestoring()
{
    const juce::ScopedLock sl (lock);

    // A sample that cannot be read now (a disk not mounted, a file moved
    // away for a while) keeps its place in the project.
    missingPath = sound != nullptr ? FileSystemPath() : restoringPath;
    restoringPath = {};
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

void SoundKeeper::replace (SamplerSoundPtr newSound, const FileSystemPath& newPath)
{
    juce::ReferenceCountedArray<juce::SamplerSound> unused;
    bool waiting = false;
    {
        const juce::ScopedLock sl (lock);

        if (sound != nullptr && sound != newSound)
            retired.add (sound);

        sound = std::move (newSound);
        path = sound != nullptr ? newPath : FileSystemPath();
        missingPath = {};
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
