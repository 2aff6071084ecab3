/*
 * Loads a CLAP module and its first plug-in, prints what a host sees of it, sets its parameters
 * and state, and renders MIDI through it, turning JUCE types into those of clap_host and back.
 * Work starts with loadPlugin, whose result holds the module, descriptor and instance; the other
 * functions take that result or its instance. State travels as JUCE's binary XML, so reading the
 * sample path and loading a sample both pass through the same read and restore pair. Both renders
 * share the MIDI conversion and differ in whether audio is kept or handed on block by block.
 */
#include "ClapKit.h"

#include <chrono>
#include <cmath>

namespace vexlo::host::clap
{
// Fills the result in stages and returns early at the first that fails, with error set. A caller
// tests instance: a late failure can leave module and descriptor set while instance is null.
LoadedClap loadPlugin (const juce::File& file, juce::String& error)
{
    LoadedClap loaded;

    if (! file.existsAsFile())
    {
        error = "no CLAP module at " + file.getFullPathName();
        return loaded;
    }

    std::string why;
    loaded.module = clap_host::Module::load (file.getFullPathName().toStdString(), why);

    if (loaded.module == nullptr)
    {
        error = juce::String (why);
        return loaded;
    }

    const auto& factory = loaded.module->factory();

    // The order matters: the count is tested first, so descriptor 0 is requested only from a
    // factory that has one, and the descriptor is assigned inside the condition so that a null one
    // counts as no plug-in too. Further plug-ins in the module are ignored.
    if (factory.get_plugin_count (&factory) == 0
        || (loaded.descriptor = factory.get_plugin_descriptor (&factory, 0)) == nullptr)
    {
        error = file.getFullPathName() + " holds no plug-in";
        return loaded;
    }

    loaded.instance = clap_host::Instance::create (*loaded.module, loaded.descriptor->id, why);

    if (loaded.instance == nullptr)
        error = juce::String (why);

    return loaded;
}

// Needs a fully loaded plug-in: module, descriptor and instance are dereferenced without a check.
juce::String formatHostView (const LoadedClap& plugin)
{
    juce::String out;
    auto line = [&out] (const juce::String& key, const juce::String& value) {
        out << key.paddedRight (' ', 14) << value << "\n";
    };

    const auto& d = *plugin.descriptor;
    const auto& instance = *plugin.instance;
    const auto& p = instance.plugin();

    juce::StringArray features;
    // CLAP ends the feature list with a null pointer rather than giving a count, and the list
    // itself may be null.
    for (auto* f = d.features; f != nullptr && *f != nullptr; ++f)
        features.add (*f);

    line ("Format", "CLAP " + juce::String (d.clap_version.major) + "." + juce::String (d.clap_version.minor) + "."
                        + juce::String (d.clap_version.revision));
    line ("Name", d.name);
    line ("Vendor", d.vendor);
    line ("Version", d.version);
    line ("Features", features.joinIntoString (", "));
    line ("ID", d.id);
    line ("Module", juce::String (plugin.module->path()));

    auto audioPorts = [&] (bool isInput) {
        const auto* ports = instance.extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
        juce::StringArray parts;

        // A plug-in without the extension counts as having zero ports, so the loop is skipped and
        // the line reads "none".
        for (uint32_t i = 0, n = ports != nullptr ? ports->count (&p, isInput) : 0; i < n; ++i)
        {
            clap_audio_port_info_t info {};
            if (ports->get (&p, i, isInput, &info))
                parts.add ("\"" + juce::String (info.name) + "\" " + juce::String (info.channel_count)
                           + (info.channel_count == 1 ? " channel" : " channels"));
        }

        return parts.isEmpty() ? juce::String ("none") : parts.joinIntoString (", ");
    };

    auto notePorts = [&] (bool isInput) {
        const auto* ports = instance.extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
        juce::StringArray parts;

        for (uint32_t i = 0, n = ports != nullptr ? ports->count (&p, isInput) : 0; i < n; ++i)
        {
            clap_note_port_info_t info {};
            if (! ports->get (&p, i, isInput, &info))
                continue;

            juce::StringArray dialects;
            const std::pair<uint32_t, const char*> names[] = { { CLAP_NOTE_DIALECT_CLAP, "CLAP" },
                                                               { CLAP_NOTE_DIALECT_MIDI, "MIDI" },
                                                               { CLAP_NOTE_DIALECT_MIDI_MPE, "MPE" },
                                                               { CLAP_NOTE_DIALECT_MIDI2, "MIDI 2" } };
            // The supported dialects are a bit mask and the preferred one is a single bit of it. A
            // port supporting CLAP and MIDI that prefers CLAP gives "CLAP (preferred), MIDI".
            // Since commas separate dialects, ports are joined with semicolons.
            for (const auto& [bit, name] : names)
                if ((info.supported_dialects & bit) != 0)
                    dialects.add (juce::String (name) + (info.preferred_dialect == bit ? " (preferred)" : ""));

            parts.add ("\"" + juce::String (info.name) + "\" " + dialects.joinIntoString (", "));
        }

        return parts.isEmpty() ? juce::String ("none") : parts.joinIntoString ("; ");
    };

    line ("Audio in", audioPorts (true));
    line ("Audio out", audioPorts (false));
    line ("Notes in", notePorts (true));
    line ("Notes out", notePorts (false));

    const auto* latency = instance.extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    line ("Latency", juce::String (latency != nullptr ? (int) latency->get (&p) : 0) + " samples");

    const auto* gui = instance.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    // The last argument asks about a floating window; false asks for one embedded in the host's.
    line ("Editor", gui != nullptr && gui->is_api_supported (&p, CLAP_WINDOW_API_X11, false) ? "X11, embedded" : "none");

    const auto parameters = instance.parameters();
    const auto* params = instance.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    line ("Parameters", juce::String ((int) parameters.size()));

    // Prefers the plug-in's own wording of a value, and falls back to the bare number when there
    // is no params extension or it declines to convert.
    auto text = [&] (const clap_param_info_t& info, double value) {
        char buffer[64] {};
        return params != nullptr && params->value_to_text (&p, info.id, value, buffer, sizeof (buffer))
                   ? juce::String (buffer)
                   : juce::String (value);
    };

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& info = parameters[i];
        out << "  " << juce::String ((int) i).paddedLeft (' ', 4) << "  " << juce::String (info.name).paddedRight (' ', 10)
            << text (info, info.min_value) << " .. " << text (info, info.max_value) << ", default "
            << text (info, info.default_value) << ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0 ? "" : " (fixed)")
            << "\n";
    }

    return out;
}

// Finds an automatable parameter by its displayed name, not its numeric CLAP ID. The given ID is
// recased first, so "CUTOFF" and "cutoff" both look for "Cutoff"; the comparison after that is
// exact. The first match is returned as a copy, since the list lives only as long as the loop.
std::optional<clap_param_info_t> findParameter (const clap_host::Instance& instance, const juce::String& parameterID)
{
    const auto wanted = parameterID.substring (0, 1).toUpperCase() + parameterID.substring (1).toLowerCase();

    for (const auto& info : instance.parameters())
        if ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0 && juce::String (info.name) == wanted)
            return info;

    return std::nullopt;
}

bool setParameter (clap_host::Instance& instance, const juce::String& parameterID, double realValue,
                   juce::String& error)
{
    const auto info = findParameter (instance, parameterID);

    if (! info.has_value())
    {
        error = "the plug-in has no parameter " + parameterID;
        return false;
    }

    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well. Both limits are allowed.
    if (! (realValue >= info->min_value && realValue <= info->max_value))
    {
        error = parameterID + " " + juce::String (realValue) + " is out of range " + juce::String (info->min_value)
                + " to " + juce::String (info->max_value);
        return false;
    }

    return instance.setParameters ({ { info->id, realValue } });
}

// Gives null when the bytes are not JUCE's binary XML, which includes the empty vector of a failed
// save.
std::unique_ptr<juce::XmlElement> readProcessorState (const clap_host::Instance& instance)
{
    const auto bytes = instance.saveState();
    return juce::AudioProcessor::getXmlFromBinary (bytes.data(), (int) bytes.size());
}

bool restoreProcessorState (clap_host::Instance& instance, const juce::XmlElement& processorState)
{
    juce::MemoryBlock own;
    juce::AudioProcessor::copyXmlToBinary (processorState, own);
    const auto* data = static_cast<const uint8_t*> (own.getData());
    // The two pointers build the byte vector from a range, copying the block.
    return instance.loadState ({ data, data + own.getSize() });
}

// An empty string means either that the state could not be read or that it has no such attribute.
juce::String samplePathOf (const clap_host::Instance& instance)
{
    const auto state = readProcessorState (instance);
    return state != nullptr ? state->getStringAttribute ("samplePath") : juce::String();
}

// Changes one attribute of the current state and restores the whole, so the other settings are
// carried along. The path is then read back from the plug-in, so the caller can compare what it
// holds with what was asked.
juce::String loadSampleThroughState (clap_host::Instance& instance, const juce::File& sample)
{
    auto state = readProcessorState (instance);

    if (state == nullptr)
        state = std::make_unique<juce::XmlElement> ("Parameters");

    state->setAttribute ("samplePath", sample.getFullPathName());
    restoreProcessorState (instance, *state);
    return samplePathOf (instance);
}

// Time stamps are taken as seconds: 0.5 at 48000 Hz becomes frame 24000. Rounding never swaps two
// events, so a sequence sorted by time meets the render's need for sorted frames. Messages other
// than notes are dropped.
std::vector<clap_host::Event> noteEventsOf (const juce::MidiMessageSequence& sequence, double sampleRate)
{
    std::vector<clap_host::Event> events;

    for (const auto* holder : sequence)
    {
        const auto& m = holder->message;
        const auto frame = (int64_t) std::llround (m.getTimeStamp() * sampleRate);

        // JUCE reports a note-on of velocity 0 as a note-off, so it takes the second branch.
        // Velocity 127 becomes 1.0, and JUCE's channels 1 to 16 become 0 to 15.
        if (m.isNoteOn())
            events.push_back (clap_host::Event::noteOn (frame, m.getNoteNumber(), m.getVelocity() / 127.0,
                                                        m.getChannel() - 1));
        else if (m.isNoteOff())
            events.push_back (clap_host::Event::noteOff (frame, m.getNoteNumber(), m.getChannel() - 1));
    }

    return events;
}

RenderResult render (clap_host::Instance& instance, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings)
{
    const auto lastEvent = sequence.getNumEvents() > 0 ? sequence.getEndTime() : 0.0;
    const auto totalSeconds = juce::jmax (0.0, lastEvent) + settings.tailSeconds;

    clap_host::RenderSettings clapSettings;
    clapSettings.sampleRate = settings.sampleRate;
    // Rounded up so that a partial last frame is still rendered: 1.00001 s at 48000 Hz is
    // 48000.48, giving 48001 frames.
    clapSettings.totalFrames = (int64_t) std::ceil (totalSeconds * settings.sampleRate);
    clapSettings.blockSizes = { (uint32_t) settings.blockSize };

    const auto started = std::chrono::steady_clock::now();
    RenderResult result;
    // The measured time also covers converting the events and copying the audio into the buffer.
    result.audio = toBuffer (instance.render (noteEventsOf (sequence, settings.sampleRate), clapSettings));
    result.renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    result.seconds = (double) clapSettings.totalFrames / settings.sampleRate;
    return result;
}

// Here the caller sets the length in frames, so tailSeconds plays no part, and audio in the result
// is left unfilled. The time measured includes that spent in consume.
RenderResult render (clap_host::Instance& instance, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings, juce::int64 totalFrames, const BlockConsumer& consume)
{
    clap_host::RenderSettings clapSettings;
    clapSettings.sampleRate = settings.sampleRate;
    clapSettings.totalFrames = totalFrames;
    clapSettings.blockSizes = { (uint32_t) settings.blockSize };

    // Both channels copied into one buffer, so the consumer reads the same
    // JUCE type as from the other formats.
    juce::AudioBuffer<float> block (2, settings.blockSize);
    const auto started = std::chrono::steady_clock::now();

    // The callback runs on the render's thread while this call waits. The same buffer is refilled
    // for each block, so a consumer must copy what it wants to keep and read only the given number
    // of frames, as a block may be shorter than the buffer. None is longer, because blockSize is
    // the only size in the list.
    instance.render (noteEventsOf (sequence, settings.sampleRate), clapSettings,
                     [&] (const float* left, const float* right, uint32_t frames) {
                         block.copyFrom (0, 0, left, (int) frames);
                         block.copyFrom (1, 0, right, (int) frames);
                         consume (block, (int) frames);
                     });

    RenderResult result;
    result.renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    result.seconds = (double) totalFrames / settings.sampleRate;
    return result;
}

// The buffer is sized by the left channel, so the right one must not be longer.
juce::AudioBuffer<float> toBuffer (const clap_host::Stereo& audio)
{
    juce::AudioBuffer<float> buffer (2, (int) audio.left.size());
    buffer.copyFrom (0, 0, audio.left.data(), (int) audio.left.size());
    buffer.copyFrom (1, 0, audio.right.data(), (int) audio.right.size());
    return buffer;
}
} // namespace vexlo::host::clap
