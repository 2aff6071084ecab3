/*
 * Feeds float blocks to JUCE's WAV writer while accumulating levels for each channel. A successful
 * open must come first: it creates the writer and sizes the level vectors, whose length is the
 * channel count write uses. A failed write is only remembered, and finish reports it.
 */
#include "WavStream.h"

#include <cmath>

namespace vexlo::render
{
bool WavStream::open (const juce::File& file, double sampleRate, int numChannels, int bitsPerSample,
                      juce::String& error)
{
    target = file;
    const auto parent = file.getParentDirectory();

    if (file.isDirectory() || ! parent.isDirectory())
    {
        error = "cannot write " + file.getFullPathName() + ": no such folder";
        return false;
    }

    // Held as a member because its destructor deletes the temporary file, which must outlive the
    // writer.
    temp = std::make_unique<juce::TemporaryFile> (file);
    auto stream = temp->getFile().createOutputStream();

    if (stream == nullptr || stream->failedToOpen())
    {
        error = "cannot write " + file.getFullPathName() + ": the folder is not writable";
        return false;
    }

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    // On failure the local pointer still owns the stream and closes it on return.
    if (writer == nullptr)
    {
        error = "cannot write " + file.getFullPathName() + ": no WAV writer for this format";
        return false;
    }

    stream.release(); // the writer owns it now
    peaks.assign ((size_t) numChannels, 0.0f);
    sumsOfSquares.assign ((size_t) numChannels, 0.0);
    return true;
}

void WavStream::write (const juce::AudioBuffer<float>& block, int length)
{
    const auto numChannels = (int) peaks.size();

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* samples = block.getReadPointer (c);
        auto& sum = sumsOfSquares[(size_t) c];

        // Summed in double so that small squares still count late in a long render.
        for (int i = 0; i < length; ++i)
            sum += (double) samples[i] * samples[i];

        peaks[(size_t) c] = juce::jmax (peaks[(size_t) c], block.getMagnitude (c, 0, length));
    }

    if (! failed && ! writer->writeFromFloatArrays (block.getArrayOfReadPointers(), numChannels, length))
        failed = true;

    // Advances even after a failed write, in step with the sums, so rms divides by the right
    // count.
    written += length;
}

bool WavStream::finish (juce::String& error)
{
    if (failed || ! writer->flush())
    {
        error = "cannot write " + target.getFullPathName() + ": writing failed (disk full?)";
        return false;
    }

    writer.reset(); // completes the header and closes the file

    if (! temp->overwriteTargetFileWithTemporary())
    {
        error = "cannot write " + target.getFullPathName() + ": could not replace the file";
        return false;
    }

    return true;
}

float WavStream::peak (int channel) const
{
    return peaks[(size_t) channel];
}

float WavStream::rms (int channel) const
{
    // Samples 0.5 and -0.5 sum to 0.5; halved and rooted, that gives 0.5. With nothing written,
    // the check avoids 0/0.
    return written > 0 ? (float) std::sqrt (sumsOfSquares[(size_t) channel] / (double) written) : 0.0f;
}
} // namespace vexlo::render
