#pragma once

// Who holds the sampler's sound besides the synthesiser and its voices: the
// processor's record of the loaded sound and its path, the path of a state
// being restored, the path of a restored sample that could not be read (kept
// in its place, so that the next save still names it), and every sound that
// was replaced while a voice may still play it. A replaced sound stays here until nothing else holds it and is then
// released off the audio thread (by the next replacement, or by the message
// thread's timer), so no voice ever drops the last reference to a sound.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "FileSystemPath.h"

// SamplerSound::Ptr is its base class's pointer; this one keeps the type.
using SamplerSoundPtr = juce::ReferenceCountedObjectPtr<juce::SamplerSound>;

class SoundKeeper : private juce::Timer
{
public:
    SoundKeeper() = default;
    ~SoundKeeper() override;

    // The loaded sound, counted, so that it outlives a replacement made on
    // another thread while the caller still reads it; nullptr when none.
    // Any thread but the audio thread.
    SamplerSoundPtr getSound() const;

    // The full path the loaded sound was read from; empty when none.
    FileSystemPath getPath() const;

    // The path a restore named but could not read; empty when the restored
    // sample loaded, or a sample was loaded (or failed to) since.
    FileSystemPath getMissingPath() const;

    // What a saved state should name: the path being restored while a
    // restore decodes it, otherwise the loaded sound's path, or the path
    // of the restored sample that could not be read.
    FileSystemPath getPathToSave() const;

    // Makes sound (which may be nullptr) the loaded one, read from path, and
    // forgets a missing one. The sound it replaces is kept until no voice
    // holds it. Call after the synthesiser has been given the new sound,
    // from any thread but the audio thread.
    void replace (SamplerSoundPtr sound, const FileSystemPath& path);

    // Marks the path that a restore is decoding, for getPathToSave; when it
    // is over, the path is kept as missing unless a sound was loaded.
    void setRestoringPath (const FileSystemPath& path);
    void finishRestoring();

    // How many replaced sounds still wait for their voices to let go.
    int getNumRetiredSounds() const;

private:
    void timerCallback() override;

    // Takes out of retired every sound nothing else holds, for the caller to
    // release once the lock is no longer held.
    juce::ReferenceCountedArray<juce::SamplerSound> takeUnused();

    mutable juce::CriticalSection lock;
    SamplerSoundPtr sound;
    FileSystemPath path, restoringPath, missingPath;
    bool restoring = false;
    juce::ReferenceCountedArray<juce::SamplerSound> retired;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundKeeper)
};
