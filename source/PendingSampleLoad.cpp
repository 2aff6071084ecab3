#include "PendingSampleLoad.h"
#include "PluginProcessor.h"

void PendingSampleLoad::request (const juce::String& newPath)
{
    {
        const juce::ScopedLock sl (lock);
        path = newPath;
        pending = true;
        ++generation;
    }
    triggerAsyncUpdate();
}

void PendingSampleLoad::cancel()
{
    cancelPendingUpdate();
    const juce::ScopedLock sl (lock);
    pending = false;
    path.clear();
    ++generation;
}

std::optional<juce::String> PendingSampleLoad::pendingPath() const
{
    const juce::ScopedLock sl (lock);
    return pending ? std::optional<juce::String> (path) : std::nullopt;
}

void PendingSampleLoad::handleAsyncUpdate()
{
    juce::String toLoad;
    juce::uint64 requestGeneration;
    {
        const juce::ScopedLock sl (lock);

        if (! pending)
            return;

        toLoad = path;
        requestGeneration = generation;
    }

    // The path stays pending while the file decodes, so a save made in the
    // meantime still names it; a newer request keeps its own.
    processor.loadFile (toLoad);

    const juce::ScopedLock sl (lock);

    if (generation == requestGeneration)
    {
        pending = false;
        path.clear();
    }
}
