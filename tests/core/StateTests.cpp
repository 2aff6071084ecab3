/*
 * Saves a processor's state, restores it into another instance and compares parameters, sample
 * path, loaded audio and rendered sound. The state is a binary block wrapping XML, so a test
 * either takes a block from a live processor or builds one from hand-written XML. Most checks save
 * the restored instance again and expect an identical block, which catches anything lost or added
 * on the way. The last two tests restore from a second thread, and the final one also saves from a
 * third while the sample is still decoding.
 */
#include "AudioFixtures.h"
#include "FileSystemNames.h"
#include "ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vexlo::test;

// With nothing set or loaded, the parameters are still written out as child elements, while the
// sample attribute is left out altogether rather than saved empty.
TEST (State, NewInstanceSavesDefaultsAndNoSample)
{
    VexloAudioProcessor processor;
    // Data and size come from two separate saves. Both temporaries live until the call ends, so
    // the pointer stays valid, and the size fits because two saves of an unchanged processor are
    // expected to be identical.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (processor).getData(),
                                                              (int) stateOf (processor).getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    EXPECT_FALSE (xml->hasAttribute ("samplePath"));
    EXPECT_EQ (xml->getNumChildElements(), 4);
}

TEST (State, RoundTripRestoresParametersAndSampleInAFreshInstance)
{
    TempFolder temp;
    const auto sampleFile = temp.file ("Bass Hit.wav");
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (2, 4410, 44100.0, 220.0), 44100.0));

    // Declared outside the inner scope so that the original processor is destroyed before the
    // restored one exists. Only these bytes can carry the settings across.
    juce::MemoryBlock saved;
    {
        VexloAudioProcessor original;
        original.loadFile (sampleFile.getFullPathName());
        // Four different values, so two parameters swapped on saving or restoring would show up in
        // the checks below.
        setValue (original, "ATTACK", 1.25f);
        setValue (original, "DECAY", 0.5f);
        setValue (original, "SUSTAIN", 0.3f);
        setValue (original, "RELEASE", 4.0f);
        saved = stateOf (original);
    }

    VexloAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_FLOAT_EQ (valueOf (restored, "ATTACK"), 1.25f);
    EXPECT_FLOAT_EQ (valueOf (restored, "DECAY"), 0.5f);
    EXPECT_FLOAT_EQ (valueOf (restored, "SUSTAIN"), 0.3f);
    EXPECT_FLOAT_EQ (valueOf (restored, "RELEASE"), 4.0f);
    EXPECT_EQ (restored.getLoadedSamplePath(), sampleFile.getFullPathName());
    EXPECT_EQ (restored.getWaveForm().getNumChannels(), 2);
    // The loaded buffer is four frames longer than the file, here 4414 for 4410. Frame counts
    // elsewhere in these tests include the same four.
    EXPECT_EQ (restored.getWaveForm().getNumSamples(), 4410 + 4);

    // And the restored instance saves the same thing again.
    EXPECT_EQ (stateOf (restored), saved);
}

// A project opened while its sample is away (a disk not mounted, a file
// moved for a while) is silent, but saved again it still names the sample,
// and once the file is back it plays.
TEST (State, AMissingSampleKeepsItsPlaceAndPlaysOnceItIsBack)
{
    TempFolder temp;
    const auto sampleFile = temp.file ("away.wav");
    const auto parked = temp.file ("parked.wav");
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (1, 1000, 44100.0, 440.0), 44100.0));

    VexloAudioProcessor original;
    original.loadFile (sampleFile.getFullPathName());
    setValue (original, "DECAY", 3.0f);
    const auto saved = stateOf (original);
    // Moved only after the state was saved, so the state names a path that was good when written
    // and leads nowhere when it is restored.
    ASSERT_TRUE (sampleFile.moveFileTo (parked));

    VexloAudioProcessor restored;
    // A missing sample does not make the restore fail: it returns true, the parameters apply, and
    // the path is reported as missing instead of loaded.
    ASSERT_TRUE (restored.restoreState (saved.getData(), (int) saved.getSize()));
    EXPECT_FLOAT_EQ (valueOf (restored, "DECAY"), 3.0f);
    EXPECT_EQ (restored.getWaveForm().getNumSamples(), 0);
    EXPECT_EQ (restored.getLoadedSamplePath(), "");
    EXPECT_EQ (restored.getMissingSamplePath(), sampleFile.getFullPathName());

    BlockRenderer renderer (restored, 44100.0, 256);
    EXPECT_EQ (renderer.render (1024, { { 0, on (60) } }).getMagnitude (0, 1024), 0.0f) << "silent meanwhile";

    // The host autosaves while the file is away: the same state again.
    const auto savedWhileAway = stateOf (restored);
    // Comparing the whole block covers both the path and the changed decay. If the path were
    // dropped here, one autosave while the file is away would lose the sample for good.
    EXPECT_EQ (savedWhileAway, saved);

    ASSERT_TRUE (parked.moveFileTo (sampleFile));
    VexloAudioProcessor reopened;
    ASSERT_TRUE (reopened.restoreState (savedWhileAway.getData(), (int) savedWhileAway.getSize()));
    EXPECT_EQ (reopened.getLoadedSamplePath(), sampleFile.getFullPathName());
    EXPECT_EQ (reopened.getMissingSamplePath(), "");
    BlockRenderer playing (reopened, 44100.0, 256);
    EXPECT_GT (playing.render (512, { { 0, on (60) } }).getRMSLevel (0, 0, 512), 0.1f);

    // A sample the user chooses replaces the missing one, whether or not it
    // can be read: the place is kept for the project, not for ever.
    const struct
    {
        const char* what;
        juce::File chosen;
        juce::String savedPath;
    } choices[] = { { "a file that cannot be read", temp.file ("nothing.wav"), "" },
                    { "a file that plays", sampleFile, sampleFile.getFullPathName() } };

    for (const auto& [what, chosen, savedPath] : choices)
    {
        SCOPED_TRACE (what);
        // The order matters: the file must be away during the restore so that a missing path is
        // recorded, and back before loadFile so that the second choice can be read. Moving it back
        // also leaves it in place for the next pass.
        ASSERT_TRUE (sampleFile.moveFileTo (parked));
        VexloAudioProcessor processor;
        ASSERT_TRUE (processor.restoreState (saved.getData(), (int) saved.getSize()));
        ASSERT_TRUE (parked.moveFileTo (sampleFile));
        processor.loadFile (chosen.getFullPathName());
        EXPECT_EQ (processor.getMissingSamplePath(), "");
        const auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (processor).getData(),
                                                                  (int) stateOf (processor).getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("samplePath"), savedPath);
    }
}

// Whatever a file's name holds, the state saved with it reads back in a
// fresh instance, names exactly that file, restores the envelope and plays.
TEST (State, SampleNamesOfEveryKindRoundTripExactlyWithTheirEnvelopeAndPlay)
{
    TempFolder temp;
    // Kept as a byte string because some of the names tried below are not valid UTF-8, which a
    // juce::String could not carry unchanged.
    const auto folder = temp.file ("names").getFullPathName().toStdString();

    for (const auto& name : sampleNamesUnder (folder))
    {
        SCOPED_TRACE (name.what);
        ASSERT_TRUE (writeFileAt (name.path, wavFileOf (makeSine (1, 44100, 44100.0, 441.0), 44100.0)));

        VexloAudioProcessor original;
        original.loadFileAt (FileSystemPath::fromBytes (name.path));
        ASSERT_NE (original.getSound(), nullptr);
        setValue (original, "ATTACK", 0.5f);
        setValue (original, "SUSTAIN", 0.25f);
        const auto saved = stateOf (original);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        // The saved path is compared byte for byte. The extra samplePathBytes attribute must
        // appear only for names that are not plain text.
        EXPECT_EQ (samplePathBytesIn (*xml), name.path);
        EXPECT_EQ (xml->hasAttribute ("samplePathBytes"), ! name.plainText) << "plain names stay readable to older versions";

        VexloAudioProcessor restored;
        ASSERT_TRUE (restored.restoreState (saved.getData(), (int) saved.getSize()));
        EXPECT_FLOAT_EQ (valueOf (restored, "ATTACK"), 0.5f);
        EXPECT_FLOAT_EQ (valueOf (restored, "SUSTAIN"), 0.25f);
        ASSERT_NE (restored.getSound(), nullptr);
        EXPECT_EQ (restored.getWaveForm().getNumSamples(), 44100 + 4);
        EXPECT_EQ (stateOf (restored), saved);

        // A name that is not UTF-8 can only be shown with U+FFFD in place of its bad bytes, so the
        // displayed path differs from the real one. The exact bytes are checked through the saved
        // state above.
        if (name.utf8)
            EXPECT_EQ (restored.getLoadedSamplePath().toStdString(), name.path);
        else
            EXPECT_TRUE (restored.getLoadedSamplePath().containsChar ((juce::juce_wchar) 0xfffd)) << "readable, and says so";

        // Attack 0.5 s: a quarter of the way up 0.125 s in.
        BlockRenderer renderer (restored, 44100.0, 512);
        // The attack lasts 22050 frames. The peak is taken from 21504 to 22016, just before it
        // ends, so the decay towards the 0.25 sustain cannot lower it. The other window ends at
        // 5512, where the level is 5512 / 22050, or about 0.25. At 441 Hz a cycle is 100 frames,
        // so each 512-frame window holds about five cycles and its magnitude follows the envelope
        // rather than the phase.
        const auto out = renderer.render (22528, { { 0, on (60) } });
        const auto peak = out.getMagnitude (0, 21504, 512);
        EXPECT_GT (peak, 0.3f);
        EXPECT_NEAR (out.getMagnitude (0, 5000, 512) / peak, 0.25f, 0.03f);
    }

    EXPECT_TRUE (removeAt (folder));
}

// A block that is not a state of this processor must be refused as a whole: the parameters, the
// path and the loaded audio stay as they were.
TEST (State, ForeignOrBrokenDataChangesNothing)
{
    TempFolder temp;
    const auto sampleFile = temp.file ("keep.wav");
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (2, 2000, 44100.0, 440.0), 44100.0));

    VexloAudioProcessor reference;
    // Well formed, and used only as the source of the truncated block. Its attack of 2.5 differs
    // from the value in the processors under test, so a partly applied state would be noticed.
    const auto good = xmlState ("<Parameters samplePath=\"" + sampleFile.getFullPathName()
                                + "\"><PARAM id=\"ATTACK\" value=\"2.5\"/></Parameters>");

    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    juce::MemoryBlock random (256);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random rng (1234);
    rng.fillBitsRandomly (random.getData(), random.getSize());

    // The entry with another tag is readable XML with a plausible parameter inside, so only a
    // check of the root tag can turn it away. The others are broken before that point.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> badStates {
        { "empty", {} },
        { "random bytes", random },
        { "another tag", xmlState ("<Other samplePath=\"/x.wav\"><PARAM id=\"ATTACK\" value=\"2.5\"/></Other>") },
        { "truncated", truncated },
        { "plain text", juce::MemoryBlock ("hello", 5) },
    };

    for (const auto& [name, state] : badStates)
    {
        SCOPED_TRACE (name);
        VexloAudioProcessor processor;
        processor.loadFile (sampleFile.getFullPathName());
        setValue (processor, "SUSTAIN", 0.4f);
        // Taken after the sample and sustain are set, so it covers both. The state holds a path
        // but no audio, which is why the frame count is checked separately below.
        const auto before = stateOf (processor);

        processor.setStateInformation (state.getData(), (int) state.getSize());

        EXPECT_EQ (stateOf (processor), before);
        EXPECT_EQ (processor.getWaveForm().getNumSamples(), 2004);
    }

    VexloAudioProcessor processor;
    // A null pointer is tried with size zero and with a positive size, since a check of the size
    // alone would let the second one through. The result must match an untouched instance.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (stateOf (processor), stateOf (reference));
}

TEST (State, HostileParameterValuesAreIgnoredOrClamped)
{
    VexloAudioProcessor processor;
    // Out-of-range numbers are clamped: 1e30 becomes 5 and -4 becomes 0. Text that is not wholly a
    // number is not used in part, so "0.25abc" must not give 0.25. The last two entries, one with
    // an unknown id and one with none, must simply be tolerated.
    const auto state = xmlState ("<Parameters>"
                                 "<PARAM id=\"ATTACK\" value=\"nan\"/>"
                                 "<PARAM id=\"DECAY\" value=\"1e30\"/>"
                                 "<PARAM id=\"SUSTAIN\" value=\"-4\"/>"
                                 "<PARAM id=\"RELEASE\" value=\"0.25abc\"/>"
                                 "<PARAM id=\"UNKNOWN\" value=\"1\"/>"
                                 "<PARAM value=\"1\"/>"
                                 "</Parameters>");
    processor.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_FLOAT_EQ (valueOf (processor, "ATTACK"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "DECAY"), 5.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "SUSTAIN"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "RELEASE"), 0.0f);
}

// setStateInformation must finish decoding and installing the sample on the calling thread. Work
// left to the message thread would not have run by the time of the checks.
TEST (State, RestoreFromAHostThreadHasLoadedTheSampleWhenItReturns)
{
    TempFolder temp;
    const auto sampleFile = temp.file ("now.wav");
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (1, 3000, 44100.0, 440.0), 44100.0));

    VexloAudioProcessor source;
    source.loadFile (sampleFile.getFullPathName());
    setValue (source, "SUSTAIN", 0.25f);
    const auto saved = stateOf (source);

    // States saved while a restore was still loading carry a mark that is
    // ignored now.
    auto marked = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (marked, nullptr);
    marked->setAttribute ("sampleLoading", 1);
    juce::MemoryBlock markedState;
    juce::AudioProcessor::copyXmlToBinary (*marked, markedState);

    // The cast gives both list elements the same type: saved is const and markedState is not, and
    // the loop's initializer list cannot be deduced from two different pointer types.
    for (const juce::MemoryBlock* state : { &saved, static_cast<const juce::MemoryBlock*> (&markedState) })
    {
        SCOPED_TRACE (state == &saved ? "as saved" : "with the old loading mark");

        // No message loop runs from here to the end of the checks.
        VexloAudioProcessor processor;
        std::thread hostThread ([&] { processor.setStateInformation (state->getData(), (int) state->getSize()); });
        hostThread.join();

        EXPECT_EQ (processor.getWaveForm().getNumSamples(), 3004);
        EXPECT_EQ (processor.getLoadedSamplePath(), sampleFile.getFullPathName());
        EXPECT_FLOAT_EQ (valueOf (processor, "SUSTAIN"), 0.25f);
        // Compared with the unmarked block in both passes, so the old attribute must be neither
        // kept nor written again.
        EXPECT_EQ (stateOf (processor), saved) << "no loading mark in a new state";

        BlockRenderer renderer (processor, 44100.0, 64);
        const auto out = renderer.render (64, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } });
        EXPECT_GT (out.getRMSLevel (0, 0, 64), 0.05f) << "the first block sounds";
    }

    // A path that does not load: the parameters are restored, no sound.
    const auto missing = xmlState ("<Parameters samplePath=\"" + temp.file ("gone.wav").getFullPathName()
                                   + "\"><PARAM id=\"DECAY\" value=\"0.75\"/></Parameters>");
    VexloAudioProcessor processor;
    // Loaded first so that the failing restore has a sound to remove. Unlike a broken block, a
    // valid state with an unreadable sample replaces what was there.
    processor.loadFile (sampleFile.getFullPathName());
    std::thread ([&] { processor.setStateInformation (missing.getData(), (int) missing.getSize()); }).join();
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);
    EXPECT_EQ (processor.getLoadedSamplePath(), "");
    EXPECT_FLOAT_EQ (valueOf (processor, "DECAY"), 0.75f);
}

TEST (State, ASaveWhileARestoredSampleDecodesStillNamesIt)
{
    TempFolder temp;
    const auto sampleFile = temp.file ("long.wav");
    // A minute of stereo audio makes the decode long enough for the saver thread to fit saves
    // inside it.
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (2, 60 * 44100, 44100.0, 110.0), 44100.0));

    const auto state = xmlState ("<Parameters samplePath=\"" + sampleFile.getFullPathName() + "\"/>");
    VexloAudioProcessor processor;

    // A host saves on one thread while another restores and decodes. Once a
    // save has named the restored sample, every later one must too.
    std::atomic<bool> restoring { true }, saverStarted { false };
    std::atomic<int> savesNamingItBeforeItLoaded { 0 }, savesLosingIt { 0 };
    std::thread saver ([&] {
        auto named = false;

        for (;;)
        {
            // Read before the save, not after. When it is false the restore had already returned,
            // so the last save is certain to see the finished result before the loop ends.
            const auto stillRestoring = restoring.load();
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            saverStarted = true;
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            const auto names = xml != nullptr && xml->getStringAttribute ("samplePath") == sampleFile.getFullPathName();

            // Still no sound after the save: it was made before the install.
            if (names && processor.getSound() == nullptr)
                ++savesNamingItBeforeItLoaded;

            // Saves made before the restore began do not name the sample and are not losses. Only
            // a save without the name after one that had it counts.
            if (named && ! names)
                ++savesLosingIt;

            named = named || names;

            if (! stillRestoring)
                break;
        }
    });

    // Waits for one complete save, so the saver is already running when the restore starts and
    // cannot miss the decode through a slow thread start.
    while (! saverStarted)
        std::this_thread::yield();

    std::thread ([&] { processor.setStateInformation (state.getData(), (int) state.getSize()); }).join();
    // Cleared only after the restoring thread has been joined, which gives the saver one more full
    // pass. The counters are read after its own join, when they are final.
    restoring = false;
    saver.join();

    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 60 * 44100 + 4);
    EXPECT_GT (savesNamingItBeforeItLoaded.load(), 0) << "a minute's decode spans many saves";
    EXPECT_EQ (savesLosingIt.load(), 0);
}
