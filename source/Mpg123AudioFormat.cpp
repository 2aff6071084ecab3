#include "Mpg123AudioFormat.h"

#include <mpg123.h>

#include <climits>
#include <cstdio>
#include <vector>

// Offsets in the file and in samples pass through off_t. MinGW's is 32 bits
// unless _FILE_OFFSET_BITS is 64 (the build sets it), which also selects
// libmpg123's 64-bit functions; a 32-bit one would wrap past 2 GiB.
static_assert (sizeof (off_t) == 8, "libmpg123 must be given 64-bit offsets");

namespace
{
const char* const mp3FormatName = "MP3 file";

// Since libmpg123 1.27 this does nothing, but older versions need it once,
// before the first handle, and not raced.
bool initialiseLibrary()
{
    static const bool initialised = mpg123_init() == MPG123_OK;
    return initialised;
}

// libmpg123 reads and seeks through these, on the reader's own stream.
mpg123_ssize_t readFromStream (void* handle, void* buffer, size_t bytes)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    return stream->read (buffer, (int) juce::jmin (bytes, (size_t) INT_MAX));
}

off_t seekInStream (void* handle, off_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    juce::int64 target = offset;

    if (whence == SEEK_CUR)
        target += stream->getPosition();
    else if (whence == SEEK_END)
    {
        const auto length = stream->getTotalLength();

        if (length < 0)
            return -1;

        target += length;
    }
    else if (whence != SEEK_SET)
        return -1;

    if (target < 0 || ! stream->setPosition (target))
        return -1;

    return (off_t) stream->getPosition();
}

class Mpg123Reader : public juce::AudioFormatReader
{
public:
    explicit Mpg123Reader (juce::InputStream* stream) : juce::AudioFormatReader (stream, mp3FormatName) {}

    ~Mpg123Reader() override
    {
        if (handle != nullptr)
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    }

    // Opens the stream and learns its format and its exact length; false
    // when it holds no MPEG audio that libmpg123 can decode.
    bool open()
    {
        if (! initialiseLibrary())
            return false;

        handle = mpg123_new (nullptr, nullptr);

        if (handle == nullptr)
            return false;

        // One stream of one format that ends where its header says (no
        // "Frankenstein" streams joined together), no printing, and ID3v2
        // tags skipped rather than parsed: their contents are not used.
        if (mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_FRANKENSTEIN | MPG123_SKIP_ID3V2, 0.0) != MPG123_OK
            || ! acceptFloatOutput (0, MPG123_MONO | MPG123_STEREO)
            || mpg123_replace_reader_handle (handle, readFromStream, seekInStream, nullptr) != MPG123_OK
            || mpg123_open_handle (handle, input) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;

        if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
            || encoding != MPG123_ENC_FLOAT_32 || rate <= 0 || (channels != 1 && channels != 2))
            return false;

        // The output format stays the one found first.
        if (! acceptFloatOutput (rate, channels))
            return false;

        // A full pass over the frame headers gives the true length, whatever
        // a damaged or hostile header claims.
        if (mpg123_scan (handle) != MPG123_OK)
            return false;

        const auto length = (juce::int64) mpg123_length (handle);

        if (length <= 0)
            return false;

        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = length;
        position = (juce::int64) mpg123_tell (handle);

        decoded.resize ((size_t) (framesPerDecode * channels));
        return true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);

        if (numSamples <= 0)
            return true;

        if (startSampleInFile != position)
        {
            position = (juce::int64) mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET);

            if (position != startSampleInFile)
            {
                position = -1; // seek again next time
                clear (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
                return false;
            }
        }

        const auto channels = (int) numChannels;

        for (int idle = 0; numSamples > 0;)
        {
            const auto wanted = juce::jmin (numSamples, framesPerDecode);
            size_t bytes = 0;
            const auto result = mpg123_read (handle, decoded.data(), (size_t) (wanted * channels) * sizeof (float), &bytes);
            const auto frames = juce::jmin (wanted, (int) (bytes / (sizeof (float) * (size_t) channels)));

            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;

                auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;

                if (c >= channels)
                    juce::FloatVectorOperations::clear (dest, frames);
                else
                    for (int i = 0; i < frames; ++i)
                        dest[i] = decoded[(size_t) (i * channels + c)];
            }

            position += frames;
            startOffsetInDestBuffer += frames;
            numSamples -= frames;

            // The end of the stream, or damage libmpg123 cannot get past:
            // the rest is silence. A new format is only ever the one fixed
            // when opening, announced again; a few reads that yield nothing
            // are allowed for it.
            if (result != MPG123_OK && ! (result == MPG123_NEW_FORMAT && hasOpeningFormat()))
                break;

            if (frames > 0)
                idle = 0;
            else if (++idle > 4)
                break;
        }

        clear (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
        return true;
    }

private:
    static constexpr int framesPerDecode = 4096;

    // Output as 32-bit float only, at the given rate (0: every rate MPEG
    // audio has) and channel counts.
    bool acceptFloatOutput (long rate, int channels)
    {
        if (mpg123_format_none (handle) != MPG123_OK)
            return false;

        if (rate > 0)
            return mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32) == MPG123_OK;

        const long* rates = nullptr;
        size_t numRates = 0;
        mpg123_rates (&rates, &numRates);

        for (size_t i = 0; i < numRates; ++i)
            if (mpg123_format (handle, rates[i], channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
                return false;

        return numRates > 0;
    }

    bool hasOpeningFormat()
    {
        long rate = 0;
        int channels = 0, encoding = 0;
        return mpg123_getformat (handle, &rate, &channels, &encoding) == MPG123_OK
               && (double) rate == sampleRate && channels == (int) numChannels && encoding == MPG123_ENC_FLOAT_32;
    }

    static void clear (int* const* destChannels, int numDestChannels, int startOffset, int numSamples)
    {
        if (numSamples <= 0)
            return;

        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[c]) + startOffset, numSamples);
    }

    mpg123_handle* handle = nullptr;
    juce::int64 position = 0; // the next frame libmpg123 decodes
    std::vector<float> decoded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123Reader)
};
} // namespace

//==============================================================================
Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat (mp3FormatName, ".mp3") {}

Mpg123AudioFormat::~Mpg123AudioFormat() = default;

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths() { return {}; }
bool Mpg123AudioFormat::canDoStereo() { return true; }
bool Mpg123AudioFormat::canDoMono() { return true; }
bool Mpg123AudioFormat::isCompressed() { return true; }

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<Mpg123Reader> (sourceStream);

    if (reader->open())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
