#include "AudioFixtures.h"

#include <cmath>

namespace juce
{
// JUCE's Linux message queue, declared as JUCE's plug-in client declares it
// (it has no header): dispatches what is pending, false when nothing was.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vexlo::test
{
// ctest runs suites in parallel processes: a first-free numbered name would
// let two of them share, and then delete, one folder. A UUID cannot collide.
TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("vexlo-test-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

juce::AudioBuffer<float> makeBuffer (int numChannels, int numSamples,
                                     const std::function<float (int, int)>& fn)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, fn (c, i));

    return buffer;
}

juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate,
                                   double frequency, float amplitude)
{
    return makeBuffer (numChannels, numSamples, [=] (int, int i) {
        return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    });
}

bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                     double sampleRate, int bitsPerSample)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
        return false;

    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    // Ogg Vorbis takes a quality index rather than a bit depth.
    const auto isOgg = file.hasFileExtension ("ogg");
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), isOgg ? 16 : bitsPerSample, {},
        isOgg ? 5 : 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

bool writeMp3File (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto wav = file.getSiblingFile (file.getFileNameWithoutExtension() + "-source.wav");

    if (! writeAudioFile (wav, buffer, sampleRate, 16))
        return false;

    juce::ChildProcess lame;
    const juce::StringArray command { "lame", "--quiet", "-b", "192", wav.getFullPathName(), file.getFullPathName() };

    const auto ok = lame.start (command) && lame.waitForProcessToFinish (60000) && lame.getExitCode() == 0;
    wav.deleteFile();
    return ok && file.existsAsFile();
}

double measureFrequency (const juce::AudioBuffer<float>& buffer, int channel, int start, int length,
                         double sampleRate)
{
    const auto* data = buffer.getReadPointer (channel);
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;

    for (int i = start + 1; i < start + length; ++i)
    {
        if (data[i - 1] < 0.0f && data[i] >= 0.0f)
        {
            // Interpolated position of the rising zero crossing.
            const auto position = (i - 1) + data[i - 1] / (data[i - 1] - data[i]);

            if (firstCrossing < 0.0)
                firstCrossing = position;

            lastCrossing = position;
            ++crossings;
        }
    }

    if (crossings < 2)
        return 0.0;

    return (crossings - 1) * sampleRate / (lastCrossing - firstCrossing);
}

float rmsOf (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    return buffer.getRMSLevel (channel, start, length);
}

BlockRenderer::BlockRenderer (juce::AudioProcessor& p, double rate, int block, int channels)
    : processor (p), sampleRate (rate), blockSize (block), numChannels (channels)
{
    processor.setPlayConfigDetails (0, numChannels, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

BlockRenderer::~BlockRenderer()
{
    processor.releaseResources();
}

juce::AudioBuffer<float> BlockRenderer::render (int numSamples, const std::vector<std::pair<int, juce::MidiMessage>>& events)
{
    juce::AudioBuffer<float> output (numChannels, numSamples);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        block.setSize (numChannels, length, false, false, true);
        midi.clear();

        for (const auto& [position, message] : events)
            if (position >= start && position < start + length)
                midi.addEvent (message, position - start);

        processor.processBlock (block, midi);

        for (int c = 0; c < numChannels; ++c)
            output.copyFrom (c, start, block, c, 0, length);
    }

    return output;
}

void pumpMessages (int milliseconds)
{
    // As JUCE's own plug-in client drives the loop for a host on Linux: one
    // pending message at a time, until the time is up. This needs no modal
    // loops, which the plug-in's code is built without.
    const auto end = juce::Time::currentTimeMillis() + juce::jmax (0, milliseconds);

    while (juce::Time::currentTimeMillis() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace vexlo::test
