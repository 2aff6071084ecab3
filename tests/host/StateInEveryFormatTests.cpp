#include "ClapKit.h"
#include "FileSystemNames.h"
#include "HostSupport.h"

// Projects saved and reopened in each format the plug-in ships as, through a
// host of that format: JUCE's VST3 and LV2 hosting and our CLAP host.
using namespace vexlo::test;
namespace host = vexlo::host;

namespace
{
constexpr double rate = 48000.0;
constexpr const char* lv2Uri = "https://kelvor-audio.com/plugins/vexlo";

enum class Format { vst3, lv2, clap };

const char* nameOf (Format format)
{
    return format == Format::vst3 ? "VST3" : format == Format::lv2 ? "LV2" : "CLAP";
}

// One instance of the built plug-in in a host of its format, seen as a host
// sees it: a saved blob in the host's own form, the plug-in's own state
// inside it, parameters and rendered audio.
class HostedInstance
{
public:
    explicit HostedInstance (Format f) : format (f)
    {
        if (format == Format::clap)
        {
            juce::String error;
            clap = host::clap::loadPlugin (juce::File (VEXLO_CLAP_MODULE), error);
            EXPECT_NE (clap.instance, nullptr) << error;
        }
        else
        {
            plugin = format == Format::vst3 ? loadBuiltPlugin() : loadBuiltLV2Plugin();
        }
    }

    bool isLoaded() const { return format == Format::clap ? clap.instance != nullptr : plugin.instance != nullptr; }

    bool setParameter (const char* id, float value, juce::String& error)
    {
        return format == Format::clap ? host::clap::setParameter (*clap.instance, id, value, error)
                                      : host::setParameter (*plugin.instance, id, value, error);
    }

    // The host's blob: the VST3 state with its private trailer, lilv's
    // Turtle state, or the CLAP's stream.
    juce::MemoryBlock save()
    {
        if (format == Format::clap)
        {
            const auto bytes = clap.instance->saveState();
            return { bytes.data(), bytes.size() };
        }

        juce::MemoryBlock saved;
        plugin.instance->getStateInformation (saved);
        return saved;
    }

    bool load (const juce::MemoryBlock& saved)
    {
        if (format == Format::clap)
            return clap.instance->loadState ({ static_cast<const uint8_t*> (saved.getData()),
                                               static_cast<const uint8_t*> (saved.getData()) + saved.getSize() });

        host::restoreState (*plugin.instance, saved);
        return true;
    }

    std::unique_ptr<juce::XmlElement> processorState()
    {
        return format == Format::clap ? host::clap::readProcessorState (*clap.instance)
                                      : host::readProcessorState (*plugin.instance);
    }

    bool restoreProcessorState (const juce::XmlElement& state)
    {
        if (format == Format::clap)
            return host::clap::restoreProcessorState (*clap.instance, state);

        host::restoreState (*plugin.instance, host::wrapProcessorState (*plugin.instance, state));
        return true;
    }

    // Hands the plug-in the sample at the path's bytes, as a project made
    // elsewhere would name it, keeping the envelope it has.
    bool loadSampleAt (const std::string& path)
    {
        auto state = processorState();

        if (state == nullptr)
            return false;

        state->setAttribute ("samplePath", "/");
        state->setAttribute ("samplePathBytes", percentEncodeEveryByte (path));
        return restoreProcessorState (*state);
    }

    juce::AudioBuffer<float> render (const juce::MidiMessageSequence& notes)
    {
        host::RenderSettings settings;
        settings.tailSeconds = 0.0;
        return format == Format::clap ? host::clap::render (*clap.instance, notes, settings).audio
                                      : host::render (*plugin.instance, notes, settings).audio;
    }

    // What the host's own copies of the parameters say (VST3 and LV2), and
    // whether the CLAP wrapper's checks found either side misbehaving.
    void expectTheHostAgreesWith (const std::pair<const char*, float> (&envelope)[4])
    {
        if (format == Format::clap)
        {
            for (const auto& m : clap.instance->logMessages())
                EXPECT_TRUE (m.rfind ("HOST_MISBEHAVING", 0) != 0 && m.rfind ("PLUGIN_MISBEHAVING", 0) != 0) << m;

            return;
        }

        for (const auto& [id, value] : envelope)
        {
            SCOPED_TRACE (id);
            auto* parameter = host::findParameter (*plugin.instance, id);
            ASSERT_NE (parameter, nullptr);
            EXPECT_NEAR (host::realValueOf (*parameter), value, 0.005f);
        }
    }

    const Format format;

private:
    host::LoadedPlugin plugin;
    host::clap::LoadedClap clap;
};

const std::pair<const char*, float> shapedEnvelope[4] = { { "ATTACK", 0.02f }, { "DECAY", 0.5f },
                                                          { "SUSTAIN", 0.3f }, { "RELEASE", 4.0f } };

// A 300 Hz tone held for 0.9 s through the shaped envelope: loud early,
// then at sustain 0.3 once the 0.5 s decay is over.
void expectTheShapedTone (const juce::AudioBuffer<float>& audio)
{
    const auto early = rmsOf (audio, 0, 2400, 2400); // 50 to 100 ms, near the peak
    const auto held = rmsOf (audio, 0, 33600, 4800); // 700 to 800 ms, at sustain
    EXPECT_GT (early, 0.2f);
    EXPECT_NEAR (held / early, 0.3f / 0.9f, 0.12f);
    EXPECT_NEAR (measureFrequency (audio, 0, 33600, 4800, rate), 300.0, 1.0);
}

// What each host keeps of a project: its own form around the plug-in's.
void expectTheHostsOwnForm (Format format, const juce::MemoryBlock& saved)
{
    if (format == Format::vst3)
    {
        const auto head = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (head, nullptr);
        EXPECT_TRUE (head->hasTagName ("VST3PluginState"));
    }
    else if (format == Format::lv2)
    {
        const auto turtle = saved.toString();
        EXPECT_TRUE (turtle.contains (juce::String ("<") + lv2Uri + ">")) << turtle;
        EXPECT_TRUE (turtle.contains (":StateString>")) << turtle;
    }
    else
    {
        EXPECT_GT (saved.getSize(), 0u);
    }
}

bool writeTone (const std::string& path)
{
    return writeFileAt (path, wavFileOf (makeSine (1, 48000, rate, 300.0), rate));
}

constexpr Format everyFormat[] = { Format::vst3, Format::lv2, Format::clap };

// What a host saves of an instance with the shaped envelope and the sample at
// path, the instance gone before the state is read again.
void saveShapedWithSample (Format format, const std::string& path, juce::MemoryBlock& saved)
{
    HostedInstance original (format);
    ASSERT_TRUE (original.isLoaded());
    juce::String error;

    for (const auto& [id, value] : shapedEnvelope)
        ASSERT_TRUE (original.setParameter (id, value, error)) << error;

    ASSERT_TRUE (original.loadSampleAt (path));
    saved = original.save();
}
} // namespace

// Save in one instance, restore into a fresh one, as a host reopens a
// project: whatever the sample's name holds, the state reads back, names
// exactly that file, brings the envelope back, and it plays.
TEST (StateInEveryFormat, ASampleOfAnyNameRoundTripsWithItsEnvelopeAndPlays)
{
    TempFolder temp;
    const auto folder = temp.file ("names").getFullPathName().toStdString();
    auto names = sampleNamesUnder (folder);
    names.insert (names.begin(), { "an ordinary name", folder + "/Round Trip Sine.wav", true, true });

    for (const auto& name : names)
        ASSERT_TRUE (writeTone (name.path)) << name.what;

    for (const auto format : everyFormat)
    {
        for (const auto& name : names)
        {
            SCOPED_TRACE (juce::String (nameOf (format)) + ", " + name.what);
            juce::MemoryBlock saved;
            ASSERT_NO_FATAL_FAILURE (saveShapedWithSample (format, name.path, saved));

            expectTheHostsOwnForm (format, saved);

            HostedInstance restored (format);
            ASSERT_TRUE (restored.isLoaded());
            const auto fresh = restored.processorState();
            ASSERT_NE (fresh, nullptr);
            EXPECT_FALSE (fresh->hasAttribute ("samplePath"));
            ASSERT_TRUE (restored.load (saved));

            const auto state = restored.processorState();
            ASSERT_NE (state, nullptr);
            EXPECT_TRUE (state->hasTagName ("Parameters"));
            EXPECT_EQ (samplePathBytesIn (*state), name.path);
            EXPECT_EQ (state->hasAttribute ("samplePathBytes"), ! name.plainText)
                << "a plain name stays readable to earlier versions";

            for (const auto& [id, value] : shapedEnvelope)
                EXPECT_NEAR (paramValueIn (*state, id), value, 0.005f) << id;

            // The restored instance saves what it was given: nothing lost or
            // added on the way.
            HostedInstance again (format);
            ASSERT_TRUE (again.isLoaded());
            ASSERT_TRUE (again.load (restored.save()));
            const auto resaved = again.processorState();
            ASSERT_NE (resaved, nullptr);
            EXPECT_TRUE (resaved->isEquivalentTo (state.get(), false)) << resaved->toString();

            expectTheShapedTone (restored.render (oneNote (60, 0.0, 0.9)));
            restored.expectTheHostAgreesWith (shapedEnvelope);
        }
    }

    EXPECT_TRUE (removeAt (folder));
}

// A host opens a project while its sample is away (a disk not mounted) and
// autosaves: the new state still names the sample, the instrument is silent
// meanwhile, and the project plays once the file is back.
TEST (StateInEveryFormat, AProjectSavedWhileItsSampleIsAwayStillNamesItAndPlaysOnceItIsBack)
{
    TempFolder temp;
    const auto folder = temp.file ("drive").getFullPathName().toStdString();
    const auto parked = temp.file ("parked").getFullPathName().toStdString();

    // An ordinary name, and one that is not UTF-8.
    for (const auto& path : { folder + "/Away.wav", folder + "/Caf\xe9 away.wav" })
    {
        for (const auto format : everyFormat)
        {
            SCOPED_TRACE (juce::String (nameOf (format)) + ", " + juce::String (juce::CharPointer_UTF8 (
                              percentEncodeEveryByte (path).c_str())));
            ASSERT_TRUE (writeTone (path));

            juce::MemoryBlock saved;
            ASSERT_NO_FATAL_FAILURE (saveShapedWithSample (format, path, saved));

            ASSERT_EQ (::rename (folder.c_str(), parked.c_str()), 0);

            juce::MemoryBlock savedWhileAway;
            {
                HostedInstance opened (format);
                ASSERT_TRUE (opened.isLoaded());
                ASSERT_TRUE (opened.load (saved));
                const auto silent = opened.render (oneNote (60, 0.0, 0.9));
                EXPECT_EQ (silent.getMagnitude (0, silent.getNumSamples()), 0.0f) << "silent meanwhile";
                savedWhileAway = opened.save();
                const auto state = opened.processorState();
                ASSERT_NE (state, nullptr);
                EXPECT_EQ (samplePathBytesIn (*state), path);

                for (const auto& [id, value] : shapedEnvelope)
                    EXPECT_NEAR (paramValueIn (*state, id), value, 0.005f) << id;
            }

            ASSERT_EQ (::rename (parked.c_str(), folder.c_str()), 0);

            HostedInstance reopened (format);
            ASSERT_TRUE (reopened.isLoaded());
            ASSERT_TRUE (reopened.load (savedWhileAway));
            const auto state = reopened.processorState();
            ASSERT_NE (state, nullptr);
            EXPECT_EQ (samplePathBytesIn (*state), path);
            expectTheShapedTone (reopened.render (oneNote (60, 0.0, 0.9)));
            EXPECT_TRUE (removeAt (path));
        }
    }

    EXPECT_TRUE (removeAt (folder));
}
