#include "ClapKit.h"

#include <chrono>
#include <cmath>

namespace vexlo::host::clap
{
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

    if (! (realValue >= info->min_value && realValue <= info->max_value))
    {
        error = parameterID + " " + juce::String (realValue) + " is out of range " + juce::String (info->min_value)
                + " to " + juce::String (info->max_value);
        return false;
    }

    return instance.setParameters ({ { info->id, realValue } });
}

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
    return instance.loadState ({ data, data + own.getSize() });
}

juce::String samplePathOf (const clap_host::Instance& instance)
{
    const auto state = readProcessorState (instance);
    return state != nullptr ? state->getStringAttribute ("samplePath") : juce::String();
}

juce::String loadSampleThroughState (clap_host::Instance& instance, const juce::File& sample)
{
    auto state = readProcessorState (instance);

    if (state == nullptr)
        state = std::make_unique<juce::XmlElement> ("Parameters");

    state->setAttribute ("samplePath", sample.getFullPathName());
    restoreProcessorState (instance, *state);
    return samplePathOf (instance);
}

std::vector<clap_host::Event> noteEventsOf (const juce::MidiMessageSequence& sequence, double sampleRate)
{
    std::vector<clap_host::Event> events;

    for (const auto* holder : sequence)
    {
        const auto& m = holder->message;
        const auto frame = (int64_t) std::llround (m.getTimeStamp() * sampleRate);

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
    clapSettings.totalFrames = (int64_t) std::ceil (totalSeconds * settings.sampleRate);
    clapSettings.blockSizes = { (uint32_t) settings.blockSize };

    const auto started = std::chrono::steady_clock::now();
    RenderResult result;
    result.audio = toBuffer (instance.render (noteEventsOf (sequence, settings.sampleRate), clapSettings));
    result.renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    result.seconds = (double) clapSettings.totalFrames / settings.sampleRate;
    return result;
}

juce::AudioBuffer<float> toBuffer (const clap_host::Stereo& audio)
{
    juce::AudioBuffer<float> buffer (2, (int) audio.left.size());
    buffer.copyFrom (0, 0, audio.left.data(), (int) audio.left.size());
    buffer.copyFrom (1, 0, audio.right.data(), (int) audio.right.size());
    return buffer;
}
} // namespace vexlo::host::clap
