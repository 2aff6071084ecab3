/*
 * Walks the sorted events once, turning times into frames and pushing overflow into later blocks;
 * the running latestFrame keeps the output in order.
 */
#include "BlockSchedule.h"

#include <cmath>

namespace vexlo::render
{
BlockSchedule scheduleInBlocks (const juce::MidiMessageSequence& events, double sampleRate, int blockSize,
                                int maxPerBlock)
{
    jassert (blockSize > 0 && maxPerBlock > 0);
    BlockSchedule schedule;
    // No frame gives block -1, so the first event always opens a block.
    juce::int64 block = -1; // the block being filled
    int inBlock = 0;        // events in it so far

    for (const auto* holder : events)
    {
        const auto& message = holder->message;
        const auto wanted = juce::jmax ((juce::int64) 0, (juce::int64) std::llround (message.getTimeStamp() * sampleRate));
        // Never earlier than the last placed event, so followers of a moved event queue behind it.
        auto frame = juce::jmax (wanted, schedule.latestFrame);

        if (frame / blockSize != block)
        {
            block = frame / blockSize;
            inBlock = 0;
        }
        else if (inBlock == maxPerBlock)
        {
            // With 512-frame blocks and a limit of 1024, the 1025th event at frame 0 lands on
            // frame 512.
            ++block;
            inBlock = 0;
            frame = block * blockSize;
        }

        ++inBlock;
        schedule.lateEvents += frame != wanted ? 1 : 0;
        schedule.mostLateBy = juce::jmax (schedule.mostLateBy, frame - wanted);
        schedule.latestFrame = frame;
        schedule.events.addEvent (juce::MidiMessage (message, (double) frame / sampleRate));
    }

    return schedule;
}
} // namespace vexlo::render
