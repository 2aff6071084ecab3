#include "AudioFixtures.h"
#include "ProcessorFixtures.h"

#include <gtest/gtest.h>

using namespace vexlo::test;

TEST (State, NewInstanceSavesDefaultsAndNoSample)
{
    VexloAudioProcessor processor;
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

    juce::MemoryBlock saved;
    {
        VexloAudioProcessor original;
        original.loadFile (sampleFile.getFullPathName());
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
    EXPECT_EQ (restored.getWaveForm().getNumSamples(), 4410 + 4);

    // And the restored instance saves the same thing again.
    EXPECT_EQ (stateOf (restored), saved);
}

TEST (State, MissingSampleRestoresParametersAndLeavesNoSound)
{
    TempFolder temp;
    const auto sampleFile = temp.file ("gone.wav");
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (1, 1000, 44100.0, 440.0), 44100.0));

    VexloAudioProcessor original;
    original.loadFile (sampleFile.getFullPathName());
    setValue (original, "DECAY", 3.0f);
    const auto saved = stateOf (original);
    sampleFile.deleteFile();

    VexloAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (valueOf (restored, "DECAY"), 3.0f);
    EXPECT_EQ (restored.getWaveForm().getNumSamples(), 0);
    EXPECT_EQ (restored.getLoadedSamplePath(), "");
}

TEST (State, ForeignOrBrokenDataChangesNothing)
{
    TempFolder temp;
    const auto sampleFile = temp.file ("keep.wav");
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (2, 2000, 44100.0, 440.0), 44100.0));

    VexloAudioProcessor reference;
    const auto good = xmlState ("<Parameters samplePath=\"" + sampleFile.getFullPathName()
                                + "\"><PARAM id=\"ATTACK\" value=\"2.5\"/></Parameters>");

    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    juce::MemoryBlock random (256);
    juce::Random rng (1234);
    rng.fillBitsRandomly (random.getData(), random.getSize());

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
        const auto before = stateOf (processor);

        processor.setStateInformation (state.getData(), (int) state.getSize());

        EXPECT_EQ (stateOf (processor), before);
        EXPECT_EQ (processor.getWaveForm().getNumSamples(), 2004);
    }

    VexloAudioProcessor processor;
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (stateOf (processor), stateOf (reference));
}

TEST (State, HostileParameterValuesAreIgnoredOrClamped)
{
    VexloAudioProcessor processor;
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

TEST (State, RestoreFromAnotherThreadLoadsTheSampleOnTheMessageThread)
{
    TempFolder temp;
    const auto sampleFile = temp.file ("later.wav");
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (1, 3000, 44100.0, 440.0), 44100.0));

    VexloAudioProcessor source;
    source.loadFile (sampleFile.getFullPathName());
    const auto saved = stateOf (source);

    VexloAudioProcessor processor;
    std::thread hostThread ([&] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); });
    hostThread.join();

    // Until the message thread gets to it the sample is pending: a save in
    // that window still names it, and says that it is still loading.
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);
    {
        const auto pendingState = stateOf (processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (pendingState.getData(), (int) pendingState.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("samplePath"), sampleFile.getFullPathName());
        EXPECT_TRUE (xml->getBoolAttribute ("sampleLoading"));
    }

    // An instance destroyed while its restore is pending must not be
    // reached by it afterwards (ASan reports it if it is).
    auto doomed = std::make_unique<VexloAudioProcessor>();
    std::thread ([&] { doomed->setStateInformation (saved.getData(), (int) saved.getSize()); }).join();
    doomed.reset();

    pumpMessages (50);
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 3004);
    EXPECT_EQ (processor.getLoadedSamplePath(), sampleFile.getFullPathName());
    EXPECT_EQ (stateOf (processor), saved) << "loaded: no loading flag any more";
}

TEST (State, ASaveWhileARestoredSampleDecodesStillNamesIt)
{
    TempFolder temp;
    const auto sampleFile = temp.file ("long.wav");
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (2, 60 * 44100, 44100.0, 110.0), 44100.0));

    const auto state = xmlState ("<Parameters samplePath=\"" + sampleFile.getFullPathName() + "\"/>");
    VexloAudioProcessor processor;

    // A host's own thread restores (as the VST3 wrapper on Linux always
    // does), then keeps saving while the message thread decodes the file.
    std::thread ([&] { processor.setStateInformation (state.getData(), (int) state.getSize()); }).join();

    std::atomic<bool> loaded { false };
    std::atomic<int> savesWithoutSample { 0 }, saves { 0 };
    std::thread saver ([&] {
        while (! loaded)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            if (xml == nullptr || xml->getStringAttribute ("samplePath") != sampleFile.getFullPathName())
                ++savesWithoutSample;
            ++saves;
        }
    });

    while (saves < 1)
        std::this_thread::yield();

    for (int i = 0; i < 100 && processor.getWaveForm().getNumSamples() == 0; ++i)
        pumpMessages (50);

    loaded = true;
    saver.join();

    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 60 * 44100 + 4);
    EXPECT_GT (saves.load(), 1);
    EXPECT_EQ (savesWithoutSample.load(), 0);
}
