#include "HostSupport.h"
#include "WindowPixels.h"

#include <iostream>
#include <string>

using namespace vexlo::test;
namespace host = vexlo::host;

// The built LV2 bundle through JUCE's LV2 hosting (lilv inside), the way an
// LV2 host sees it, and side by side with the VST3 from the same build.
namespace
{
constexpr const char* uri = "https://kelvor-audio.com/plugins/vexlo";
constexpr double rate = 48000.0;

struct EnvelopeValue
{
    const char* id;
    float value;
};

// Loads either bundle, sets the envelope through the host, gives it the
// sample through its saved state and renders the sequence.
juce::AudioBuffer<float> renderThrough (const juce::File& bundle, const juce::File& sample,
                                        const juce::MidiMessageSequence& sequence,
                                        const std::vector<EnvelopeValue>& envelope, int blockSize)
{
    juce::String error;
    auto plugin = host::loadPlugin (bundle, rate, blockSize, error);

    if (plugin.instance == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }

    for (const auto& [id, value] : envelope)
        if (! host::setParameter (*plugin.instance, id, value, error))
        {
            ADD_FAILURE() << error;
            return {};
        }

    if (host::loadSampleThroughState (*plugin.instance, sample) != sample.getFullPathName())
    {
        ADD_FAILURE() << "sample not loaded through " << bundle.getFileName();
        return {};
    }

    host::RenderSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = blockSize;
    settings.tailSeconds = 0.6;
    return host::render (*plugin.instance, sequence, settings).audio;
}

// More notes than the three voices, overlapping, at several velocities and
// pitches, some released early: voice stealing, transposition and release.
juce::MidiMessageSequence busyPhrase()
{
    juce::MidiMessageSequence sequence;
    const struct { int note; double on, off; juce::uint8 velocity; } notes[] = {
        { 60, 0.000, 0.400, 127 }, { 64, 0.050, 0.300, 90 },  { 67, 0.101, 0.650, 64 },
        { 72, 0.150, 0.200, 110 }, { 48, 0.333, 0.900, 127 }, { 55, 0.334, 0.500, 30 },
        { 84, 0.700, 0.710, 127 }, { 60, 0.750, 1.100, 100 },
    };

    for (const auto& n : notes)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, n.note, n.velocity), n.on);
        sequence.addEvent (juce::MidiMessage::noteOff (1, n.note), n.off);
    }

    sequence.updateMatchedPairs();
    return sequence;
}

} // namespace

class LV2HostView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (builtLV2Bundle().getChildFile ("manifest.ttl").existsAsFile()) << builtLV2Bundle().getFullPathName();
        plugin = loadBuiltLV2Plugin();
        ASSERT_NE (plugin.instance, nullptr);
        view = host::describe (plugin);
    }

    host::LoadedPlugin plugin;
    host::HostView view;
};

TEST_F (LV2HostView, FindsOneInstrumentByItsURI)
{
    EXPECT_EQ (view.format, "LV2");
    EXPECT_EQ (view.fileOrIdentifier, uri);
    EXPECT_EQ (view.name, "Vexlo");
    EXPECT_EQ (view.vendor, "kelvor-audio");
    EXPECT_TRUE (view.isInstrument);
    EXPECT_EQ (plugin.instance->getName(), "Vexlo");
}

TEST_F (LV2HostView, HasNoAudioInputOneStereoOutputAndMidiInOnly)
{
    EXPECT_TRUE (view.inputs.isEmpty());
    ASSERT_EQ (view.outputs.size(), 1);
    EXPECT_EQ (view.outputs[0].numChannels, 2);
    EXPECT_EQ (plugin.instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin.instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (view.acceptsMidi);
    EXPECT_FALSE (view.producesMidi);
}

TEST_F (LV2HostView, OffersTheFourEnvelopeParametersAndTheWrappersEnabledControl)
{
    const struct { const char* id; float minimum, maximum, defaultValue; } expected[] = {
        { "ATTACK", 0.0f, 5.0f, 0.0f },
        { "DECAY", 0.0f, 5.0f, 2.0f },
        { "SUSTAIN", 0.0f, 1.0f, 1.0f },
        { "RELEASE", 0.0f, 5.0f, 0.0f },
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.id);
        auto* parameter = host::findParameter (*plugin.instance, e.id);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (host::realRangeOf (*parameter), juce::Range<float> (e.minimum, e.maximum));
        EXPECT_FLOAT_EQ (parameter->getText (parameter->getDefaultValue(), 32).getFloatValue(), e.defaultValue);
        EXPECT_FLOAT_EQ (host::realValueOf (*parameter), e.defaultValue);
    }

    // The wrapper's "enabled" port becomes the host's bypass; nothing else.
    ASSERT_NE (plugin.instance->getBypassParameter(), nullptr);
    EXPECT_EQ (view.automatableParameters.size(), 5);
    EXPECT_EQ (view.numHiddenParameters, 0);
}

// An LV2 host passes parameters only inside run(); the host kit's
// setParameter must have delivered the value to the plug-in itself, which
// then reports it in its own state.
TEST_F (LV2HostView, ParametersSetThroughTheHostReachThePlugin)
{
    juce::String error;
    ASSERT_TRUE (host::setParameter (*plugin.instance, "ATTACK", 1.25f, error)) << error;
    ASSERT_TRUE (host::setParameter (*plugin.instance, "SUSTAIN", 0.3f, error)) << error;

    const auto state = host::readProcessorState (*plugin.instance);
    ASSERT_NE (state, nullptr);
    EXPECT_FLOAT_EQ (paramValueIn (*state, "ATTACK"), 1.25f);
    EXPECT_FLOAT_EQ (paramValueIn (*state, "SUSTAIN"), 0.3f);
    EXPECT_FLOAT_EQ (paramValueIn (*state, "DECAY"), 2.0f);

    EXPECT_FALSE (host::setParameter (*plugin.instance, "RELEASE", 5.5f, error));
}

// The same MIDI with the same sample, through both wrappers of one build.
TEST (LV2Rendering, IsSampleIdenticalToTheVST3)
{
    TempFolder temp;
    const auto sample = temp.file ("two tones.wav");
    const auto stereo = makeBuffer (2, (int) rate, [] (int c, int i) {
        return 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 220.0 : 331.0) * i / rate);
    });
    ASSERT_TRUE (writeAudioFile (sample, stereo, rate, 24));

    const struct
    {
        const char* name;
        int blockSize;
        std::vector<EnvelopeValue> envelope;
    } cases[] = {
        { "defaults, 512-sample blocks", 512, {} },
        { "shaped envelope, 37-sample blocks", 37,
          { { "ATTACK", 0.01f }, { "DECAY", 0.2f }, { "SUSTAIN", 0.5f }, { "RELEASE", 0.3f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto phrase = busyPhrase();
        const auto vst3 = renderThrough (builtBundle(), sample, phrase, c.envelope, c.blockSize);
        const auto lv2 = renderThrough (builtLV2Bundle(), sample, phrase, c.envelope, c.blockSize);

        ASSERT_EQ (lv2.getNumChannels(), 2);
        ASSERT_EQ (vst3.getNumChannels(), 2);
        ASSERT_EQ (lv2.getNumSamples(), vst3.getNumSamples());
        EXPECT_GT (rmsOf (lv2, 0, 0, lv2.getNumSamples()), 0.05f);
        EXPECT_GT (rmsOf (lv2, 1, 0, lv2.getNumSamples()), 0.05f);
        EXPECT_EQ (largestDifference (lv2, vst3), 0.0f);
    }
}

// A copy of the plug-in installed elsewhere never stands in for the bundle
// asked for: the host kit loads exactly the built one.
TEST (LV2Loading, LoadsTheBundleAskedForEvenWhenAnotherCopyIsInstalled)
{
    // Broken copies of the plug-in in ~/.lv2 and on LV2_PATH: picking either
    // would fail the load.
    TempFolder home;
    const auto installed = home.file (".lv2").getChildFile ("Vexlo.lv2");
    const auto onPath = home.file ("path").getChildFile ("Vexlo.lv2");

    for (const auto& copy : { installed, onPath })
    {
        ASSERT_TRUE (copy.createDirectory());
        ASSERT_TRUE (builtLV2Bundle().copyDirectoryTo (copy));
        ASSERT_TRUE (copy.getChildFile ("libVexlo.so").replaceWithText ("not a library"));
    }

    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    ::setenv ("LV2_PATH", onPath.getParentDirectory().getFullPathName().toRawUTF8(), 1);
    juce::String error;
    auto plugin = host::loadPlugin (builtLV2Bundle(), rate, 512, error);
    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    ::unsetenv ("LV2_PATH");

    ASSERT_NE (plugin.instance, nullptr) << error;
    EXPECT_EQ (plugin.description.fileOrIdentifier, uri);
    EXPECT_TRUE (plugin.description.isInstrument);

    // The same bundle reached through a link is still the one loaded.
    const auto link = home.file ("Linked.lv2");
    ASSERT_TRUE (builtLV2Bundle().createSymbolicLink (link, true));
    const auto linked = host::loadPlugin (link, rate, 512, error);
    ASSERT_NE (linked.instance, nullptr) << error;
    EXPECT_TRUE (linked.description.isInstrument);

    const auto missing = host::loadPlugin (home.file ("Gone.lv2"), rate, 512, error);
    EXPECT_EQ (missing.instance, nullptr);
    EXPECT_TRUE (error.startsWith ("no LV2 bundle at")) << error;
}

// The LV2 UI (an X11 UI holding the plug-in's own editor) through JUCE's LV2
// hosting, in a window of the host's on the desktop.
//
// Now and then, in a busy suite, JUCE 7.0.5's LV2 host leaves the XEmbed
// window it gives the UI as its parent at 1 x 1 pixels, with the plug-in's
// 600 x 400 window inside it, so that its own window stays black. Only a
// window that stays black is opened again, three times in all: a UI that
// shows anything else, or never shows, fails at once.
TEST (LV2Editor, OpensTheX11UIAtTheEditorsSize)
{
    auto plugin = loadBuiltLV2Plugin();
    ASSERT_NE (plugin.instance, nullptr);
    ASSERT_TRUE (plugin.instance->hasEditor());

    // The bounds of the waits only keep a fault from hanging the suite: a
    // sanitizer build beside a busy suite can take seconds to show the UI.
    constexpr int longestWaitMs = 10000;

    // What the server shows in the host's window is the plug-in's editor,
    // painted by the UI in its child window: mostly the waveform view's dark
    // grey-blue gradient, whose green stays close to its red.
    auto editorBackground = [] (int r, int g, int b) {
        return std::max ({ r, g, b }) < 90 && b - r >= 6 && std::abs (g - r) <= 4;
    };
    auto black = [] (int r, int g, int b) { return r + g + b == 0; };

    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);

        for (int waited = 0; waited < longestWaitMs && editor->getBounds().getWidth() != 600; waited += 20)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        ASSERT_NE (editor->getPeer(), nullptr);
        EXPECT_EQ (editor->getWidth(), 600);
        EXPECT_EQ (editor->getHeight(), 400);

        double share = 0.0;
        int waited = 0;

        for (; waited < longestWaitMs && share < 0.6; waited += 50)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            share = shareOfWindowPixels (editor->getPeer()->getNativeHandle(), editorBackground);
        }

        const auto blackShare = shareOfWindowPixels (editor->getPeer()->getNativeHandle(), black);
        editor = nullptr;

        if (share >= 0.6)
            break;

        const auto message = "attempt " + std::to_string (attempt) + ": after " + std::to_string (waited)
                             + " ms the editor's background covers " + std::to_string (share)
                             + " of the window, black " + std::to_string (blackShare);

        if (blackShare < 0.99 || attempt == 3)
        {
            ADD_FAILURE() << message;
            break;
        }

        std::cout << message << "; opening it again" << std::endl;
    }

    plugin.instance = nullptr;
}
