#include "HostKit.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::host
{
namespace
{
constexpr const char* privateDataMagic = "JUCEPrivateData";

juce::String firstLine (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("\n", false, false).trim();
}

BusView viewOf (const juce::AudioProcessor::Bus& bus)
{
    return { bus.getName(), bus.getNumberOfChannels(), bus.isEnabledByDefault() };
}

// The VST3 component stream holds the processor's bytes, then the wrapper's
// private data: an int64 zero, the data, the data's size as int64 and the
// magic text at the very end.
juce::MemoryBlock stripPrivateData (const juce::MemoryBlock& component)
{
    const auto magicSize = std::strlen (privateDataMagic);
    const auto size = component.getSize();

    if (size < magicSize + 2 * sizeof (juce::int64))
        return component;

    const auto* bytes = static_cast<const char*> (component.getData());

    if (std::memcmp (bytes + size - magicSize, privateDataMagic, magicSize) != 0)
        return component;

    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, bytes + size - magicSize - sizeof (juce::uint64), sizeof (privateSize));
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

    const auto trailer = privateSize + magicSize + 2 * sizeof (juce::uint64);

    if (privateSize > size || trailer > size)
        return component;

    return { bytes, size - (size_t) trailer };
}

// JUCE's hosted instance lists programs only when the plug-in has a program
// change parameter, which a single-program plug-in does not; the unit info's
// program lists are where a host reads the names then.
class ProgramListReader : public juce::ExtensionsVisitor
{
public:
    ProgramListReader() = default;

    void visitVST3Client (const VST3Client& client) override
    {
        auto* component = client.getIComponentPtr();
        Steinberg::Vst::IUnitInfo* units = nullptr;

        if (component == nullptr
            || component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units) != Steinberg::kResultOk
            || units == nullptr)
            return;

        for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
        {
            Steinberg::Vst::ProgramListInfo info {};

            if (units->getProgramListInfo (list, info) != Steinberg::kResultOk)
                continue;

            for (Steinberg::int32 k = 0; k < info.programCount; ++k)
            {
                Steinberg::Vst::String128 name {};

                if (units->getProgramName (info.id, k, name) == Steinberg::kResultOk)
                    names.add (juce::String (juce::CharPointer_UTF16 (
                        reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
            }
        }

        units->release();
    }

    juce::StringArray names;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgramListReader)
};

juce::StringArray programListNames (const juce::AudioPluginInstance& instance)
{
    ProgramListReader reader;
    instance.getExtensions (reader);
    return reader.names;
}

juce::String titleCase (const juce::String& id)
{
    return id.substring (0, 1).toUpperCase() + id.substring (1).toLowerCase();
}

//==============================================================================
// The name JUCE's LV2 hosting gives its format (the Windows build hosts VST3
// only, without that class).
const char* const lv2FormatName = "LV2";

#if JUCE_PLUGINHOST_LV2
// JUCE's LV2 format builds its world once, from a fixed list of folders read
// in order (~/.lv2, then /usr/lib/lv2 and /usr/local/lib/lv2), and lilv keeps
// the first bundle it finds for a plug-in's URI. While the format is made,
// HOME points at a folder whose .lv2 holds only a link to the bundle asked
// for, so that this bundle is the one loaded, whatever other copies of the
// plug-in the machine holds and whatever LV2_PATH says (JUCE sets lilv's path
// itself). The world is loaded only this once: every further load makes
// lilv read the plug-in classes of /usr/lib/lv2 again and lose the previous
// copies.
//
// lilv reaches the bundle's files through the link (its library when an
// instance is made, the UI's when a window opens), so the folder lives as long
// as the process.
juce::File homeWithOnly (const juce::File& bundle)
{
    static std::map<juce::String, std::unique_ptr<juce::TemporaryFile>> homes;
    auto& home = homes[bundle.getFullPathName()];

    if (home == nullptr)
    {
        home = std::make_unique<juce::TemporaryFile>();
        const auto lv2Folder = home->getFile().getChildFile (".lv2");
        lv2Folder.createDirectory();
        bundle.createSymbolicLink (lv2Folder.getChildFile (bundle.getFileName()), true);
    }

    return home->getFile();
}

class ScopedHome
{
public:
    explicit ScopedHome (const juce::File& folder)
    {
        if (const auto* home = std::getenv ("HOME"))
            previous = home;

        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previous.has_value())
            ::setenv ("HOME", previous->c_str(), 1);
        else
            ::unsetenv ("HOME");
    }

private:
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedHome)
};

// Every absolute URI the bundle's manifest mentions; the plug-ins among them
// are the ones lilv reports after loading the bundle.
juce::StringArray urisInManifest (const juce::File& bundle)
{
    const auto text = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    juce::StringArray uris;

    for (auto start = text.indexOfChar ('<'); start >= 0; start = text.indexOfChar (start + 1, '<'))
    {
        const auto end = text.indexOfChar (start, '>');

        if (end < 0)
            break;

        const auto uri = text.substring (start + 1, end);

        if (uri.contains ("://"))
            uris.addIfNotAlreadyThere (uri);
    }

    return uris;
}

// Makes an LV2 format whose world holds the bundle (first of all bundles)
// and lists the bundle's plug-ins.
std::unique_ptr<juce::LV2PluginFormat> makeLV2Format (const juce::File& bundle,
                                                      juce::OwnedArray<juce::PluginDescription>& types,
                                                      juce::String& error)
{
    if (! bundle.getChildFile ("manifest.ttl").existsAsFile())
    {
        error = bundle.getFullPathName() + " is not an LV2 bundle (no manifest.ttl)";
        return {};
    }

    const auto realBundle = bundle.getLinkedTarget();
    const auto home = homeWithOnly (realBundle);
    auto format = [&home] {
        const ScopedHome scopedHome (home);
        return std::make_unique<juce::LV2PluginFormat>();
    }();

    const auto findTypes = [&] {
        types.clear();

        for (const auto& uri : urisInManifest (realBundle))
            format->findAllTypesForFile (types, uri);
    };

    findTypes();

    // lilv reads the plug-in classes (instrument, ...) only while it loads
    // its path, before JUCE adds its own copies of the LV2 specifications. On
    // a machine without lv2core in /usr/lib/lv2 the world then knows no class
    // but lilv's root, "Plugin", and one more load of the link's folder reads
    // JUCE's. Where lv2core is installed the classes are there already, and
    // loading again would only duplicate them.
    if (! types.isEmpty() && types.getFirst()->category == "Plugin")
    {
        format->searchPathsForPlugins (juce::FileSearchPath (home.getChildFile (".lv2").getFullPathName()), false);
        findTypes();
    }

    if (types.isEmpty())
    {
        error = bundle.getFullPathName() + " holds no LV2 plug-in that can be loaded";
        return {};
    }

    // lilv lets a later bundle with a newer version of the same plug-in
    // replace the first one; the description then names that bundle's time.
    if (types.getFirst()->lastFileModTime != realBundle.getLastModificationTime())
    {
        error = "a newer version of " + types.getFirst()->fileOrIdentifier
                + " installed in /usr/lib/lv2 or /usr/local/lib/lv2 replaces " + bundle.getFullPathName()
                + " in JUCE's LV2 hosting";
        types.clear();
        return {};
    }

    return format;
}
#endif

bool findVST3Types (juce::VST3PluginFormat& format, const juce::File& bundleOrModule,
                    juce::OwnedArray<juce::PluginDescription>& types, juce::String& error)
{
    const auto bundle = vst3Module (bundleOrModule);

    if (! format.fileMightContainThisPluginType (bundle.getFullPathName()))
    {
        error = bundle.getFullPathName() + " is not a VST3 bundle";
        return false;
    }

    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
        error = bundle.getFullPathName() + " holds no VST3 plug-in that can be loaded";

    return ! types.isEmpty();
}

//==============================================================================
// The hosted LV2 state is lilv's Turtle text of the plug-in's state. JUCE's
// LV2 wrapper keeps the processor's bytes in one string property,
// <plug-in URI>:StateString, as JUCE's base64 text (which needs no escaping).
constexpr const char* lv2StateProperty = ":StateString>";

juce::Range<int> lv2StateLiteral (const juce::String& turtle)
{
    const auto property = turtle.indexOf (lv2StateProperty);

    if (property < 0)
        return {};

    const auto open = turtle.indexOfChar (property + (int) std::strlen (lv2StateProperty), '"');
    const auto close = open >= 0 ? turtle.indexOfChar (open + 1, '"') : -1;

    if (close < 0)
        return {};

    return { open + 1, close };
}

juce::String hostedLV2State (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hosted;
    instance.getStateInformation (hosted);
    return hosted.toString();
}

juce::MemoryBlock lv2ProcessorBytes (juce::AudioPluginInstance& instance)
{
    const auto turtle = hostedLV2State (instance);
    const auto literal = lv2StateLiteral (turtle);
    juce::MemoryBlock bytes;

    if (literal.isEmpty() || ! bytes.fromBase64Encoding (turtle.substring (literal.getStart(), literal.getEnd())))
        return {};

    return bytes;
}

juce::MemoryBlock vst3ProcessorBytes (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hosted;
    instance.getStateInformation (hosted);

    const auto head = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), (int) hosted.getSize());
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;

    if (component == nullptr)
        return {};

    juce::MemoryBlock bytes;

    if (! bytes.fromBase64Encoding (component->getAllSubText()))
        return {};

    return stripPrivateData (bytes);
}

// An LV2 host hands parameter changes to the plug-in only inside its run
// call, as patch:Set messages. One silent block delivers them, so that a
// value set through the host has reached the plug-in when setParameter
// returns, as it has with VST3.
void deliverParameterChanges (juce::AudioPluginInstance& instance)
{
    const auto sampleRate = instance.getSampleRate() > 0.0 ? instance.getSampleRate() : 48000.0;
    const auto blockSize = instance.getBlockSize() > 0 ? instance.getBlockSize() : 512;

    instance.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> silence (juce::jmax (1, instance.getTotalNumOutputChannels()), blockSize);
    silence.clear();
    juce::MidiBuffer noMidi;
    instance.processBlock (silence, noMidi);
    instance.releaseResources();
}
} // namespace

//==============================================================================
juce::File vst3Module (const juce::File& bundle)
{
#if JUCE_WINDOWS
    if (bundle.isDirectory())
        return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#endif
    return bundle;
}

juce::StringArray commandLineArguments (int argc, const char* const* argv)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (argc, argv);
    return juce::JUCEApplicationBase::getCommandLineParameterArray();
#else
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return args;
#endif
}

//==============================================================================
LoadedPlugin loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    LoadedPlugin result;

    const auto lv2 = bundle.hasFileExtension ("lv2");

    if (! bundle.exists())
    {
        error = juce::String ("no ") + (lv2 ? "LV2" : "VST3") + " bundle at " + bundle.getFullPathName();
        return result;
    }

    // An LV2 instance keeps its world alive; the format that built it may go.
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;

    if (lv2)
    {
#if JUCE_PLUGINHOST_LV2
        format = makeLV2Format (bundle, types, error);

        if (format == nullptr)
            return result;
#else
        error = "this host loads VST3 bundles only: " + bundle.getFullPathName();
        return result;
#endif
    }
    else
    {
        auto vst3Format = std::make_unique<juce::VST3PluginFormat>();

        if (! findVST3Types (*vst3Format, bundle, types, error))
            return result;

        format = std::move (vst3Format);
    }

    result.description = *types.getFirst();

    juce::String message;
    result.instance = format->createInstanceFromDescription (result.description, sampleRate, blockSize, message);

    if (result.instance == nullptr)
        error = "could not instantiate " + result.description.name + " from " + bundle.getFullPathName()
                + (message.isNotEmpty() ? ": " + firstLine (message) : juce::String());

    return result;
}

//==============================================================================
HostView describe (const LoadedPlugin& plugin)
{
    HostView view;
    const auto& d = plugin.description;
    view.format = d.pluginFormatName;
    view.name = d.name;
    view.vendor = d.manufacturerName;
    view.version = d.version;
    view.category = d.category;
    view.fileOrIdentifier = d.fileOrIdentifier;
    view.uniqueId = d.uniqueId;
    view.isInstrument = d.isInstrument;

    auto& instance = *plugin.instance;

    for (int i = 0; i < instance.getBusCount (true); ++i)
        view.inputs.add (viewOf (*instance.getBus (true, i)));

    for (int i = 0; i < instance.getBusCount (false); ++i)
        view.outputs.add (viewOf (*instance.getBus (false, i)));

    view.acceptsMidi = instance.acceptsMidi();
    view.producesMidi = instance.producesMidi();

    const auto& parameters = instance.getParameters();

    for (auto* p : parameters)
    {
        if (! p->isAutomatable())
        {
            ++view.numHiddenParameters;
            continue;
        }

        ParameterView pv;
        pv.index = p->getParameterIndex();
        pv.name = p->getName (128);
        pv.label = p->getLabel();
        pv.minimumText = p->getText (0.0f, 64);
        pv.maximumText = p->getText (1.0f, 64);
        pv.defaultValue = p->getDefaultValue();
        pv.defaultText = p->getText (pv.defaultValue, 64);
        pv.automatable = true;
        pv.discrete = p->isDiscrete();
        view.automatableParameters.add (pv);
    }

    for (int i = 0; i < instance.getNumPrograms(); ++i)
        view.programNames.add (instance.getProgramName (i));

    if (view.programNames.isEmpty())
        view.programNames = programListNames (instance);

    view.latencySamples = instance.getLatencySamples();
    view.tailSeconds = instance.getTailLengthSeconds();
    return view;
}

juce::String formatHostView (const HostView& view)
{
    juce::String out;
    auto line = [&out] (const juce::String& key, const juce::String& value) {
        out << key.paddedRight (' ', 14) << value << "\n";
    };
    auto buses = [] (const juce::Array<BusView>& list) {
        if (list.isEmpty())
            return juce::String ("none");

        juce::StringArray parts;

        for (const auto& b : list)
            parts.add ("\"" + b.name + "\" " + juce::String (b.numChannels)
                       + (b.numChannels == 1 ? " channel" : " channels")
                       + (b.enabledByDefault ? "" : " (off by default)"));

        return parts.joinIntoString (", ");
    };

    line ("Format", view.format);
    line ("Name", view.name);
    line ("Vendor", view.vendor);
    line ("Version", view.version);
    line ("Categories", view.category);
    line ("Kind", view.isInstrument ? "instrument" : "effect");
    // JUCE's hash of the VST3 class ID (of the LV2 URI), the same on every
    // platform: the identity a host keeps in its projects.
    line ("Unique ID", juce::String::toHexString (view.uniqueId).paddedLeft ('0', 8));
    line (view.format == lv2FormatName ? "URI" : "Bundle", view.fileOrIdentifier);
    line ("Audio in", buses (view.inputs));
    line ("Audio out", buses (view.outputs));
    line ("MIDI in", view.acceptsMidi ? "yes" : "no");
    line ("MIDI out", view.producesMidi ? "yes" : "no");
    line ("Programs", view.programNames.isEmpty() ? juce::String ("none")
                                                  : "\"" + view.programNames.joinIntoString ("\", \"") + "\"");
    line ("Latency", juce::String ((int) view.latencySamples) + " samples");
    line ("Parameters", juce::String (view.automatableParameters.size()) + " automatable"
                            + (view.numHiddenParameters > 0
                                   ? " (" + juce::String (view.numHiddenParameters) + " hidden, for MIDI controllers)"
                                   : juce::String()));

    for (const auto& p : view.automatableParameters)
    {
        const auto unit = p.label.isNotEmpty() ? " " + p.label : juce::String();
        out << "  " << juce::String (p.index).paddedLeft (' ', 4) << "  " << p.name.paddedRight (' ', 10)
            << p.minimumText << unit << " .. " << p.maximumText << unit << ", default " << p.defaultText << unit
            << (p.discrete ? " (switch)" : "") << "\n";
    }

    return out;
}

//==============================================================================
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& parameterID)
{
    const auto wanted = titleCase (parameterID);

    for (auto* p : instance.getParameters())
        if (p->isAutomatable() && p->getName (128) == wanted)
            return p;

    return nullptr;
}

juce::Range<float> realRangeOf (const juce::AudioProcessorParameter& parameter)
{
    return { parameter.getText (0.0f, 64).getFloatValue(), parameter.getText (1.0f, 64).getFloatValue() };
}

float realValueOf (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getText (parameter.getValue(), 64).getFloatValue();
}

bool setParameter (juce::AudioPluginInstance& instance, const juce::String& parameterID, float realValue,
                   juce::String& error)
{
    auto* parameter = findParameter (instance, parameterID);

    if (parameter == nullptr)
    {
        error = "the plug-in has no parameter " + titleCase (parameterID);
        return false;
    }

    const auto range = realRangeOf (*parameter);

    if (! std::isfinite (realValue) || realValue < range.getStart() || realValue > range.getEnd())
    {
        error = parameter->getName (128).toLowerCase() + " " + juce::String (realValue) + " is out of range "
                + juce::String (range.getStart()) + " to " + juce::String (range.getEnd());
        return false;
    }

    // The plug-in converts its own text to its normalised value.
    const auto normalised = parameter->getValueForText (juce::String (realValue, 6));
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    parameter->endChangeGesture();

    if (isLV2 (instance))
        deliverParameterChanges (instance);

    return true;
}

//==============================================================================
bool isLV2 (const juce::AudioPluginInstance& instance)
{
    return instance.getPluginDescription().pluginFormatName == lv2FormatName;
}

std::unique_ptr<juce::XmlElement> readProcessorState (juce::AudioPluginInstance& instance)
{
    const auto own = isLV2 (instance) ? lv2ProcessorBytes (instance) : vst3ProcessorBytes (instance);
    return juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
}

juce::MemoryBlock wrapProcessorState (juce::AudioPluginInstance& instance, const juce::XmlElement& processorState)
{
    juce::MemoryBlock own;
    juce::AudioProcessor::copyXmlToBinary (processorState, own);

    if (isLV2 (instance))
    {
        auto turtle = hostedLV2State (instance);
        const auto literal = lv2StateLiteral (turtle);

        if (literal.isEmpty())
            return {};

        turtle = turtle.replaceSection (literal.getStart(), literal.getLength(), own.toBase64Encoding());
        return { turtle.toRawUTF8(), turtle.getNumBytesAsUTF8() };
    }

    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (own.toBase64Encoding());

    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (head, wrapped);
    return wrapped;
}

juce::String samplePathOf (juce::AudioPluginInstance& instance)
{
    const auto state = readProcessorState (instance);
    return state != nullptr ? state->getStringAttribute ("samplePath") : juce::String();
}

juce::String restoreState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& hostedState)
{
    instance.setStateInformation (hostedState.getData(), (int) hostedState.getSize());

    // The plug-in has decoded the sample by the time the call returns.
    return samplePathOf (instance);
}

juce::String loadSampleThroughState (juce::AudioPluginInstance& instance, const juce::File& sample)
{
    auto state = readProcessorState (instance);

    if (state == nullptr)
        state = std::make_unique<juce::XmlElement> ("Parameters");

    state->setAttribute ("samplePath", sample.getFullPathName());
    return restoreState (instance, wrapProcessorState (instance, *state));
}

//==============================================================================
RenderResult render (juce::AudioPluginInstance& instance, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings)
{
    const auto lastEvent = sequence.getNumEvents() > 0 ? sequence.getEndTime() : 0.0;
    const auto totalSeconds = juce::jmax (0.0, lastEvent) + settings.tailSeconds;
    const auto totalSamples = std::ceil (totalSeconds * settings.sampleRate);

    if (! (totalSamples <= std::numeric_limits<int>::max()))
        return {};

    juce::AudioBuffer<float> audio (settings.numChannels, (int) totalSamples);
    int written = 0;

    auto result = render (instance, sequence, settings, (juce::int64) totalSamples,
                          [&] (const juce::AudioBuffer<float>& block, int length) {
                              for (int c = 0; c < settings.numChannels; ++c)
                                  audio.copyFrom (c, written, block, c, 0, length);

                              written += length;
                          });
    result.audio = std::move (audio);
    return result;
}

RenderResult render (juce::AudioPluginInstance& instance, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings, juce::int64 totalSamples, const BlockConsumer& consume)
{
    RenderResult result;

    instance.setNonRealtime (true);
    instance.setPlayConfigDetails (0, settings.numChannels, settings.sampleRate, settings.blockSize);
    // JUCE's LV2 hosting re-creates the plug-in here (LV2 fixes the sample
    // rate at instantiation) and hands the new one the old one's state.
    instance.prepareToPlay (settings.sampleRate, settings.blockSize);

    const auto numChannels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (juce::jmax (numChannels, settings.numChannels), settings.blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;

    // What the consumer sees: the channels asked for, a mono plug-in's one
    // channel in each.
    std::vector<float*> outputChannels ((size_t) settings.numChannels);

    using clock = std::chrono::steady_clock;
    clock::duration busy {};

    for (juce::int64 start = 0; start < totalSamples; start += settings.blockSize)
    {
        const auto length = (int) juce::jmin ((juce::int64) settings.blockSize, totalSamples - start);
        midi.clear();

        while (nextEvent < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer (nextEvent)->message;
            const auto position = (juce::int64) std::llround (message.getTimeStamp() * settings.sampleRate);

            if (position >= start + length)
                break;

            midi.addEvent (message, (int) juce::jmax ((juce::int64) 0, position - start));
            ++nextEvent;
        }

        block.setSize (block.getNumChannels(), length, false, false, true);
        block.clear();

        const auto before = clock::now();
        instance.processBlock (block, midi);
        busy += clock::now() - before;

        for (int c = 0; c < settings.numChannels; ++c)
            outputChannels[(size_t) c] = block.getWritePointer (juce::jmin (c, block.getNumChannels() - 1));

        consume (juce::AudioBuffer<float> (outputChannels.data(), settings.numChannels, length), length);
    }

    instance.releaseResources();

    result.seconds = (double) totalSamples / settings.sampleRate;
    result.renderSeconds = std::chrono::duration<double> (busy).count();
    return result;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
               int bitsPerSample, juce::String& error)
{
    const auto parent = file.getParentDirectory();

    if (file.isDirectory() || ! parent.isDirectory())
    {
        error = "cannot write " + file.getFullPathName() + ": no such folder";
        return false;
    }

    juce::TemporaryFile temp (file);

    {
        auto stream = temp.getFile().createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
        {
            error = "cannot write " + file.getFullPathName() + ": the folder is not writable";
            return false;
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));

        if (writer == nullptr)
        {
            error = "cannot write " + file.getFullPathName() + ": no WAV writer for this format";
            return false;
        }

        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || ! writer->flush())
        {
            error = "cannot write " + file.getFullPathName() + ": writing failed (disk full?)";
            return false;
        }
    }

    if (! temp.overwriteTargetFileWithTemporary())
    {
        error = "cannot write " + file.getFullPathName() + ": could not replace the file";
        return false;
    }

    return true;
}
} // namespace vexlo::host
