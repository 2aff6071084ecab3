#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vexlo::render
{
// A plug-in's wrapper files each block's events one by one into a sorted
// list, so a block's cost grows with the square of its count: a hundred
// thousand notes at one instant would take minutes. No real MIDI stream comes
// near this many in one block.
constexpr int maxEventsPerBlock = 1024;

// Events placed on the frames of a render made in blocks of blockSize, none
// holding more than maxPerBlock. What does not fit goes to the start of the
// next block with room, the order kept.
struct BlockSchedule
{
    // Each at its frame / sampleRate, so that rounding time * sampleRate gives the frame back.
    juce::MidiMessageSequence events;
    int lateEvents = 0;          // how many were moved
    juce::int64 mostLateBy = 0;  // frames: how far the latest of them moved
    juce::int64 latestFrame = 0; // the frame of the last event; 0 when none
};

// Times must be finite, in seconds from 0, small enough for their frames to
// fit 62 bits; the sequence sorted by time.
BlockSchedule scheduleInBlocks (const juce::MidiMessageSequence& events, double sampleRate, int blockSize,
                                int maxPerBlock = maxEventsPerBlock);
} // namespace vexlo::render
