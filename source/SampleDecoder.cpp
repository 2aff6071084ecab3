#include "SampleDecoder.h"
#include "LevelSum.h"
#include "Mpg123AudioFormat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{
// Every frame of an uncompressed file costs at least this many bytes, so the
// file's size bounds how many frames it can really hold.
bool isUncompressedFormat (const juce::AudioFormatReader& reader)
{
    const auto& name = reader.getFormatName();
    return name == "WAV file" || name == "AIFF file";
}

// A compressed stream can encode long silences in very few bytes, but not in
// arbitrarily few: this is far beyond any real codec's ratio while still
// bounding what a tiny file can make us allocate.
constexpr juce::int64 maxCompressedFramesPerByte = 4096;

// The sampler sound stores its length as an int and pads four samples.
constexpr juce::int64 maxSoundFrames = std::numeric_limits<int>::max() - 8;
constexpr juce::int64 soundPaddingFrames = 4;

// How many frames the sound could hold from a reader of numChannels within
// SampleDecoder::maxSampleBytes: it keeps at most two channels, as floats.
juce::int64 maxFramesWithinBound (unsigned int numChannels)
{
    const auto bytesPerFrame = (juce::int64) juce::jmin (2u, numChannels) * (juce::int64) sizeof (float);
    return juce::jmin (maxSoundFrames, SampleDecoder::maxSampleBytes / bytesPerFrame - soundPaddingFrames);
}

// The whole frames of an uncompressed file's audio data that are really in
// the file: from where its data starts to where the data or the file ends,
// whichever comes first. A reader asked for frames past the file's end reads
// zero bytes there, which in 8-bit PCM are full scale. JUCE's memory-mapped
// reader of the same format finds the data where the reader does, and maps
// no byte past the file's end.
juce::int64 framesInTheFile (juce::AudioFormatManager& formats, const juce::File& file,
                             const juce::AudioFormatReader& reader)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        if (format->getFormatName() != reader.getFormatName())
            continue;

        const std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));

        if (mapped == nullptr || ! mapped->mapEntireFile())
            return 0;

        return mapped->getMappedSection().getEnd();
    }

    return 0;
}

// How many frames the reader can really deliver from the file. Headers are
// untrusted: a 1 KB WAV may claim gigabytes of audio. Uncompressed files are
// cut to the frames their data really holds; compressed ones to a generous
// ratio of their size. A file that would still decode to more than
// maxSampleBytes is refused, as is one that yields no usable audio: both
// return 0.
juce::int64 plausibleFrameCount (juce::AudioFormatManager& formats, const juce::File& file,
                                 const juce::AudioFormatReader& reader)
{

    if (reader.lengthInSamples <= 0 || reader.numChannels <= 0
        || ! std::isfinite (reader.sampleRate) || reader.sampleRate <= 0.0)
        return 0;

    const auto maxFrames = maxFramesWithinBound (reader.numChannels);
    auto frames = reader.lengthInSamples;

    if (isUncompressedFormat (reader))
    {
        // JUCE's WAV and AIFF readers decode only these sample sizes, and
        // read whole frames through a buffer of 5760 bytes: a header giving
        // samples under 8 bits made them divide by zero, and frames larger
        // than that buffer made them loop for ever.
        constexpr juce::int64 readerBufferBytes = 480 * 3 * 4;
        const auto bits = (int) reader.bitsPerSample;

        if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
            return 0;

        const auto bytesPerFrame = (juce::int64) reader.numChannels * (bits / 8);

        if (bytesPerFrame > readerBufferBytes)
            return 0;

        // A size field larger than the data is common (a recording cut
        // short, a streamed file) and costs nothing: the frames really there
        // are what counts, never the header's bytes or padding.
        frames = juce::jmin (frames, framesInTheFile (formats, file, reader));
    }
    else
    {
        // A compressed stream's own claim is held to the bound before it is
        // cut to a ratio of the file's size.
        if (frames > maxFrames)
            return 0;

        const auto fileBytes = file.getSize();

        if (fileBytes < maxSoundFrames / maxCompressedFramesPerByte)
            frames = juce::jmin (frames, fileBytes * maxCompressedFramesPerByte);
    }

    return frames <= maxFrames ? frames : 0;
}

// JUCE's AIFF reader stores every comment (COMT) and marker (MARK) that a
// chunk announces, reading on past the chunk and the file's end: a 54-byte
// file announcing 65535 comments kept the message thread busy for over a
// second. Each takes at least 8 bytes of its chunk, so a count the chunk
// cannot hold is damage. The chunks are walked as JUCE's reader walks them.
bool announcesMoreAiffMetadataThanItHolds (const juce::File& file)
{
    juce::FileInputStream in (file);
    char header[12] {};

    if (! in.openedOk() || in.read (header, 12) != 12 || std::memcmp (header, "FORM", 4) != 0
        || (std::memcmp (header + 8, "AIFF", 4) != 0 && std::memcmp (header + 8, "AIFC", 4) != 0))
        return false;

    const auto fileEnd = in.getTotalLength();
    const auto formEnd = 8 + (juce::int64) juce::ByteOrder::bigEndianInt (header + 4);

    while (in.getPosition() < formEnd && in.getPosition() + 8 <= fileEnd)
    {
        char type[4] {};
        in.read (type, 4);
        const auto length = (juce::uint32) in.readIntBigEndian();
        const auto chunkStart = in.getPosition();
        const auto chunkEnd = chunkStart + length;

        if (std::memcmp (type, "COMT", 4) == 0 || std::memcmp (type, "MARK", 4) == 0)
        {
            constexpr juce::int64 minBytesPerEntry = 8;
            const auto count = (juce::uint16) in.readShortBigEndian();

            if (2 + count * minBytesPerEntry > juce::jmin (chunkEnd, fileEnd) - chunkStart)
                return true;
        }

        if (! in.setPosition (chunkEnd + (chunkEnd & 1)))
            break;
    }

    return false;
}

// JUCE's File cannot tell a regular file from a FIFO or a device, so this
// asks the system. Windows takes the path as UTF-16: its narrow functions read
// the ANSI code page, not UTF-8, and miss every name outside it.
bool isRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    struct _stat64 info {};
    return ::_wstat64 (file.getFullPathName().toWideCharPointer(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
}

// +60 dBFS: no real recording comes near it, and three voices of it still
// give a finite level when squared.
constexpr float maxSampleMagnitude = 1000.0f;

// Whether any sample is NaN, infinite or beyond the ceiling. A chunk whose
// sum of squares stays below the ceiling's square holds none of them, which
// one vectorised pass shows for the usual, undamaged file at little cost on
// top of its decoding; only a chunk that fails is looked at sample by sample.
// Chunks are short enough that undamaged audio never fails: its samples would
// need an RMS of +24 dBFS.
bool needsRepair (const float* samples, int numSamples)
{
    constexpr int chunkLength = 4096;
    constexpr float ceilingSquared = maxSampleMagnitude * maxSampleMagnitude;

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const auto length = juce::jmin (chunkLength, numSamples - start);

        if (sumOfSquares (samples + start, length) < ceilingSquared)
            continue;

        for (int i = start; i < start + length; ++i)
            if (! (std::abs (samples[i]) <= maxSampleMagnitude))
                return true;
    }

    return false;
}

// A damaged floating-point file can hold NaNs, infinities and absurd values,
// which would reach the host's mix and overflow the levels the editor draws.
// NaNs and infinities become silence; the rest is limited to the ceiling.
void repairDamagedSamples (juce::AudioBuffer<float>& audio)
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        auto* samples = audio.getWritePointer (channel);

        if (! needsRepair (samples, audio.getNumSamples()))
            continue;

        for (int i = 0; i < audio.getNumSamples(); ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-maxSampleMagnitude, maxSampleMagnitude, samples[i])
                                                    : 0.0f;
    }
}
// The file's stream as a reader reads it, counting the bytes it really
// delivers. A read that delivers less than it was asked for means the file
// ended there: cut short after it was opened, while it is being decoded.
// JUCE's WAV and AIFF readers fill the rest with zero bytes, which in
// unsigned 8-bit PCM are full scale.
class StreamThatNotesItsEnd : public juce::InputStream
{
public:
    explicit StreamThatNotesItsEnd (std::unique_ptr<juce::InputStream> s) : source (std::move (s)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto delivered = source->read (destBuffer, maxBytesToRead);
        bytesDelivered += juce::jmax (0, delivered);
        endedEarly = endedEarly || delivered < maxBytesToRead;
        return delivered;
    }

    // Counts from here on.
    void startCounting()
    {
        bytesDelivered = 0;
        endedEarly = false;
    }

    juce::int64 getBytesDelivered() const { return bytesDelivered; }
    bool hasEndedEarly() const { return endedEarly; }

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 bytesDelivered = 0;
    bool endedEarly = false;
};

// Hands on the frames of the reader it wraps, with silence after its end.
// The sampler sound reads four frames past the end, for its interpolation;
// asked for that, JUCE's readers clear the whole destination before reading
// it, which cost a quarter more than the decoding of a WAV itself. Only the
// frames past the end are cleared here. A WAV or AIFF file that turns out
// shorter while it is read ends where its data ended: the frames the reader
// made up of zero bytes are silence, and so is everything after them.
class ReaderWithSilenceAfterItsEnd : public juce::AudioFormatReader
{
public:
    explicit ReaderWithSilenceAfterItsEnd (juce::AudioFormatReader& source)
        : juce::AudioFormatReader (nullptr, source.getFormatName()), source (source)
    {
        sampleRate = source.sampleRate;
        bitsPerSample = source.bitsPerSample;
        lengthInSamples = source.lengthInSamples;
        numChannels = source.numChannels;
        usesFloatingPointData = source.usesFloatingPointData;

        if (isUncompressedFormat (source))
            stream = dynamic_cast<StreamThatNotesItsEnd*> (source.input);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples,
                                             lengthInSamples - startSampleInFile);

        if (available > 0 && stream != nullptr)
            stream->startCounting();

        const auto ok = available == 0
                        || source.readSamples (destChannels, numDestChannels, startOffsetInDestBuffer,
                                               startSampleInFile, available);

        if (available > 0 && stream != nullptr && stream->hasEndedEarly())
        {
            const auto bytesPerFrame = (juce::int64) numChannels * (bitsPerSample / 8);
            available = (int) juce::jmin ((juce::int64) available, stream->getBytesDelivered() / bytesPerFrame);
            lengthInSamples = startSampleInFile + available;
        }

        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destChannels[channel] != nullptr)
                std::fill_n (destChannels[channel] + startOffsetInDestBuffer + available, numSamples - available, 0);

        return ok;
    }

    // Whether the file ended before its data did, and how many frames it
    // really held then.
    bool wasCutShort() const { return lengthInSamples < source.lengthInSamples; }
    juce::int64 getFramesDelivered() const { return lengthInSamples; }

private:
    juce::AudioFormatReader& source;
    StreamThatNotesItsEnd* stream = nullptr;
};

// What AudioFormatManager::createReaderFor (File) does, with the formats
// chosen by the extension of the name given rather than the file's.
juce::AudioFormatReader* readerByExtension (juce::AudioFormatManager& formats, const juce::File& file,
                                            const juce::String& name)
{
    const juce::File named (juce::File::getSeparatorString() + name);

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        if (! format->canHandleFile (named))
            continue;

        if (auto in = file.createInputStream())
            if (auto* reader = format->createReaderFor (new StreamThatNotesItsEnd (std::move (in)), true))
                return reader;
    }

    return nullptr;
}
} // namespace

//==============================================================================
void SampleDecoder::registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();
    formats.registerFormat (new Mpg123AudioFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> SampleDecoder::openReader (juce::AudioFormatManager& formats,
                                                                    const juce::File& file, const juce::String& name)
{
    // The formats open what they are given and read it: a FIFO or a device
    // would block the message thread, or never end. stat follows links.
    if (! isRegularFile (file) || announcesMoreAiffMetadataThanItHolds (file))
        return nullptr;

    std::unique_ptr<juce::AudioFormatReader> reader (readerByExtension (formats, file, name.isEmpty() ? file.getFileName() : name));

    if (reader == nullptr)
        return nullptr;

    const auto frames = plausibleFrameCount (formats, file, *reader);

    if (frames <= 0)
        return nullptr;

    reader->lengthInSamples = frames;
    return reader;
}

std::unique_ptr<juce::SamplerSound> SampleDecoder::createSound (juce::AudioFormatManager& formats,
                                                                const juce::File& file, int rootNote,
                                                                const juce::String& name)
{
    const auto reader = openReader (formats, file, name);

    if (reader == nullptr)
        return nullptr;

    // The sound truncates seconds x rate to whole frames, and for about one
    // length in fourteen frames / rate x rate falls just short of frames: half
    // a frame more keeps the last one. The reader's length still caps it.
    const auto maxSampleLength = ((double) reader->lengthInSamples + 0.5) / reader->sampleRate;

    juce::BigInteger allNotes;
    allNotes.setRange (0, 128, true);

    // The sound allocates its buffer in one piece, within maxSampleBytes; if
    // even that cannot be had, the framework's buffer throws, and the file
    // is then as unreadable as any other rather than the end of the host.
    std::unique_ptr<juce::SamplerSound> sound;

    try
    {
        ReaderWithSilenceAfterItsEnd wholeFile (*reader);
        sound = std::make_unique<juce::SamplerSound> ("Sample", wholeFile, allNotes, rootNote, 0.1, 0.1, maxSampleLength);

        // Cut short while it was read: decoded again up to where its data
        // ended, so the sound ends there too rather than in silence. The
        // first sound goes first, so a load never holds two.
        if (wholeFile.wasCutShort())
        {
            sound.reset();
            reader->lengthInSamples = wholeFile.getFramesDelivered();

            if (reader->lengthInSamples <= 0)
                return nullptr;

            ReaderWithSilenceAfterItsEnd whatIsLeft (*reader);
            sound = std::make_unique<juce::SamplerSound> ("Sample", whatIsLeft, allNotes, rootNote, 0.1, 0.1,
                                                          ((double) reader->lengthInSamples + 0.5) / reader->sampleRate);
        }
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }

    if (sound->getAudioData() == nullptr || sound->getAudioData()->getNumSamples() <= 4)
        return nullptr;

    // Integer samples always convert to within full scale; only a reader of
    // floating-point data can hand over damaged values.
    if (reader->usesFloatingPointData)
        repairDamagedSamples (*sound->getAudioData());

    return sound;
}
