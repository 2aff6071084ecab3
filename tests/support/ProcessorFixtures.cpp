/*
 * Short helpers that go through the processor's public parameter and state calls, so a test
 * changes and reads it by the routes a host uses.
 */
#include "ProcessorFixtures.h"

namespace vexlo::test
{
juce::MidiMessage on (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 127); }
juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }

void setValue (juce::AudioProcessorValueTreeState& state, const char* id, float realValue)
{
    auto* parameter = state.getParameter (id);
    // The host side works in 0 to 1, so the real value is converted first. The id must exist, as
    // the pointer is used directly.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

void setValue (VexloAudioProcessor& processor, const char* id, float realValue)
{
    setValue (processor.getValueTree(), id, realValue);
}

float valueOf (VexloAudioProcessor& processor, const char* id)
{
    return processor.getValueTree().getRawParameterValue (id)->load();
}

juce::MemoryBlock stateOf (VexloAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock xmlState (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    // The text must be well-formed XML, because the parsed result is dereferenced at once.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}
} // namespace vexlo::test
