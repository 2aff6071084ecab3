/*
 * Pins down what a VexloAudioProcessor reports to its host without any audio being rendered:
 * identity constants, the single program, the bus layout and the four envelope parameters. Tests
 * build their own processors, so a layout or parameter changed in one does not carry over to the
 * next. Layout checks first ask whether a set is supported and then apply it, while the
 * independence test goes through createPluginFilter, the factory that plugin wrappers call.
 * Parameter values are read both from the parameter object and from the value tree's raw atomics,
 * and the two must agree.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The input list stays empty to match a processor without input buses. JUCE refuses a layout whose
// bus counts differ from the processor's, so an entry there would turn even mono and stereo into
// refusals.
juce::AudioProcessor::BusesLayout layoutWithOutput (const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (set);
    return layout;
}
} // namespace

TEST (Identity, AnswersTheHostWithConstants)
{
    VexloAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Vexlo");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_TRUE (processor.hasEditor());
}

TEST (Identity, HasOneProgramNamedDefaultThatCannotChange)
{
    VexloAudioProcessor processor;

    EXPECT_EQ (processor.getProgramName (0), "Default");
    // Indices outside 0 give an empty name instead of being clamped to the one program.
    EXPECT_EQ (processor.getProgramName (1), "");
    EXPECT_EQ (processor.getProgramName (-1), "");

    for (int index : { 0, 1, 7, -3 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
    }

    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "Default");
}

TEST (Identity, HasOneStereoOutputBusAndNoInput)
{
    VexloAudioProcessor processor;

    EXPECT_EQ (processor.getBusCount (true), 0);
    // Fatal, because the lines below dereference bus 0.
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
}

TEST (Identity, AcceptsOnlyMonoAndStereoOutputs)
{
    VexloAudioProcessor processor;

    const std::vector<std::pair<juce::AudioChannelSet, bool>> cases {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::disabled(), false },
    };

    for (const auto& [set, accepted] : cases)
    {
        EXPECT_EQ (processor.checkBusesLayoutSupported (layoutWithOutput (set)), accepted) << set.getDescription();
    }

    EXPECT_TRUE (processor.setBusesLayout (layoutWithOutput (juce::AudioChannelSet::mono())));
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
    // A refused layout must leave the previous one in force: the count stays at the 1 channel set
    // just before.
    EXPECT_FALSE (processor.setBusesLayout (layoutWithOutput (juce::AudioChannelSet::create5point1())));
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
}

TEST (Identity, TwoInstancesAreIndependent)
{
    std::unique_ptr<juce::AudioProcessor> a (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> b (createPluginFilter());

    // The pointer cast reports a wrong type as null, before the reference casts below could throw.
    ASSERT_NE (dynamic_cast<VexloAudioProcessor*> (a.get()), nullptr);
    ASSERT_NE (a.get(), b.get());

    auto* attackA = dynamic_cast<VexloAudioProcessor&> (*a).getValueTree().getParameter ("ATTACK");
    // Takes a normalised value, so 1.0 on the 0 to 5 range becomes 5.0 in the raw value, while b
    // keeps its default of 0.
    attackA->setValueNotifyingHost (1.0f);

    EXPECT_FLOAT_EQ (dynamic_cast<VexloAudioProcessor&> (*a).getValueTree().getRawParameterValue ("ATTACK")->load(), 5.0f);
    EXPECT_FLOAT_EQ (dynamic_cast<VexloAudioProcessor&> (*b).getValueTree().getRawParameterValue ("ATTACK")->load(), 0.0f);
}

TEST (Parameters, FourEnvelopeParametersInOrderWithTheirRangesAndDefaults)
{
    VexloAudioProcessor processor;

    struct Expected
    {
        const char* id;
        const char* name;
        float minimum, maximum, defaultValue;
    };

    // Order matters, as each row is compared with the parameter at the same index.
    const Expected expected[] {
        { "ATTACK", "Attack", 0.0f, 5.0f, 0.0f },
        { "DECAY", "Decay", 0.0f, 5.0f, 2.0f },
        { "SUSTAIN", "Sustain", 0.0f, 1.0f, 1.0f },
        { "RELEASE", "Release", 0.0f, 5.0f, 0.0f },
    };

    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 4);

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (expected[i].id);
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), expected[i].id);
        EXPECT_EQ (parameter->getName (100), expected[i].name);
        EXPECT_EQ (parameter->range.start, expected[i].minimum);
        EXPECT_EQ (parameter->range.end, expected[i].maximum);
        EXPECT_FLOAT_EQ (parameter->range.interval, 0.01f);
        EXPECT_EQ (parameter->range.skew, 1.0f);
        EXPECT_FLOAT_EQ (parameter->get(), expected[i].defaultValue);
        EXPECT_FLOAT_EQ (processor.getValueTree().getRawParameterValue (expected[i].id)->load(), expected[i].defaultValue);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_EQ (parameter->getLabel(), "");
    }
}
