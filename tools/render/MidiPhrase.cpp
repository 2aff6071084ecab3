#include "MidiPhrase.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace vexlo::render
{
namespace
{
using Byte = std::uint8_t;

// What is wrong with a file, thrown from deep inside a track and caught at the top.
struct Malformed
{
    const char* reason;
};

// A cursor over the file's bytes that never reads past their end.
class Cursor
{
public:
    Cursor (const Byte* begin, std::size_t size) : p (begin), end (begin + size) {}

    std::size_t remaining() const { return (std::size_t) (end - p); }
    const Byte* position() const { return p; }

    Byte byte (const char* whatEnds)
    {
        if (p == end)
            throw Malformed { whatEnds };

        return *p++;
    }

    std::uint32_t bigEndian (int bytes, const char* whatEnds)
    {
        std::uint32_t value = 0;

        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | byte (whatEnds);

        return value;
    }

    std::uint32_t littleEndian32 (const char* whatEnds)
    {
        std::uint32_t value = 0;

        for (int i = 0; i < 4; ++i)
            value |= (std::uint32_t) byte (whatEnds) << (8 * i);

        return value;
    }

    // The format's variable-length numbers: seven bits a byte, at most four bytes.
    std::uint32_t variableLength()
    {
        std::uint32_t value = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto b = byte ("it ends inside an event");
            value = (value << 7) | (b & 0x7fu);

            if ((b & 0x80) == 0)
                return value;
        }

        throw Malformed { "it holds a number longer than four bytes" };
    }

    void skip (std::size_t bytes, const char* whatEnds)
    {
        if (bytes > remaining())
            throw Malformed { whatEnds };

        p += bytes;
    }

    bool startsWith (const char* tag) const
    {
        return remaining() >= 4 && std::equal (tag, tag + 4, p);
    }

private:
    const Byte* p;
    const Byte* end;
};

struct ChannelEvent
{
    std::uint64_t tick;
    Byte bytes[3];
    Byte size;
};

struct TempoChange
{
    std::uint64_t tick;
    std::uint32_t microsecondsPerQuarter;
};

// Everything the tracks hold that matters for playing them, in ticks.
struct Tracks
{
    std::vector<ChannelEvent> events;
    std::vector<TempoChange> tempos;
    std::uint64_t lastTick = 0;
    int count = 0;
};

void readTrack (Cursor track, Tracks& tracks)
{
    std::uint64_t tick = 0;
    Byte runningStatus = 0;

    while (track.remaining() > 0)
    {
        // At most 2^28 ticks per event and fewer events than bytes: no overflow.
        tick += track.variableLength();
        tracks.lastTick = std::max (tracks.lastTick, tick);

        const auto first = track.byte ("it ends inside an event");

        if (first == 0xff)
        {
            const auto type = track.byte ("it ends inside an event");
            const auto length = track.variableLength();
            const auto* data = track.position();
            track.skip (length, "it ends inside an event");

            if (type == 0x2f) // end of track: whatever follows is not part of it
                return;

            if (type == 0x51 && length == 3)
                tracks.tempos.push_back ({ tick, ((std::uint32_t) data[0] << 16) | ((std::uint32_t) data[1] << 8) | data[2] });
        }
        else if (first == 0xf0 || first == 0xf7)
        {
            // System exclusive: a plug-in is given none.
            track.skip (track.variableLength(), "it ends inside an event");
        }
        else if (first >= 0xf0)
        {
            throw Malformed { "it holds a system message that has no place in a file" };
        }
        else
        {
            ChannelEvent event { tick, {}, 0 };
            Byte data = first;

            if ((first & 0x80) != 0)
            {
                runningStatus = first;
                data = track.byte ("it ends inside an event");
            }
            else if (runningStatus == 0)
            {
                throw Malformed { "it holds a data byte with no status before it" };
            }

            // Program change and channel pressure carry one data byte, the rest two.
            const int dataBytes = (runningStatus & 0xe0) == 0xc0 ? 1 : 2;
            event.bytes[0] = runningStatus;
            event.bytes[1] = data;

            if (dataBytes == 2)
                event.bytes[2] = track.byte ("it ends inside an event");

            if ((event.bytes[1] & 0x80) != 0 || (dataBytes == 2 && (event.bytes[2] & 0x80) != 0))
                throw Malformed { "it holds a status byte where data was due" };

            event.size = (Byte) (1 + dataBytes);
            tracks.events.push_back (event);
        }
    }
}

// The standard MIDI file inside a RIFF RMID file: its "data" chunk.
Cursor unwrapRiff (Cursor file)
{
    file.skip (12, "it ends inside its header"); // "RIFF", its size, "RMID"

    while (file.remaining() >= 8)
    {
        const bool isData = file.startsWith ("data");
        file.skip (4, "it ends inside its header");
        const auto size = file.littleEndian32 ("it ends inside its header");

        if (isData)
        {
            if (size > file.remaining())
                throw Malformed { "it ends inside its data" };

            return { file.position(), size };
        }

        file.skip ((std::size_t) size + (size & 1u), "it ends inside its header");
    }

    throw Malformed { "it is a RIFF file without MIDI data" };
}

// Seconds per tick: fixed for SMPTE time, otherwise from the tempo.
struct Division
{
    int ticksPerQuarter = 0;     // 0 for SMPTE time
    double secondsPerTick = 0.0; // SMPTE time only
};

Division readDivision (std::uint32_t word)
{
    Division division;

    if ((word & 0x8000) != 0)
    {
        const auto framesPerSecond = -(int) (std::int8_t) (Byte) (word >> 8);
        const auto ticksPerFrame = (int) (word & 0xff);

        if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
            throw Malformed { "its SMPTE time has a frame rate other than 24, 25, 29.97 or 30" };

        if (ticksPerFrame == 0)
            throw Malformed { "its SMPTE time has 0 ticks per frame" };

        const auto frameRate = framesPerSecond == 29 ? 30000.0 / 1001.0 : (double) framesPerSecond;
        division.secondsPerTick = 1.0 / (frameRate * ticksPerFrame);
    }
    else
    {
        division.ticksPerQuarter = (int) word;

        if (division.ticksPerQuarter == 0)
            throw Malformed { "its time division is 0 ticks per quarter note" };
    }

    return division;
}

// Turns ticks into seconds for ticks given in rising order, walking the
// tempo changes once.
class Clock
{
public:
    Clock (const Division& d, const std::vector<TempoChange>& changes) : division (d), tempos (changes)
    {
        secondsPerTick = division.ticksPerQuarter > 0 ? secondsPerTickAt (500000) : division.secondsPerTick;
    }

    double secondsAt (std::uint64_t tick)
    {
        if (division.ticksPerQuarter > 0)
        {
            for (; next < tempos.size() && tempos[next].tick <= tick; ++next)
            {
                seconds += (double) (tempos[next].tick - tick0) * secondsPerTick;
                tick0 = tempos[next].tick;
                secondsPerTick = secondsPerTickAt (tempos[next].microsecondsPerQuarter);
            }
        }

        return seconds + (double) (tick - tick0) * secondsPerTick;
    }

private:
    double secondsPerTickAt (std::uint32_t microsecondsPerQuarter) const
    {
        return microsecondsPerQuarter / 1.0e6 / division.ticksPerQuarter;
    }

    Division division;
    const std::vector<TempoChange>& tempos;
    std::size_t next = 0;
    std::uint64_t tick0 = 0;
    double seconds = 0.0;
    double secondsPerTick = 0.0;
};

void parse (Cursor file, MidiPhrase& phrase)
{
    if (file.startsWith ("RIFF"))
        file = unwrapRiff (file);

    if (! file.startsWith ("MThd"))
        throw Malformed { "it does not start with MThd" };

    file.skip (4, "it ends inside its header");
    const auto headerLength = file.bigEndian (4, "it ends inside its header");

    if (headerLength < 6)
        throw Malformed { "its header is too short" };

    const auto format = file.bigEndian (2, "it ends inside its header");
    file.bigEndian (2, "it ends inside its header"); // the number of tracks: the chunks themselves tell
    const auto division = readDivision (file.bigEndian (2, "it ends inside its header"));
    file.skip (headerLength - 6, "it ends inside its header");

    if (format > 2)
        throw Malformed { "it is of a format other than 0, 1 or 2" };

    Tracks tracks;

    // Chunks of other types are skipped, as the format asks; a few stray
    // bytes at the end are ignored.
    while (file.remaining() >= 8)
    {
        const bool isTrack = file.startsWith ("MTrk");
        file.skip (4, "");
        const auto length = file.bigEndian (4, "");

        if (length > file.remaining())
            throw Malformed { isTrack ? "it ends inside a track" : "it ends inside a chunk" };

        if (isTrack)
        {
            readTrack ({ file.position(), length }, tracks);
            ++tracks.count;
        }

        file.skip (length, "");
    }

    if (tracks.count == 0)
        throw Malformed { "it holds no track" };

    // The tracks side by side: by tick, and at equal ticks in the order of
    // the tracks (a stable sort of their concatenation).
    const auto byTick = [] (const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort (tracks.events.begin(), tracks.events.end(), byTick);
    std::stable_sort (tracks.tempos.begin(), tracks.tempos.end(), byTick);

    Clock clock (division, tracks.tempos);
    phrase.events.clear();

    // Appended in time order, each addEvent finds its place at once.
    for (const auto& event : tracks.events)
        phrase.events.addEvent (juce::MidiMessage (event.bytes, event.size, clock.secondsAt (event.tick)));

    phrase.seconds = clock.secondsAt (tracks.lastTick);
}
} // namespace

bool parseMidiPhrase (const void* data, std::size_t size, MidiPhrase& phrase, juce::String& error)
{
    try
    {
        parse ({ static_cast<const Byte*> (data), size }, phrase);
        return true;
    }
    catch (const Malformed& malformed)
    {
        phrase = {};
        error = malformed.reason;
        return false;
    }
}

namespace
{
juce::String tooLarge (const juce::String& path)
{
    return path + " is not read: it is larger than " + juce::String (maxMidiFileBytes / (1024 * 1024))
           + " MB, which no MIDI file needs";
}
} // namespace

bool readMidiPhrase (const juce::File& file, MidiPhrase& phrase, juce::String& error)
{
    const auto path = file.getFullPathName();

#if ! JUCE_WINDOWS
    // Opening a FIFO would wait for a writer; a device would never end.
    struct stat info {};

    if (::stat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
    {
        error = "cannot read MIDI file " + path + ": it is not a regular file";
        return false;
    }
#endif

    if (file.isDirectory())
    {
        error = "cannot read MIDI file " + path + ": it is a folder";
        return false;
    }

    if (file.getSize() > (juce::int64) maxMidiFileBytes)
    {
        error = tooLarge (path);
        return false;
    }

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
    {
        error = "cannot read MIDI file " + path + (file.exists() ? "" : ": no such file");
        return false;
    }

    // Read one byte past the limit to catch a file that grew since its size was asked.
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, (juce::int64) maxMidiFileBytes + 1);

    if (bytes.getSize() > maxMidiFileBytes)
    {
        error = tooLarge (path);
        return false;
    }

    if (! parseMidiPhrase (bytes.getData(), bytes.getSize(), phrase, error))
    {
        error = path + " is not a standard MIDI file: " + error;
        return false;
    }

    return true;
}
} // namespace vexlo::render
