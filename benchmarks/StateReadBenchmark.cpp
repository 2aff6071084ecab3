// Restoring a saved state as the plug-in does (expat, our shape and bounds,
// the parameters set) against JUCE's own parse of the same bytes; and, to
// choose the parser, expat's parse of the state's text against pugixml's
// (both fuzzed upstream and packaged by Debian).
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <string>

namespace
{
// A state as the plug-in writes it: the four parameters and a sample's path
// that needs escaping.
juce::MemoryBlock savedState()
{
    VexloAudioProcessor processor;
    auto xml = processor.getValueTree().copyState().createXml();
    xml->setAttribute ("samplePath", juce::String (juce::CharPointer_UTF8 ("/home/musician/Samples/Dr\xc3\xbcms & Bass/808 Kick (long).wav")));
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

const juce::MemoryBlock& state()
{
    static const auto block = savedState();
    return block;
}

std::string stateText()
{
    const auto length = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (state().getData(), 4));
    return { static_cast<const char*> (state().getData()) + 8, length };
}

void vexloRestore (benchmark::State& s)
{
    VexloAudioProcessor processor;

    // The sample's path names no file: loadFile gives up at once.
    for (auto _ : s)
        benchmark::DoNotOptimize (processor.restoreState (state().getData(), (int) state().getSize()));
}

void juceParse (benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize (juce::AudioProcessor::getXmlFromBinary (state().getData(), (int) state().getSize()));
}

void XMLCALL countElement (void* count, const XML_Char*, const XML_Char**)
{
    ++*static_cast<int*> (count);
}

void expatParse (benchmark::State& s)
{
    const auto text = stateText();

    for (auto _ : s)
    {
        int elements = 0;
        auto* parser = XML_ParserCreate ("UTF-8");
        XML_SetUserData (parser, &elements);
        XML_SetStartElementHandler (parser, countElement);
        benchmark::DoNotOptimize (XML_Parse (parser, text.data(), (int) text.size(), XML_TRUE));
        XML_ParserFree (parser);
        benchmark::DoNotOptimize (elements);
    }
}

void pugixmlParse (benchmark::State& s)
{
    const auto text = stateText();

    for (auto _ : s)
    {
        pugi::xml_document document;
        benchmark::DoNotOptimize (document.load_buffer (text.data(), text.size(), pugi::parse_escapes, pugi::encoding_utf8));
        benchmark::DoNotOptimize (document.first_child());
    }
}

const bool registered = [] {
    benchmark::RegisterBenchmark ("state-read/vexlo", vexloRestore)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("state-read/juce-parse", juceParse)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("xml-parser/vexlo", expatParse)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("xml-parser/pugixml", pugixmlParse)->Unit (benchmark::kMicrosecond);
    return true;
}();
} // namespace
