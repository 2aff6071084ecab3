#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads MP3 (MPEG audio layers 1 to 3) through libmpg123, the decoder the
// Linux desktop relies on, in place of the framework's own MP3 reader.
// Readers decode from the stream they are given, one decoder handle each, so
// any number of them may run at once on different threads. Lengths honour the
// encoder's delay and padding (gapless decoding), so an MP3 made from a file
// of n frames reads back n frames. Reading only: there is no writer.
class Mpg123AudioFormat : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();
    ~Mpg123AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

    using juce::AudioFormat::createWriterFor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123AudioFormat)
};
