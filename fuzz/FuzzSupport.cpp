#include "FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace vexlo::fuzz
{
namespace
{
// One folder to a process: libFuzzer's fork mode starts its jobs at once, and
// jobs that picked the same free name would load each other's inputs while
// they are rewritten and deleted.
struct ScratchFolder
{
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("vexlo-fuzz-" + juce::String ((int) ::getpid()) + "-", "", false))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "vexlo fuzz check failed: %s\n", what);
    std::abort();
}
} // namespace

void initialise()
{
    // Never shut down: libFuzzer leaves through exit(), after JUCE's own
    // function-local statics (which shutting down would touch) are gone.
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
}

const juce::File& scratchFolder()
{
    static ScratchFolder scratch;
    return scratch.folder;
}

void renderWithNotesHeld (VexloAudioProcessor& processor)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;

    processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 0, (juce::uint8) 127), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 127, (juce::uint8) 1), 101);

    for (int block = 0; block < 2; ++block)
    {
        processor.processBlock (buffer, midi);
        midi.clear();

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    fail ("output sample is not finite");

        for (int c = 0; c < 2; ++c)
        {
            const auto level = processor.getRMSValue (c);

            if (! std::isfinite (level) || level < 0.0f)
                fail ("output level is not finite and non-negative");
        }
    }

    processor.releaseResources();
}
} // namespace vexlo::fuzz
