#include "ClapKit.h"
#include "HostSupport.h"
#include "WindowPixels.h"

#include <X11/Xlib.h>

#include <map>
#include <set>

using namespace vexlo::test;
namespace host = vexlo::host;
namespace claphost = vexlo::clap_host;

// The built .clap through our own CLAP host (the CLAP headers and nothing
// else), the way a CLAP DAW sees it, and side by side with the VST3 from the
// same build.
namespace
{
constexpr double rate = 48000.0;
constexpr const char* clapId = "com.kelvor-audio.vexlo";

juce::File builtClap() { return juce::File (VEXLO_CLAP_MODULE); }

host::clap::LoadedClap loadBuiltClap()
{
    juce::String error;
    auto loaded = host::clap::loadPlugin (builtClap(), error);
    EXPECT_NE (loaded.instance, nullptr) << error;
    return loaded;
}

struct EnvelopeValue
{
    const char* id;
    float value;
};

const EnvelopeValue shapedEnvelope[] = { { "ATTACK", 0.02f }, { "DECAY", 0.5f }, { "SUSTAIN", 0.3f },
                                         { "RELEASE", 4.0f } };

// What the host reads of every parameter's value, by parameter name.
std::map<juce::String, double> valuesByName (const claphost::Instance& instance)
{
    std::map<juce::String, double> values;

    for (const auto& info : instance.parameters())
    {
        double value = -1.0;
        EXPECT_TRUE (instance.parameterValue (info.id, value)) << info.name;
        values[info.name] = value;
    }

    return values;
}

// Messages with which the wrapper's own checks reported the host or the
// plug-in misbehaving.
std::vector<std::string> misbehaviourReports (const claphost::Instance& instance)
{
    std::vector<std::string> reports;

    for (const auto& m : instance.logMessages())
        if (m.rfind ("HOST_MISBEHAVING", 0) == 0 || m.rfind ("PLUGIN_MISBEHAVING", 0) == 0)
            reports.push_back (m);

    return reports;
}

class ClapHostView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (builtClap().existsAsFile()) << builtClap().getFullPathName();
        plugin = loadBuiltClap();
        ASSERT_NE (plugin.instance, nullptr);
    }

    void TearDown() override
    {
        if (plugin.instance != nullptr)
        {
            EXPECT_TRUE (misbehaviourReports (*plugin.instance).empty());
        }
    }

    host::clap::LoadedClap plugin;
};
} // namespace

TEST_F (ClapHostView, DescribesOneInstrumentByItsIdNameVendorAndVersion)
{
    const auto& factory = plugin.module->factory();
    EXPECT_EQ (factory.get_plugin_count (&factory), 1u);

    const auto* d = plugin.descriptor;
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, clapId);
    EXPECT_STREQ (d->name, "Vexlo");
    EXPECT_STREQ (d->vendor, "kelvor-audio");
    EXPECT_STREQ (d->version, VEXLO_PROJECT_VERSION);

    std::set<std::string> features;

    for (auto* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.insert (*f);

    EXPECT_EQ (features, (std::set<std::string> { CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SAMPLER,
                                                  CLAP_PLUGIN_FEATURE_STEREO }));
}

TEST_F (ClapHostView, HasOneNoteInputForMidiAndClapNotesAndOneStereoOutput)
{
    const auto* notePorts = plugin.instance->extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
    ASSERT_NE (notePorts, nullptr);
    const auto& p = plugin.instance->plugin();
    ASSERT_EQ (notePorts->count (&p, true), 1u);
    EXPECT_EQ (notePorts->count (&p, false), 0u);

    clap_note_port_info_t note {};
    ASSERT_TRUE (notePorts->get (&p, 0, true, &note));
    EXPECT_NE (note.supported_dialects & CLAP_NOTE_DIALECT_MIDI, 0u);
    EXPECT_NE (note.supported_dialects & CLAP_NOTE_DIALECT_CLAP, 0u);
    EXPECT_NE (note.preferred_dialect & note.supported_dialects, 0u);

    const auto* audioPorts = plugin.instance->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (audioPorts, nullptr);
    EXPECT_EQ (audioPorts->count (&p, true), 0u);
    ASSERT_EQ (audioPorts->count (&p, false), 1u);

    clap_audio_port_info_t out {};
    ASSERT_TRUE (audioPorts->get (&p, 0, false, &out));
    EXPECT_EQ (out.channel_count, 2u);
    EXPECT_STREQ (out.port_type, CLAP_PORT_STEREO);
    EXPECT_NE (out.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    EXPECT_STREQ (out.name, "Output");
}

TEST_F (ClapHostView, OffersTheFourEnvelopeParametersInTheirOwnUnits)
{
    const struct
    {
        const char* name;
        double min, max, defaultValue;
    } expected[] = {
        { "Attack", 0.0, 5.0, 0.0 },
        { "Decay", 0.0, 5.0, 2.0 },
        { "Sustain", 0.0, 1.0, 1.0 },
        { "Release", 0.0, 5.0, 0.0 },
    };

    const auto parameters = plugin.instance->parameters();
    ASSERT_EQ (parameters.size(), std::size (expected));
    std::set<clap_id> ids;

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& info = parameters[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        EXPECT_STREQ (info.name, e.name);
        EXPECT_DOUBLE_EQ (info.min_value, e.min);
        EXPECT_DOUBLE_EQ (info.max_value, e.max);
        EXPECT_NEAR (info.default_value, e.defaultValue, 1.0e-6);
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_EQ (info.flags & CLAP_PARAM_IS_STEPPED, 0u);
        ids.insert (info.id);

        double value = -1.0;
        ASSERT_TRUE (plugin.instance->parameterValue (info.id, value));
        EXPECT_NEAR (value, e.defaultValue, 1.0e-6);
    }

    EXPECT_EQ (ids.size(), parameters.size());
}

TEST_F (ClapHostView, ParametersSetThroughTheHostReachThePluginsState)
{
    juce::String error;

    for (const auto& [id, value] : shapedEnvelope)
        ASSERT_TRUE (host::clap::setParameter (*plugin.instance, id, value, error)) << error;

    const auto values = valuesByName (*plugin.instance);
    const auto state = host::clap::readProcessorState (*plugin.instance);
    ASSERT_NE (state, nullptr);

    for (const auto& [id, value] : shapedEnvelope)
    {
        SCOPED_TRACE (id);
        EXPECT_NEAR (paramValueIn (*state, id), value, 0.005f);
        EXPECT_NEAR (values.at (juce::String (id).substring (0, 1) + juce::String (id).substring (1).toLowerCase()),
                     value, 0.005);
    }

    // A value outside the parameter's range is refused by the host kit itself.
    EXPECT_FALSE (host::clap::setParameter (*plugin.instance, "DECAY", 6.0, error));
    EXPECT_FALSE (host::clap::setParameter (*plugin.instance, "VOLUME", 0.5, error));
}

// A host keeps its own copy of the parameter values (for its automation
// lanes and generic editor) and reads them again only when the plug-in asks
// it to rescan. After a state load it must be asked, or it shows the envelope
// from before the project reopened.
TEST (ClapState, AHostThatRereadsValuesOnlyWhenAskedSeesTheLoadedEnvelope)
{
    auto source = loadBuiltClap();
    ASSERT_NE (source.instance, nullptr);
    juce::String error;

    for (const auto& [id, value] : shapedEnvelope)
        ASSERT_TRUE (host::clap::setParameter (*source.instance, id, value, error)) << error;

    const auto saved = source.instance->saveState();

    auto target = loadBuiltClap();
    ASSERT_NE (target.instance, nullptr);
    auto& instance = *target.instance;
    auto hostCopy = valuesByName (instance);
    EXPECT_NEAR (hostCopy.at ("Decay"), 2.0, 1.0e-6);

    ASSERT_TRUE (instance.loadState (saved));
    instance.runMainThreadWorkFor (std::chrono::milliseconds (50));

    bool askedToRescanValues = false;

    for (auto flags : instance.rescans)
        askedToRescanValues |= (flags & (CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_ALL)) != 0;

    EXPECT_TRUE (askedToRescanValues);

    if (askedToRescanValues)
        hostCopy = valuesByName (instance);

    for (const auto& [id, value] : shapedEnvelope)
    {
        const auto name = juce::String (id).substring (0, 1) + juce::String (id).substring (1).toLowerCase();
        SCOPED_TRACE (name);
        EXPECT_NEAR (hostCopy.at (name), value, 0.005);
    }
}

// A state saved by one format loads in the other: the VST3 and the CLAP
// keep the same XML.
TEST (ClapState, LoadsAStateSavedByTheVST3AndTheVST3LoadsOneSavedByIt)
{
    TempFolder temp;
    const auto sampleFile = temp.file ("Across Formats.wav");
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (1, 24000, rate, 440.0), rate));
    juce::String error;

    // VST3 to CLAP.
    {
        auto vst3 = loadBuiltPlugin();
        ASSERT_NE (vst3.instance, nullptr);

        for (const auto& [id, value] : shapedEnvelope)
            ASSERT_TRUE (host::setParameter (*vst3.instance, id, value, error)) << error;

        ASSERT_EQ (host::loadSampleThroughState (*vst3.instance, sampleFile), sampleFile.getFullPathName());
        const auto fromVst3 = host::readProcessorState (*vst3.instance);
        ASSERT_NE (fromVst3, nullptr);

        auto clap = loadBuiltClap();
        ASSERT_NE (clap.instance, nullptr);
        ASSERT_TRUE (host::clap::restoreProcessorState (*clap.instance, *fromVst3));
        const auto inClap = host::clap::readProcessorState (*clap.instance);
        ASSERT_NE (inClap, nullptr);
        EXPECT_TRUE (inClap->isEquivalentTo (fromVst3.get(), false)) << inClap->toString();
    }

    // CLAP to VST3, with other values.
    {
        auto clap = loadBuiltClap();
        ASSERT_NE (clap.instance, nullptr);
        ASSERT_TRUE (host::clap::setParameter (*clap.instance, "SUSTAIN", 0.75, error)) << error;
        ASSERT_TRUE (host::clap::setParameter (*clap.instance, "ATTACK", 1.5, error)) << error;
        ASSERT_EQ (host::clap::loadSampleThroughState (*clap.instance, sampleFile), sampleFile.getFullPathName());
        const auto fromClap = host::clap::readProcessorState (*clap.instance);
        ASSERT_NE (fromClap, nullptr);

        auto vst3 = loadBuiltPlugin();
        ASSERT_NE (vst3.instance, nullptr);
        EXPECT_EQ (host::restoreState (*vst3.instance, host::wrapProcessorState (*vst3.instance, *fromClap)),
                   sampleFile.getFullPathName());
        const auto inVst3 = host::readProcessorState (*vst3.instance);
        ASSERT_NE (inVst3, nullptr);
        EXPECT_TRUE (inVst3->isEquivalentTo (fromClap.get(), false)) << inVst3->toString();
        EXPECT_NEAR (paramValueIn (*inVst3, "SUSTAIN"), 0.75f, 0.005f);
        EXPECT_NEAR (paramValueIn (*inVst3, "ATTACK"), 1.5f, 0.005f);
    }
}

// A host that loads a damaged project must be able to tell that the plug-in
// refused its state: each load returns false, and the instrument keeps its
// sample and envelope. clap-validator's state-invalid-random loads three
// chunks of 1 MB of random bytes.
TEST (ClapState, BytesThatAreNoStateOfOursAreRefusedAndChangeNothing)
{
    TempFolder temp;
    const auto sampleFile = temp.file ("Kept.wav");
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (1, 4800, rate, 440.0), rate));

    auto plugin = loadBuiltClap();
    ASSERT_NE (plugin.instance, nullptr);
    juce::String error;
    ASSERT_TRUE (host::clap::setParameter (*plugin.instance, "DECAY", 0.5, error)) << error;
    ASSERT_EQ (host::clap::loadSampleThroughState (*plugin.instance, sampleFile), sampleFile.getFullPathName());
    const auto before = plugin.instance->saveState();

    // The plug-in's own state cut off inside a character reference, and with
    // a zero byte inside it.
    auto cutShort = before;
    const std::string openReference = "&#x";
    cutShort.resize (40);
    cutShort.insert (cutShort.end(), openReference.begin(), openReference.end());
    cutShort[4] = (uint8_t) (cutShort.size() - 8);
    cutShort[5] = cutShort[6] = cutShort[7] = 0;
    auto withZero = before;
    withZero[60] = 0;

    std::vector<std::pair<std::string, std::vector<uint8_t>>> foreign = {
        { "empty", {} },
        { "text", { 'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e' } },
        { "100000 bytes of 0xff", std::vector<uint8_t> (100000, 0xff) },
        { "cut short inside a reference", cutShort },
        { "a zero byte inside", withZero },
    };

    juce::Random random (27);

    for (int chunk = 0; chunk < 3; ++chunk)
    {
        std::vector<uint8_t> bytes (1 << 20);
        random.fillBitsRandomly (bytes.data(), bytes.size());
        foreign.push_back ({ "1 MB of random bytes, " + std::to_string (chunk), std::move (bytes) });
    }

    for (const auto& [what, bytes] : foreign)
    {
        SCOPED_TRACE (what);
        EXPECT_FALSE (plugin.instance->loadState (bytes));
        EXPECT_EQ (plugin.instance->saveState(), before);
    }

    // And a state of its own still loads.
    EXPECT_TRUE (plugin.instance->loadState (before));
    EXPECT_EQ (host::clap::samplePathOf (*plugin.instance), sampleFile.getFullPathName());
}

namespace
{
// tests/data/states holds states saved by each format before the state was
// read by expat (from the build of commit 76fadc5): attack 0.25, decay 1.5,
// sustain 0.6 and release 0.75, with a sample at a fixed path whose name
// needs escaping, a 480 Hz tone at half scale that the test writes there.
const std::pair<const char*, float> storedEnvelope[] = { { "ATTACK", 0.25f }, { "DECAY", 1.5f },
                                                         { "SUSTAIN", 0.6f }, { "RELEASE", 0.75f } };

juce::File storedStateSample()
{
    return juce::File (juce::String (juce::CharPointer_UTF8 ("/tmp/vexlo-stored-states/Ton\xc3\xa9 480 Hz & more.wav")));
}

// Written to a file of the process's own and renamed into place, so tests
// running side by side never see half a file.
bool writeStoredStateSample()
{
    const auto sample = storedStateSample();

    if (! sample.getParentDirectory().createDirectory())
        return false;

    const auto part = sample.getSiblingFile ("part-" + juce::String (juce::Random::getSystemRandom().nextInt64()) + ".wav");
    return writeAudioFile (part, makeSine (1, 48000, rate, 480.0, 0.5f), rate) && part.moveFileTo (sample);
}

juce::MemoryBlock storedState (const char* name)
{
    juce::MemoryBlock bytes;
    juce::File (VEXLO_TEST_STATES).getChildFile (name).loadFileAsData (bytes);
    return bytes;
}

void expectStoredEnvelopeAndTone (const juce::XmlElement* state, const juce::AudioBuffer<float>& audio)
{
    ASSERT_NE (state, nullptr);

    for (const auto& [id, value] : storedEnvelope)
        EXPECT_NEAR (paramValueIn (*state, id), value, 1.0e-6f) << id;

    EXPECT_NEAR (measureFrequency (audio, 0, 2400, 9600, rate), 480.0, 1.0);
    EXPECT_GT (rmsOf (audio, 0, 2400, 9600), 0.2f);
}
} // namespace

// Projects saved by earlier versions open as they did, in every format.
TEST (StoredStates, StatesSavedByEarlierVersionsRestoreInEveryFormat)
{
    ASSERT_TRUE (writeStoredStateSample()) << storedStateSample().getFullPathName();
    const auto note = oneNote (60, 0.0, 0.5);
    host::RenderSettings settings;
    settings.tailSeconds = 0.0;

    for (const auto* format : { "vst3", "lv2" })
    {
        SCOPED_TRACE (format);
        auto plugin = juce::String (format) == "vst3" ? loadBuiltPlugin() : loadBuiltLV2Plugin();
        ASSERT_NE (plugin.instance, nullptr);
        const auto stored = storedState ((juce::String (format) + ".state").toRawUTF8());
        ASSERT_GT (stored.getSize(), 0u);

        EXPECT_EQ (host::restoreState (*plugin.instance, stored), storedStateSample().getFullPathName());
        expectStoredEnvelopeAndTone (host::readProcessorState (*plugin.instance).get(),
                                     host::render (*plugin.instance, note, settings).audio);
    }

    SCOPED_TRACE ("clap");
    auto clap = loadBuiltClap();
    ASSERT_NE (clap.instance, nullptr);
    const auto stored = storedState ("clap.state");
    ASSERT_TRUE (clap.instance->loadState ({ static_cast<const uint8_t*> (stored.getData()),
                                             static_cast<const uint8_t*> (stored.getData()) + stored.getSize() }));
    EXPECT_EQ (host::clap::samplePathOf (*clap.instance), storedStateSample().getFullPathName());
    expectStoredEnvelopeAndTone (host::clap::readProcessorState (*clap.instance).get(),
                                 host::clap::render (*clap.instance, note, settings).audio);
}

// Notes 60 and 72 from a state holding a sample, at 48 kHz: the CLAP and the
// VST3 (through JUCE's VST3 hosting) give the same samples, whatever block
// sizes the CLAP host uses.
TEST (ClapRendering, IsSampleIdenticalToTheVST3)
{
    TempFolder temp;
    const auto sample = temp.file ("two tones.wav");
    const auto stereo = makeBuffer (2, (int) rate, [] (int c, int i) {
        return 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 220.0 : 331.0) * i / rate);
    });
    ASSERT_TRUE (writeAudioFile (sample, stereo, rate, 24));

    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    notes.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 127), 0.2501);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), 0.6);
    notes.addEvent (juce::MidiMessage::noteOff (1, 72), 0.7);
    notes.updateMatchedPairs();

    host::RenderSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = 512;
    settings.tailSeconds = 0.5;

    auto vst3 = loadBuiltPlugin (rate, settings.blockSize);
    ASSERT_NE (vst3.instance, nullptr);
    juce::String error;
    ASSERT_TRUE (host::setParameter (*vst3.instance, "RELEASE", 0.2f, error)) << error;
    ASSERT_EQ (host::loadSampleThroughState (*vst3.instance, sample), sample.getFullPathName());
    const auto expected = host::render (*vst3.instance, notes, settings).audio;
    ASSERT_GT (rmsOf (expected, 0, 0, expected.getNumSamples()), 0.05f);
    ASSERT_GT (rmsOf (expected, 1, 0, expected.getNumSamples()), 0.05f);

    const auto state = host::readProcessorState (*vst3.instance);
    ASSERT_NE (state, nullptr);

    const struct
    {
        const char* name;
        std::vector<uint32_t> blocks;
    } cases[] = {
        { "512-sample blocks, as the VST3", { 512 } },
        { "a block size that changes at every call", { 512, 37, 1024, 1, 300, 4096, 64 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto clap = loadBuiltClap();
        ASSERT_NE (clap.instance, nullptr);
        ASSERT_TRUE (host::clap::restoreProcessorState (*clap.instance, *state));
        ASSERT_EQ (host::clap::samplePathOf (*clap.instance), sample.getFullPathName());

        claphost::RenderSettings clapSettings;
        clapSettings.sampleRate = rate;
        clapSettings.totalFrames = expected.getNumSamples();
        clapSettings.blockSizes = c.blocks;
        const auto audio =
            host::clap::toBuffer (clap.instance->render (host::clap::noteEventsOf (notes, rate), clapSettings));

        ASSERT_EQ (audio.getNumSamples(), expected.getNumSamples());
        EXPECT_EQ (largestDifference (audio, expected), 0.0f);
        EXPECT_TRUE (misbehaviourReports (*clap.instance).empty());
    }
}

// Notes land on the frame the host gives them inside a block, in both note
// dialects: a sample that starts at full level shows the first frame played.
TEST (ClapRendering, NotesStartOnTheirOwnFrameInsideABlockInBothDialects)
{
    TempFolder temp;
    const auto sample = temp.file ("level.wav");
    ASSERT_TRUE (writeAudioFile (sample, makeBuffer (1, 48000, [] (int, int) { return 0.5f; }), rate, 24));

    const struct
    {
        const char* name;
        claphost::Event on, off;
        int64_t onFrame, offFrame;
    } cases[] = {
        { "CLAP note events", claphost::Event::noteOn (1234, 60, 1.0), claphost::Event::noteOff (3001, 60), 1234,
          3001 },
        { "MIDI events", claphost::Event::midiMessage (777, 0x90, 72, 127), claphost::Event::midiMessage (2500, 0x80, 72, 0),
          777, 2500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto clap = loadBuiltClap();
        ASSERT_NE (clap.instance, nullptr);
        ASSERT_EQ (host::clap::loadSampleThroughState (*clap.instance, sample), sample.getFullPathName());

        claphost::RenderSettings settings;
        settings.sampleRate = rate;
        settings.totalFrames = 4096;
        settings.blockSizes = { 4096 }; // one block holds both events
        const auto audio = clap.instance->render ({ c.on, c.off }, settings);
        ASSERT_EQ (audio.left.size(), 4096u);

        int64_t first = -1, last = -1;

        for (int64_t i = 0; i < 4096; ++i)
        {
            if (audio.left[(size_t) i] != 0.0f)
            {
                if (first < 0)
                    first = i;
                last = i;
            }
        }

        // Release 0: the note stops on the note-off's frame.
        EXPECT_EQ (first, c.onFrame);
        EXPECT_EQ (last, c.offFrame - 1);
        EXPECT_NEAR (audio.left[(size_t) c.onFrame + 10], 0.5f, 1.0e-3f);
        EXPECT_EQ (audio.left, audio.right);
    }
}

// The editor in a window of the host's, through clap.gui as an embedded X11
// window on the display, with its timers and file descriptors served by the
// host as a Linux DAW serves them.
TEST (ClapEditor, OpensEmbeddedInAHostWindowAt600By400AndPaints)
{
    // The host's own connection to the display, closed however the test ends.
    const std::unique_ptr<Display, int (*) (Display*)> connection (XOpenDisplay (nullptr), XCloseDisplay);
    ASSERT_NE (connection, nullptr) << "no X display";
    auto* display = connection.get();

    // A bare Xvfb has no window manager: errors about its atoms are expected
    // and harmless, as for the other formats.
    struct ForgivingXErrors
    {
        ForgivingXErrors() : previous (XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; })) {}
        ~ForgivingXErrors() { XSetErrorHandler (previous); }
        XErrorHandler previous;
    } forgivingXErrors;

    {
        auto plugin = loadBuiltClap();
        ASSERT_NE (plugin.instance, nullptr);
        auto& instance = *plugin.instance;
        const auto& p = instance.plugin();
        const auto* gui = instance.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        ASSERT_NE (gui, nullptr);

        EXPECT_TRUE (gui->is_api_supported (&p, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (gui->create (&p, CLAP_WINDOW_API_X11, false));

        uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (&p, &width, &height));
        EXPECT_EQ (width, 600u);
        EXPECT_EQ (height, 400u);
        EXPECT_FALSE (gui->can_resize (&p));

        const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, width, height, 0, 0,
                                                 WhitePixel (display, DefaultScreen (display)));
        XMapWindow (display, parent);
        XSync (display, False);

        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (&p, &window));
        ASSERT_TRUE (gui->show (&p));

        // The editor's window is a child of the host's, at the editor's size.
        auto childSize = [&]() -> std::pair<unsigned, unsigned> {
            Window root = 0, up = 0, *children = nullptr;
            unsigned count = 0;
            std::pair<unsigned, unsigned> size { 0, 0 };

            if (XQueryTree (display, parent, &root, &up, &children, &count) != 0 && count > 0)
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes (display, children[0], &attributes) != 0)
                    size = { (unsigned) attributes.width, (unsigned) attributes.height };
            }

            if (children != nullptr)
                XFree (children);

            return size;
        };

        // What the server shows in the host's window is the plug-in's editor:
        // mostly the waveform view's dark grey-blue gradient, whose green
        // stays close to its red.
        auto editorBackground = [] (int r, int g, int b) {
            return std::max ({ r, g, b }) < 90 && b - r >= 6 && std::abs (g - r) <= 4;
        };
        double share = 0.0;

        for (int waited = 0; waited < 10000 && share < 0.6; waited += 50)
        {
            instance.runMainThreadWorkFor (std::chrono::milliseconds (50));
            share = shareOfWindowPixels (reinterpret_cast<void*> (parent), editorBackground);
        }

        EXPECT_GE (share, 0.6);
        EXPECT_EQ (childSize(), (std::pair<unsigned, unsigned> { 600, 400 }));

        // JUCE's message loop ran from the host's timer. With JUCE 7.0.5 the
        // wrapper serves its X connection from that timer too; with a JUCE
        // that lets it, it asks for the connection's file descriptor instead,
        // and the host must then call it back when the descriptor is ready.
        EXPECT_FALSE (instance.timers.empty());
        EXPECT_GT (instance.timerCallbacks, 0);

        if (instance.extension<clap_plugin_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT) != nullptr)
        {
            EXPECT_FALSE (instance.fds.empty());
            EXPECT_GT (instance.fdCallbacks, 0);
        }
        else
        {
            EXPECT_TRUE (instance.fds.empty());
        }

        // The wrapper's hide does nothing (and says so); the host then
        // destroys the editor, which takes its window out of the host's.
        gui->hide (&p);
        gui->destroy (&p);
        instance.runMainThreadWorkFor (std::chrono::milliseconds (50));
        EXPECT_EQ (childSize(), (std::pair<unsigned, unsigned> { 0, 0 }));
        EXPECT_TRUE (misbehaviourReports (instance).empty());

        XDestroyWindow (display, parent);
        XSync (display, False);
    }
}

// The command-line tools take the .clap as they take the other formats.
TEST (ClapTools, RenderThePhraseSampleIdenticalToTheVST3AndDescribeTheModule)
{
    TempFolder temp;
    const auto sample = temp.file ("hit.wav");
    ASSERT_EQ (runTool ({ "--make-demo-sample", sample.getFullPathName() }).exitCode, 0);

    juce::MemoryBlock renders[2];
    const juce::File plugins[] = { builtBundle(), builtClap() };

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (plugins[i].getFileName());
        const auto out = temp.file ("render " + juce::String (i) + ".wav");
        const auto run = runTool ({ "--plugin", plugins[i].getFullPathName(), "--sample",
                                    sample.getFullPathName(), "--release", "0.25", "--block", "300",
                                    "--out", out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("release 0.25 s")) << run.output;
        ASSERT_TRUE (out.loadFileAsData (renders[i]));
    }

    EXPECT_GT (renders[0].getSize(), 100000u);
    EXPECT_TRUE (renders[0] == renders[1]);

    const auto inspect = runTool ({ builtClap().getFullPathName() }, inspectTool());
    ASSERT_EQ (inspect.exitCode, 0) << inspect.output;

    for (const auto* expected : { "Name          Vexlo\n", "Vendor        kelvor-audio\n", "Version       " VEXLO_PROJECT_VERSION "\n",
                                  "Features      instrument, sampler, stereo\n", "ID            com.kelvor-audio.vexlo\n",
                                  "Audio out     \"Output\" 2 channels\n", "Parameters    4\n",
                                  "Decay     0.00 .. 5.00, default 2.00\n" })
        EXPECT_TRUE (inspect.output.contains (expected)) << expected << "\n" << inspect.output;

    // A file that only has the extension is refused with one line naming it.
    const auto fake = temp.file ("Fake.clap");
    ASSERT_TRUE (fake.replaceWithText ("not a module"));
    const auto refused = runTool ({ "--plugin", fake.getFullPathName(), "--out",
                                    temp.file ("x.wav").getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.output.contains ("cannot load " + fake.getFullPathName())) << refused.output;
    EXPECT_FALSE (temp.file ("x.wav").exists());
}
