// After prepareToPlay the audio thread must never allocate or free, and may
// take no lock but the synthesiser's own. These tests run processBlock on a thread of
// their own with a probe armed around each call.
#include "AudioFixtures.h"
#include "AudioThreadProbe.h"
#include "ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

struct VexloAudioProcessorTestPeer
{
    static const juce::Synthesiser& synthesiser (const VexloAudioProcessor& p) { return p.synthesiser; }
    static int retiredSounds (const VexloAudioProcessor& p) { return p.soundKeeper.getNumRetiredSounds(); }
};

using namespace vexlo::test;

namespace
{
volatile void* volatile sink = nullptr;
constexpr int maxBlockSize = 4096;

// Runs fn on a new thread, as a host's audio callback would, and waits.
template <typename Fn>
void onAudioThread (Fn&& fn)
{
    std::thread thread (std::forward<Fn> (fn));
    thread.join();
}

// Every block size 1..4096 is run. Each size takes its turn with 0 to 4
// notes by size modulo 5, and the sizes hosts favour (powers of two and their
// neighbours) run with every note count. Note-ons and note-offs land inside
// the blocks, and every seventh size starts with an envelope change.
std::vector<std::pair<int, int>> blockPlan()
{
    std::vector<std::pair<int, int>> plan;

    for (int size = 1; size <= maxBlockSize; ++size)
    {
        const auto isFavoured = juce::isPowerOfTwo (size) || juce::isPowerOfTwo (size + 1)
                                || juce::isPowerOfTwo (size - 1);

        if (isFavoured)
            for (int notes = 0; notes <= 4; ++notes)
                plan.emplace_back (size, notes);
        else
            plan.emplace_back (size, size % 5);
    }

    return plan;
}

struct RealtimeTest : ::testing::Test
{
    void SetUp() override
    {
        const auto file = temp.file ("long.wav");
        ASSERT_TRUE (writeAudioFile (file, makeSine (2, 10 * 48000, hostRate, 220.0, 0.5f), hostRate));
        processor.loadFile (file.getFullPathName());
        ASSERT_NE (processor.getSound(), nullptr);

        // A short release leaves voices in every state: attacking, sustaining,
        // releasing, free, and stolen.
        setValue (processor, "ATTACK", 0.002f);
        setValue (processor, "RELEASE", 0.01f);

        const auto& synth = VexloAudioProcessorTestPeer::synthesiser (processor);
        probe::allowLocksWithin (&synth, sizeof (VexloSynthesiser));
    }

    void TearDown() override { probe::allowLocksWithin (nullptr, 0); }

    TempFolder temp;
    VexloAudioProcessor processor;
};
} // namespace

// Guards the guard: the probe must see what it is meant to catch, or every
// test below would pass for nothing.
TEST (RealtimeProbe, SeesAllocationsAndLocksOnTheArmedThreadOnly)
{
    juce::CriticalSection allowed, other;
    probe::allowLocksWithin (&allowed, sizeof (allowed));

    probe::Counts seen;
    onAudioThread ([&] {
        probe::arm();
        auto* made = new int (1);
        sink = made; // escapes, so the compiler cannot drop the pair
        delete made;
        juce::Array<float> grows;
        grows.add (1.0f); // JUCE's HeapBlock: malloc/realloc, not operator new
        sink = grows.data();
        { const juce::ScopedLock sl (allowed); }
        { const juce::ScopedLock sl (other); }
        seen = probe::disarm();
    });

    EXPECT_GE (seen.allocations, 2u);
    EXPECT_GE (seen.frees, 1u); // the int; the array frees its storage after disarm

    if (probe::canCountLocks())
    {
        EXPECT_EQ (seen.allowedLocks, 1u);
        EXPECT_EQ (seen.otherLocks, 1u);
        EXPECT_EQ (seen.firstOtherLock, static_cast<const void*> (&other));
    }

    // Another thread's allocations, made while this one is armed, are not counted.
    std::atomic<bool> go { false }, done { false };
    std::thread elsewhere ([&] {
        while (! go) std::this_thread::yield();
        for (int i = 0; i < 100; ++i)
            delete new int (i);
        done = true;
    });

    onAudioThread ([&] {
        probe::arm();
        go = true;
        while (! done) {}
        seen = probe::disarm();
    });
    elsewhere.join();
    EXPECT_EQ (seen.allocations, 0u);
    EXPECT_EQ (seen.frees, 0u);

    probe::allowLocksWithin (nullptr, 0);
}

namespace
{
struct PlanResult
{
    std::vector<std::string> allocationFaults, lockFaults;
    std::size_t allowedLocks = 0, blocks = 0, soundingBlocks = 0, heldBlocksWithNotes = 0;
};

// Runs the whole plan on an audio thread of its own, the probe armed around
// every processBlock call only.
PlanResult runPlan (VexloAudioProcessor& processor)
{
    const auto plan = blockPlan();
    const int notes[] { 48, 55, 60, 67 };
    PlanResult result;

    onAudioThread ([&] {
        processor.setPlayConfigDetails (0, 2, hostRate, maxBlockSize);
        processor.prepareToPlay (hostRate, maxBlockSize);

        // Storage made before the first block, as a host's would be.
        juce::AudioBuffer<float> buffer (2, maxBlockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        int step = 0;

        for (const auto& [size, noteCount] : plan)
        {
            if (++step % 7 == 0) // an envelope change reaches the next block
                processor.getValueTree().state.setProperty ("touched", step, nullptr);

            // Three blocks per step: notes start inside the first, are held
            // through the second and stop inside the third.
            for (int phase = 0; phase < 3; ++phase)
            {
                buffer.setSize (2, size, false, false, true);
                midi.clear();

                for (int n = 0; n < noteCount; ++n)
                {
                    const auto position = (n * size) / noteCount;

                    if (phase == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, notes[n], (juce::uint8) 100), position);
                    else if (phase == 2)
                        midi.addEvent (juce::MidiMessage::noteOff (1, notes[n]), size - 1 - position);
                }

                probe::arm();
                processor.processBlock (buffer, midi);
                const auto seen = probe::disarm();

                ++result.blocks;
                result.allowedLocks += seen.allowedLocks;

                // A block of a few samples may fall on a zero crossing.
                if (noteCount > 0 && phase == 1 && size >= 64)
                {
                    ++result.heldBlocksWithNotes;
                    result.soundingBlocks += buffer.getMagnitude (0, 0, size) > 0.01f ? 1 : 0;
                }

                const auto where = "block of " + std::to_string (size) + " samples with " + std::to_string (noteCount)
                                   + " notes, phase " + std::to_string (phase) + ": ";

                if (seen.allocations != 0 || seen.frees != 0)
                    result.allocationFaults.push_back (where + std::to_string (seen.allocations) + " allocations, "
                                                       + std::to_string (seen.frees) + " frees");

                if (seen.otherLocks != 0 || seen.waits != 0)
                    result.lockFaults.push_back (where + std::to_string (seen.otherLocks) + " other locks (first at "
                                                 + juce::String::toHexString ((juce::pointer_sized_int) seen.firstOtherLock).toStdString()
                                                 + "), " + std::to_string (seen.waits) + " waits");
            }
        }

        processor.releaseResources();
    });

    return result;
}
} // namespace

TEST_F (RealtimeTest, ProcessBlockNeverAllocatesOrFreesAtAnyBlockSizeWithZeroToFourNotes)
{
    const auto result = runPlan (processor);

    EXPECT_TRUE (result.allocationFaults.empty())
        << result.allocationFaults.size() << " blocks allocated or freed, first: " << result.allocationFaults.front();

    // Every held block with notes must actually have sounded, or the plan
    // would have exercised nothing.
    EXPECT_GT (result.heldBlocksWithNotes, 3000u);
    EXPECT_EQ (result.soundingBlocks, result.heldBlocksWithNotes);
}

TEST_F (RealtimeTest, ProcessBlockTakesNoLockButTheSynthesisersOwn)
{
    if (! probe::canCountLocks())
        GTEST_SKIP() << "ThreadSanitizer intercepts pthread_mutex_lock itself, and replacing it here would hide "
                        "every lock from TSan; the other builds count locks";

    const auto result = runPlan (processor);

    EXPECT_TRUE (result.lockFaults.empty())
        << result.lockFaults.size() << " blocks took another lock or waited, first: " << result.lockFaults.front();

    // The synthesiser takes its own lock at least once per block; had the
    // probe seen no lock at all this test would prove nothing.
    EXPECT_GE (result.allowedLocks, result.blocks);
}

// A new sample replaces the old one while voices still play it. The old
// sound, up to hundreds of megabytes, must not be freed when the last of
// those voices lets go on the audio thread, but later on the message thread.
TEST_F (RealtimeTest, ReloadingWhileNotesSoundFreesNothingOnTheAudioThread)
{
    const auto other = temp.file ("other.wav");
    ASSERT_TRUE (writeAudioFile (other, makeSine (2, 2 * 48000, rate, 330.0, 0.5f), rate));
    const juce::String paths[] { temp.file ("long.wav").getFullPathName(), other.getFullPathName() };

    constexpr int blockSize = 256;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, soundingBlocks { 0 };
    std::atomic<std::size_t> frees { 0 }, allocations { 0 };

    std::thread audio ([&] {
        processor.setPlayConfigDetails (0, 2, rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        const int notes[] { 48, 60, 67 };

        // Three notes start every eight blocks and stop five blocks later,
        // so each load meets voices starting, holding and releasing.
        for (int block = 0; ! stop; ++block)
        {
            midi.clear();

            for (auto note : notes)
            {
                if (block % 8 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10);
                else if (block % 8 == 5)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 100);
            }

            probe::arm();
            processor.processBlock (buffer, midi);
            const auto seen = probe::disarm();

            frees += seen.frees;
            allocations += seen.allocations;
            soundingBlocks += buffer.getMagnitude (0, 0, blockSize) > 0.01f ? 1 : 0;
            ++blocks;

            // A device's pace, roughly: the loads get the synthesiser's lock.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        processor.releaseResources();
    });

    const auto waitForBlocks = [&] (int count) {
        const auto target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::yield();
    };

    // Each load comes while the notes that started on the sound it replaces
    // are held: blocks counts the blocks done, so it is the next one's index.
    const auto waitForHeldNotes = [&] {
        const auto noteOnBlock = (blocks.load() + 7) / 8 * 8;
        while (blocks.load() < noteOnBlock + 2)
            std::this_thread::yield();
    };

    int loadsMetByVoices = 0;

    for (int i = 0; i < 40; ++i)
    {
        waitForHeldNotes();
        processor.loadFile (paths[i % 2]);
        loadsMetByVoices += VexloAudioProcessorTestPeer::retiredSounds (processor) > 0 ? 1 : 0;
    }

    waitForBlocks (20); // every note on an old sound has ended
    stop = true;
    audio.join();

    EXPECT_EQ (frees.load(), 0u);
    EXPECT_EQ (allocations.load(), 0u);

    // Had no voice held an old sound when it was replaced, nothing here
    // would have been tested.
    EXPECT_GE (loadsMetByVoices, 20) << "of 40 loads";
    EXPECT_GT (soundingBlocks.load(), 0); // notes that start during a decode are silent, the rest sound

    // The message thread lets the old sounds go once no voice holds them.
    for (int i = 0; i < 40 && VexloAudioProcessorTestPeer::retiredSounds (processor) > 0; ++i)
        pumpMessages (50);

    EXPECT_EQ (VexloAudioProcessorTestPeer::retiredSounds (processor), 0);
}

// The plug-in's synthesiser steals voices without allocating; it must still
// choose exactly the voice the framework's own synthesiser would.
TEST (VoiceStealing, ChoosesTheVoiceTheFrameworkWould)
{
    TempFolder temp;
    const auto file = temp.file ("steal.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSine (2, 4 * 48000, hostRate, 110.0, 0.5f), hostRate));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);

    juce::BigInteger allNotes;
    allNotes.setRange (0, 128, true);
    juce::SynthesiserSound::Ptr sound (new juce::SamplerSound ("Sample", *reader, allNotes, 60, 0.0, 0.02, 4.0));

    VexloSynthesiser ours;
    juce::Synthesiser theirs;

    for (auto* synth : { static_cast<juce::Synthesiser*> (&ours), &theirs })
    {
        for (int i = 0; i < 3; ++i)
            synth->addVoice (new juce::SamplerVoice());

        synth->addSound (sound);
        synth->setCurrentPlaybackSampleRate (hostRate);
    }

    // Random chords, releases and repeated notes, with the sustain pedal now
    // and then, so that every rule of the choice gets its turn.
    juce::Random rng (2024);
    juce::AudioBuffer<float> a (2, 256), b (2, 256);

    for (int block = 0; block < 2000; ++block)
    {
        juce::MidiBuffer midi;

        for (int e = rng.nextInt (5); --e >= 0;)
        {
            const auto note = 48 + rng.nextInt (12);
            const auto position = rng.nextInt (256);
            const auto kind = rng.nextInt (10);

            if (kind < 6)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + rng.nextInt (127))), position);
            else if (kind < 9)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), position);
            else
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, rng.nextBool() ? 127 : 0), position);
        }

        a.clear();
        b.clear();
        ours.renderNextBlock (a, midi, 0, 256);
        theirs.renderNextBlock (b, midi, 0, 256);

        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * 256), 0)
                << "block " << block << ", channel " << c;
    }

    // And the voices were really fought over.
    int busy = 0;
    for (int i = 0; i < ours.getNumVoices(); ++i)
        busy += ours.getVoice (i)->isVoiceActive() ? 1 : 0;
    EXPECT_GT (busy, 0);
}
