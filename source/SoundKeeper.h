#pragma once

// Who holds the sampler's sound besides the synthesiser and its voices: the
// processor's record of the loaded sound and its path, the path of a state
// being restored, and every sound that was replaced while a voice may still
// play it. A replaced sound stays here until nothing else holds it and is then
// released off the audio thread (by the next replacement, or by the message
// thread's timer), so no voice ever drops the last reference to a sound.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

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
    juce::String getPath() const;

    // What a saved state should name: the path being restored while a
    // restore decodes it, otherwise the loaded sound's path.
    juce::String getPathToSave() const;

    // Makes sound (which may be nullptr) the loaded one, read from path. The
    // sound it replaces is kept until no voice holds it. Call after the
    // synthesiser has been given the new sound, from any thread but the
    // audio thread.
    void replace (SamplerSoundPtr sound, const juce::String& path);

    // Marks the path that a restore is decoding, for getPathToSave.
    void setRestoringPath (const juce::String& path);
    void clearRestoringPath();

    // How many replaced sounds still wait for their voices to let go.
    int getNumRetiredSounds() const;

private:
    void timerCallback() override;

    // Takes out of retired every sound nothing else holds, for the caller to
    // release once the lock is no longer held.
    juce::ReferenceCountedArray<juce::SamplerSound> takeUnused();

    mutable juce::CriticalSection lock;
    SamplerSoundPtr sound;
    juce::String path, restoringPath;
    bool restoring = false;
    juce::ReferenceCountedArray<juce::SamplerSound> retired;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundKeeper)
};
