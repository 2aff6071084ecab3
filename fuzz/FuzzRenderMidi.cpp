// Feeds arbitrary bytes to vexlo-render's MIDI reader, then places what it
// read on the frames of a render in small blocks, checking what the render
// relies on: finite times in order within the file's length, and frames in
// order with no block over its limit and no event early.
#include "BlockSchedule.h"
#include "MidiPhrase.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "vexlo fuzz check failed: %s\n", what);
    std::abort();
}

void checkTimes (const vexlo::render::MidiPhrase& phrase)
{
    if (! std::isfinite (phrase.seconds) || phrase.seconds < 0.0)
        fail ("the file's length is not a finite time from 0");

    double previous = 0.0;

    for (const auto* holder : phrase.events)
    {
        const auto t = holder->message.getTimeStamp();

        if (! std::isfinite (t) || t < previous || t > phrase.seconds)
            fail ("an event's time is not finite, in order and within the file's length");

        const auto size = holder->message.getRawDataSize();

        if (size < 2 || size > 3 || (holder->message.getRawData()[0] & 0x80) == 0
            || holder->message.getRawData()[0] >= 0xf0)
            fail ("an event is not a channel message");

        previous = t;
    }
}

void checkSchedule (const vexlo::render::MidiPhrase& phrase)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr int maxPerBlock = 4;

    // vexlo-render refuses longer files before it schedules them.
    if (phrase.seconds > 86400.0)
        return;

    const auto schedule = vexlo::render::scheduleInBlocks (phrase.events, sampleRate, blockSize, maxPerBlock);

    if (schedule.events.getNumEvents() != phrase.events.getNumEvents())
        fail ("the schedule lost or added events");

    juce::int64 previous = 0, block = -1;
    int inBlock = 0, late = 0;

    for (int i = 0; i < schedule.events.getNumEvents(); ++i)
    {
        const auto frame = (juce::int64) std::llround (schedule.events.getEventPointer (i)->message.getTimeStamp() * sampleRate);
        const auto wanted = (juce::int64) std::llround (phrase.events.getEventPointer (i)->message.getTimeStamp() * sampleRate);

        if (frame < previous || frame < wanted)
            fail ("a scheduled event is out of order or early");

        inBlock = frame / blockSize == block ? inBlock + 1 : 1;
        block = frame / blockSize;
        late += frame != wanted ? 1 : 0;

        if (inBlock > maxPerBlock)
            fail ("a block holds more events than its limit");

        previous = frame;
    }

    if (late != schedule.lateEvents || previous != schedule.latestFrame)
        fail ("the schedule's late count or last frame is wrong");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    vexlo::render::MidiPhrase phrase;
    juce::String error;

    if (! vexlo::render::parseMidiPhrase (data, size, phrase, error))
    {
        if (error.isEmpty() || phrase.events.getNumEvents() != 0)
            fail ("a refused file gave no reason or left events behind");

        return 0;
    }

    checkTimes (phrase);
    checkSchedule (phrase);
    return 0;
}
