/*
 * Writes and removes files by raw path bytes through POSIX descriptors, and builds the paths, WAV
 * data and percent-encoded text that go with them. Writing and removing both split the path into
 * names and walk down from the root one folder at a time, so no single system call sees the whole
 * path. They then act on the last name relative to its parent's descriptor. The sample list draws
 * its longest entry from the path builder.
 */
#include "FileSystemNames.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vexlo::test
{
namespace
{
// The path's names, and whether it was absolute.
std::vector<std::string> namesOf (const std::string& path)
{
    std::vector<std::string> names;
    size_t start = 0;

    while (start <= path.size())
    {
        // With no further slash, find gives npos and min turns it into the path's size, so the
        // last name is still cut and the next start ends the loop. Empty names are dropped:
        // "/a//b/" gives a and b.
        const auto end = std::min (path.find ('/', start), path.size());

        if (end > start)
            names.push_back (path.substr (start, end - start));

        start = end + 1;
    }

    return names;
}

bool removeInside (int folder)
{
    // closedir also closes the descriptor given to fdopendir, so the listing runs on a duplicate
    // and folder stays open for the unlinkat calls below.
    const auto listing = ::dup (folder);
    auto* dir = listing >= 0 ? ::fdopendir (listing) : nullptr;

    if (dir == nullptr)
        return false;

    // Names are gathered before anything is removed, because deleting entries during a readdir
    // walk can change what the walk returns.
    std::vector<std::string> names;

    while (auto* entry = ::readdir (dir))
        if (std::string (entry->d_name) != "." && std::string (entry->d_name) != "..")
            names.emplace_back (entry->d_name);

    ::closedir (dir);
    bool ok = true;

    for (const auto& name : names)
    {
        if (::unlinkat (folder, name.c_str(), 0) == 0)
            continue;

        // O_NOFOLLOW keeps the recursion inside the tree: a symbolic link is removed as a link
        // above, never entered.
        const auto child = ::openat (folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // ok stands last so that one earlier failure does not short-circuit the removal of the
        // remaining entries.
        ok = child >= 0 && removeInside (child) && ok;

        if (child >= 0)
            ::close (child);

        ok = ::unlinkat (folder, name.c_str(), AT_REMOVEDIR) == 0 && ok;
    }

    return ok;
}

// The folder holding the path's last name, opened; -1 on failure.
int openParent (const std::vector<std::string>& names, bool create)
{
    auto folder = ::open ("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    for (size_t i = 0; folder >= 0 && i + 1 < names.size(); ++i)
    {
        // The result is not checked: a folder that already exists is fine, and one that could not
        // be made shows up as a failed openat.
        if (create)
            ::mkdirat (folder, names[i].c_str(), 0700);

        const auto next = ::openat (folder, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close (folder);
        // A failed openat leaves -1 here, which ends the loop with the previous folder already
        // closed.
        folder = next;
    }

    return folder;
}
} // namespace

bool writeFileAt (const std::string& path, const juce::MemoryBlock& data)
{
    const auto names = namesOf (path);

    if (names.empty())
        return false;

    const auto folder = openParent (names, true);

    if (folder < 0)
        return false;

    const auto file = ::openat (folder, names.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::close (folder);

    if (file < 0)
        return false;

    const auto written = ::write (file, data.getData(), data.getSize());
    // close comes first so that it runs even after a short write, which counts as failure.
    return ::close (file) == 0 && written == (ssize_t) data.getSize();
}

juce::MemoryBlock wavFileOf (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    juce::MemoryBlock bytes;
    {
        // The inner scope destroys the writer before bytes is returned, since that is when the
        // header is completed and the block trimmed to its final size.
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream, sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));

        if (writer == nullptr)
        {
            // The writer owns the stream only once it has been created.
            delete stream;
            return {};
        }

        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return bytes;
}

bool removeAt (const std::string& path)
{
    const auto names = namesOf (path);

    if (names.empty())
        return false;

    const auto folder = openParent (names, false);

    if (folder < 0)
        return true;

    const auto& name = names.back();
    auto ok = ::unlinkat (folder, name.c_str(), 0) == 0;

    if (! ok)
    {
        const auto tree = ::openat (folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A failed open is not yet a failure: the rmdir below decides, and ENOENT there means
        // nothing is left.
        ok = tree < 0 || removeInside (tree);

        if (tree >= 0)
            ::close (tree);

        ok = (::unlinkat (folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
    }

    ::close (folder);
    return ok;
}

std::string pathOfLength (const std::string& folder, size_t totalBytes, const std::string& fileName)
{
    auto path = folder;

    while (path.size() + 1 + fileName.size() < totalBytes)
    {
        // With 300 bytes of room, a 200-byte name and its slash leave 99, which a 98-byte name and
        // slash fill exactly.
        const auto room = totalBytes - path.size() - 1 - fileName.size();
        // Another folder takes its name and a '/'; the last fills the room.
        const auto length = room > 250 ? (size_t) 200 : room - 1;

        if (length == 0)
            break;

        path += "/" + std::string (length, 'd');
    }

    return path + "/" + fileName;
}
std::string percentEncodeEveryByte (const std::string& bytes)
{
    std::string text;

    // Going through unsigned char avoids sign extension, so byte 0xe9 becomes %e9.
    for (const auto c : bytes)
        text += juce::String::formatted ("%%%02x", (unsigned int) (unsigned char) c).toStdString();

    return text;
}

std::string percentDecode (const std::string& text)
{
    std::string bytes;

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            bytes += text[i];
            continue;
        }

        if (i + 2 >= text.size())
            return {};

        bytes += (char) juce::String (text.substr (i + 1, 2)).getHexValue32();
        i += 2;
    }

    return bytes;
}

std::string samplePathBytesIn (const juce::XmlElement& state)
{
    if (state.hasAttribute ("samplePathBytes"))
        return percentDecode (state.getStringAttribute ("samplePathBytes").toStdString());

    return state.getStringAttribute ("samplePath").toStdString();
}
std::vector<SampleName> sampleNamesUnder (const std::string& folder)
{
    const auto under = [&] (const std::string& name) { return folder + "/" + name; };

    // XML 1.0 cannot carry characters such as \x01 even escaped, so the first entry is UTF-8 but
    // not plain text; markup characters can be escaped.
    return {
        { "control characters", under ("kick\x01\x02\x1f\x7f\t\n\r\xef\xbf\xbe.wav"), true, false },
        { "markup characters", under ("a & b <c> \"d\" 'e' &#1; %41 ]]>.wav"), true, true },
        { "multi-byte UTF-8", under ("Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9 \xe6\x97\xa5\xe6\x9c\xac.wav"), true, true },
        { "a path of 4096 bytes", pathOfLength (folder, 4096, "long.wav"), true, true },
        { "Latin-1", under ("Caf\xe9.wav"), false, false },
        { "a cut sequence", under ("cut\xe2\x82.wav"), false, false },
        { "a stray continuation byte and an overlong form", under ("\x80\xc0\xaf.wav"), false, false },
    };
}
} // namespace vexlo::test
