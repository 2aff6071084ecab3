/*
 * Chooses which voice gives way to a new note, using a fixed array on the stack for its
 * candidates. One pass over the pool gathers them and marks the outer held notes, then a sort by
 * age lets each later search return its oldest match, the first search to find one deciding.
 */
#include "VexloSynthesiser.h"

#include <algorithm>
#include <array>

juce::SynthesiserVoice* VexloSynthesiser::findVoiceToSteal (juce::SynthesiserSound* sound, int midiChannel,
                                                            int midiNoteNumber) const
{
    // A larger pool could write past the end of the array below.
    if (voices.size() > maxStealableVoices)
        return juce::Synthesiser::findVoiceToSteal (sound, midiChannel, midiNoteNumber);

    // Candidates, oldest first; low and top are the lowest and highest notes
    // still held (not released), which are stolen only when nothing else is left.
    std::array<juce::SynthesiserVoice*, maxStealableVoices> usable {};
    int numUsable = 0;
    juce::SynthesiserVoice* low = nullptr;
    juce::SynthesiserVoice* top = nullptr;

    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (sound))
            continue;

        usable[(size_t) numUsable++] = voice;

        // Notes kept sounding by a pedal count as held here, even with their key up.
        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote();

            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;

            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    // Only the filled part is sorted, as the slots after it are null and the comparison
    // dereferences.
    std::sort (usable.begin(), usable.begin() + numUsable,
               [] (const juce::SynthesiserVoice* a, const juce::SynthesiserVoice* b) { return a->wasStartedBefore (*b); });

    if (top == low)
        top = nullptr;

    const auto oldestWhere = [&] (auto&& isWanted) -> juce::SynthesiserVoice* {
        const auto end = usable.begin() + numUsable;
        const auto found = std::find_if (usable.begin(), end, isWanted);
        return found != end ? *found : nullptr;
    };

    const auto isUnprotected = [&] (const juce::SynthesiserVoice* v) { return v != low && v != top; };

    // A repeated note takes its own voice first, even a protected one.
    if (auto* v = oldestWhere ([&] (auto* voice) { return voice->getCurrentlyPlayingNote() == midiNoteNumber; }))
        return v;

    if (auto* v = oldestWhere ([&] (auto* voice) { return isUnprotected (voice) && voice->isPlayingButReleased(); }))
        return v;

    if (auto* v = oldestWhere ([&] (auto* voice) { return isUnprotected (voice) && ! voice->isKeyDown(); }))
        return v;

    if (auto* v = oldestWhere (isUnprotected))
        return v;

    // With 40, 52 and 64 held, a new 60 has already taken 52; with just 40 and 64, it takes 64
    // here, keeping the bass. Null if no voice can play the sound.
    return top != nullptr ? top : low;
}
