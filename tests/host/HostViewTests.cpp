#include "HostSupport.h"

using namespace vexlo::test;
namespace host = vexlo::host;

// What a DAW sees when it scans and instantiates the built bundle through
// JUCE's own VST3 hosting.
class HostView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (builtBundle().isDirectory()) << builtBundle().getFullPathName();
        plugin = loadBuiltPlugin();
        ASSERT_NE (plugin.instance, nullptr);
        view = host::describe (plugin);
    }

    host::LoadedPlugin plugin;
    host::HostView view;
};

TEST_F (HostView, ScanFindsOneInstrumentWithItsIdentity)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, host::vst3Module (builtBundle()).getFullPathName());
    ASSERT_EQ (types.size(), 1);

    EXPECT_EQ (view.name, "Vexlo");
    EXPECT_EQ (view.vendor, "kelvor-audio");
    EXPECT_EQ (view.version, VEXLO_PROJECT_VERSION);
    EXPECT_EQ (view.category, "Instrument|Sampler|Synth");
    EXPECT_TRUE (view.isInstrument);
    EXPECT_EQ (plugin.instance->getName(), "Vexlo");
}

TEST_F (HostView, HasNoAudioInputOneStereoOutputAndMidiInOnly)
{
    EXPECT_TRUE (view.inputs.isEmpty());
    ASSERT_EQ (view.outputs.size(), 1);
    EXPECT_EQ (view.outputs[0].numChannels, 2);
    EXPECT_TRUE (view.outputs[0].enabledByDefault);
    EXPECT_EQ (plugin.instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin.instance->getTotalNumOutputChannels(), 2);

    EXPECT_TRUE (view.acceptsMidi);
    EXPECT_FALSE (view.producesMidi);
}

TEST_F (HostView, AutomatesTheFourEnvelopeParametersAndTheWrappersBypass)
{
    struct Expected
    {
        const char* name;
        const char* minimum;
        const char* maximum;
        const char* defaultText;
    };

    const Expected expected[] = {
        { "Attack", "0.00", "5.00", "0.00" },
        { "Decay", "0.00", "5.00", "2.00" },
        { "Sustain", "0.00", "1.00", "1.00" },
        { "Release", "0.00", "5.00", "0.00" },
        { "Bypass", "Off", "On", "Off" },
    };

    ASSERT_EQ (view.automatableParameters.size(), (int) std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& p = view.automatableParameters.getReference ((int) i);
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (p.name, expected[i].name);
        EXPECT_EQ (p.minimumText, expected[i].minimum);
        EXPECT_EQ (p.maximumText, expected[i].maximum);
        EXPECT_EQ (p.defaultText, expected[i].defaultText);
    }

    // The wrapper's MIDI controller emulation adds many more, none automatable.
    EXPECT_GT (view.numHiddenParameters, 1000);
    EXPECT_EQ (view.numHiddenParameters + view.automatableParameters.size(),
               plugin.instance->getParameters().size());
}

TEST_F (HostView, ListsOneProgramNamedDefault)
{
    EXPECT_EQ (view.programNames, juce::StringArray { "Default" });
}

TEST_F (HostView, ParametersSetThroughTheHostReadBackInRealUnits)
{
    juce::String error;
    ASSERT_TRUE (host::setParameter (*plugin.instance, "ATTACK", 1.25f, error)) << error;
    ASSERT_TRUE (host::setParameter (*plugin.instance, "SUSTAIN", 0.3f, error)) << error;

    EXPECT_FLOAT_EQ (host::realValueOf (*host::findParameter (*plugin.instance, "ATTACK")), 1.25f);
    EXPECT_FLOAT_EQ (host::realValueOf (*host::findParameter (*plugin.instance, "SUSTAIN")), 0.3f);

    // Out of range is refused and leaves the value alone.
    EXPECT_FALSE (host::setParameter (*plugin.instance, "RELEASE", 5.5f, error));
    EXPECT_TRUE (error.contains ("out of range")) << error;
    EXPECT_FALSE (host::setParameter (*plugin.instance, "SUSTAIN", -0.1f, error));
    EXPECT_FALSE (host::setParameter (*plugin.instance, "VOLUME", 0.5f, error));
    EXPECT_FLOAT_EQ (host::realValueOf (*host::findParameter (*plugin.instance, "SUSTAIN")), 0.3f);
}

// Save in one hosted instance, restore into a fresh one, the way a DAW
// reopens a project: the envelope and the sample come back and it plays.
TEST (HostState, RoundTripThroughTheHostRestoresParametersAndSample)
{
    TempFolder temp;
    const auto sampleFile = temp.file ("Round Trip Sine.wav");
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (1, 48000, 48000.0, 300.0), 48000.0));

    const std::pair<const char*, float> settings[] = {
        { "ATTACK", 0.02f }, { "DECAY", 0.5f }, { "SUSTAIN", 0.3f }, { "RELEASE", 4.0f }
    };

    juce::MemoryBlock saved;
    {
        auto original = loadBuiltPlugin();
        ASSERT_NE (original.instance, nullptr);
        juce::String error;

        for (const auto& [id, value] : settings)
            ASSERT_TRUE (host::setParameter (*original.instance, id, value, error)) << error;

        ASSERT_EQ (host::loadSampleThroughState (*original.instance, sampleFile), sampleFile.getFullPathName());
        original.instance->getStateInformation (saved);
    }

    // The host's blob is the VST3 state with the plug-in's own bytes inside.
    const auto head = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (head, nullptr);
    EXPECT_TRUE (head->hasTagName ("VST3PluginState"));

    auto restored = loadBuiltPlugin();
    ASSERT_NE (restored.instance, nullptr);
    EXPECT_EQ (host::samplePathOf (*restored.instance), "");
    EXPECT_EQ (host::restoreState (*restored.instance, saved), sampleFile.getFullPathName());

    for (const auto& [id, value] : settings)
    {
        SCOPED_TRACE (id);
        auto* parameter = host::findParameter (*restored.instance, id);
        ASSERT_NE (parameter, nullptr);
        EXPECT_NEAR (host::realValueOf (*parameter), value, 0.005f);
    }

    const auto state = host::readProcessorState (*restored.instance);
    ASSERT_NE (state, nullptr);
    EXPECT_TRUE (state->hasTagName ("Parameters"));
    EXPECT_EQ (state->getStringAttribute ("samplePath"), sampleFile.getFullPathName());

    // Sustain 0.3 after a 0.5 s decay: the restored envelope shapes the sound.
    host::RenderSettings settingsOut;
    settingsOut.tailSeconds = 0.0;
    const auto out = host::render (*restored.instance, oneNote (60, 0.0, 0.9), settingsOut).audio;
    const auto early = rmsOf (out, 0, 2400, 2400);    // 50 to 100 ms, near the peak
    const auto held = rmsOf (out, 0, 33600, 4800);    // 700 to 800 ms, at sustain
    EXPECT_GT (early, 0.2f);
    EXPECT_NEAR (held / early, 0.3f / 0.9f, 0.12f);
    EXPECT_NEAR (measureFrequency (out, 0, 33600, 4800, 48000.0), 300.0, 1.0);
}
