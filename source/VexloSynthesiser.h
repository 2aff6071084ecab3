#pragma once

// The processor's synthesiser: JUCE's own, with its lock reachable for the
// envelope update and a voice stealer that allocates nothing on the audio
// thread. The processor's voices and sound are set up in PluginProcessor.

#include <juce_audio_basics/juce_audio_basics.h>

// The framework's synthesiser, with its own lock made reachable so that the
// envelope update can hold it while it walks the sounds.
class VexloSynthesiser : public juce::Synthesiser
{
public:
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    static constexpr int maxStealableVoices = 16;

    // Whether a voice sounds, without the lock getVoice takes: the voices are
    // added before playback starts and only the audio thread starts and
    // stops them. Audio thread.
    bool anyVoiceActive() const noexcept
    {
        for (auto* voice : voices)
            if (voice->isVoiceActive())
                return true;

        return false;
    }

protected:
    // The framework's choice of voice, made without its list of candidates,
    // which it frees and allocates again on every steal (on the audio thread).
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound*, int midiChannel, int midiNoteNumber) const override;
};
