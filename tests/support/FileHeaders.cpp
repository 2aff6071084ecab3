/*
 * Builds whole audio files in memory. The size fields come only from the header's claims and the
 * payload length only from realBytes, so the two can disagree in either direction. The payload
 * bytes are the same on every run. writeBytes then puts a finished block on disk.
 */
#include "FileHeaders.h"

namespace vexlo::test
{
juce::MemoryBlock wavFile (const WavHeader& header, int realBytes)
{
    const auto bytesPerFrame = header.channels * header.bitsPerSample / 8;

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The claimed data plus the 36 header bytes after this field: 1000 claimed gives 1036. The
    // unsigned sum wraps near the 32-bit limit.
    out.writeInt ((int) (36 + header.dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) header.channels);
    out.writeInt ((int) header.sampleRate);
    out.writeInt ((int) (header.sampleRate * (juce::uint32) bytesPerFrame));
    out.writeShort ((short) bytesPerFrame);
    out.writeShort ((short) header.bitsPerSample);
    out.write ("data", 4);
    out.writeInt ((int) header.dataBytes);

    juce::Random rng (7);
    for (int i = 0; i < realBytes; ++i)
        out.writeByte ((char) rng.nextInt (256));

    return out.getMemoryBlock();
}

juce::MemoryBlock aiffFile (const AiffHeader& header, int realBytes)
{
    // 8 bytes of offset and block size, then 4 per claimed frame, whatever channels and
    // bitsPerSample say: 100 frames give 408.
    const auto ssndBytes = (juce::uint32) (8 + header.frames * 4);

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (4 + 8 + 18 + 8 + ssndBytes));
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian ((short) header.channels);
    out.writeIntBigEndian ((int) header.frames);
    out.writeShortBigEndian ((short) header.bitsPerSample);
    const unsigned char rate44100[10] = { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };
    out.write (rate44100, 10);
    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) ssndBytes);
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);

    for (int i = 0; i < realBytes; ++i)
        out.writeByte ((char) (i * 37));

    return out.getMemoryBlock();
}

bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace vexlo::test
