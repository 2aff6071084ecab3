/*
 * Checks the identity, buses, parameters and program list that the built VST3 reports to a host.
 * Before each test the fixture loads a fresh instance and takes a description of it, so a
 * parameter changed in one test cannot reach the next. Most checks read that description; those on
 * channel totals, the scan and parameter values ask the instance or JUCE directly.
 */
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
        // loadBuiltPlugin records only a non-fatal failure, so this assertion is what stops a null
        // instance from reaching describe; a fatal failure here also skips the test body.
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
    // The scan is given the path that vst3Module derives from the bundle, not the bundle folder
    // itself.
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
    // Fatal, because outputs[0] is read next and needs an entry to exist.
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

    // Rows are matched by index, so their order is part of the check: Bypass must come last, after
    // the four envelope parameters.
    const Expected expected[] = {
        { "Attack", "0.00", "5.00", "0.00" },
        { "Decay", "0.00", "5.00", "2.00" },
        { "Sustain", "0.00", "1.00", "1.00" },
        { "Release", "0.00", "5.00", "0.00" },
        { "Bypass", "Off", "On", "Off" },
    };

    // A differing count stops the test here, before the loop could index past the end of the list.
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
    // Hidden and automatable parameters together must account for the instance's whole list, so
    // none is dropped or counted twice.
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
    // Values are in the parameter's own units: 1.25 would not fit the 0 to 1 range of a normalised
    // VST3 value.
    ASSERT_TRUE (host::setParameter (*plugin.instance, "ATTACK", 1.25f, error)) << error;
    ASSERT_TRUE (host::setParameter (*plugin.instance, "SUSTAIN", 0.3f, error)) << error;

    EXPECT_FLOAT_EQ (host::realValueOf (*host::findParameter (*plugin.instance, "ATTACK")), 1.25f);
    EXPECT_FLOAT_EQ (host::realValueOf (*host::findParameter (*plugin.instance, "SUSTAIN")), 0.3f);

    // Out of range is refused and leaves the value alone.
    EXPECT_FALSE (host::setParameter (*plugin.instance, "RELEASE", 5.5f, error));
    EXPECT_TRUE (error.contains ("out of range")) << error;
    EXPECT_FALSE (host::setParameter (*plugin.instance, "SUSTAIN", -0.1f, error));
    EXPECT_FALSE (host::setParameter (*plugin.instance, "VOLUME", 0.5f, error));
    // Still the 0.3 set earlier: the refused -0.1 was neither stored nor clamped to 0.
    EXPECT_FLOAT_EQ (host::realValueOf (*host::findParameter (*plugin.instance, "SUSTAIN")), 0.3f);
}
