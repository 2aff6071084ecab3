#include "FileSystemPath.h"

#if JUCE_LINUX
 #include <fcntl.h>
 #include <limits.h>
 #include <unistd.h>
#endif

namespace
{
// The length of the UTF-8 character at text[i], or 0 when the bytes there
// are not one: a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate or a value past U+10FFFF.
size_t utf8CharacterLength (const std::string& text, size_t i)
{
    const auto byte = (unsigned char) text[i];

    if (byte < 0x80)
        return 1;

    size_t length = 0;
    juce::uint32 value = 0, minimum = 0;

    if ((byte & 0xe0) == 0xc0)      { length = 2; value = byte & 0x1fu; minimum = 0x80; }
    else if ((byte & 0xf0) == 0xe0) { length = 3; value = byte & 0x0fu; minimum = 0x800; }
    else if ((byte & 0xf8) == 0xf0) { length = 4; value = byte & 0x07u; minimum = 0x10000; }
    else                            return 0;

    if (i + length > text.size())
        return 0;

    for (size_t k = 1; k < length; ++k)
    {
        const auto next = (unsigned char) text[i + k];

        if ((next & 0xc0) != 0x80)
            return 0;

        value = (value << 6) | (next & 0x3fu);
    }

    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;

    return length;
}
} // namespace

FileSystemPath FileSystemPath::fromBytes (std::string bytes)
{
    return FileSystemPath (std::move (bytes));
}

FileSystemPath FileSystemPath::fromText (const juce::String& text)
{
    return FileSystemPath (text.toStdString());
}

bool FileSystemPath::isUtf8() const
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto length = utf8CharacterLength (bytes, i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

juce::String FileSystemPath::getReadableText() const
{
    std::string readable;
    readable.reserve (bytes.size());

    for (size_t i = 0; i < bytes.size();)
    {
        const auto length = utf8CharacterLength (bytes, i);

        if (length == 0)
        {
            readable += "\xef\xbf\xbd";
            ++i;
            continue;
        }

        readable.append (bytes, i, length);
        i += length;
    }

    return juce::String::fromUTF8 (readable.data(), (int) readable.size());
}

//==============================================================================
namespace
{
#if JUCE_LINUX
// Opens what an absolute path names without reading or blocking (O_PATH: no
// FIFO waits for a writer, no device hears an open), one folder at a time, so
// that no single call is given more than a name of the path. -1 on failure.
int openPathByItsParts (const std::string& path)
{
    if (path.empty() || path.front() != '/' || path.find ('\0') != std::string::npos)
        return -1;

    auto folder = ::open ("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t start = 1;

    while (folder >= 0)
    {
        const auto end = path.find ('/', start);
        const auto name = path.substr (start, end == std::string::npos ? std::string::npos : end - start);
        const auto isLast = end == std::string::npos || path.find_first_not_of ('/', end) == std::string::npos;

        if (name.empty() && isLast)
            return folder;

        auto next = folder;

        if (! name.empty())
        {
            next = ::openat (folder, name.c_str(), O_PATH | O_CLOEXEC | (isLast ? 0 : O_DIRECTORY));
            ::close (folder);
        }

        if (isLast || next < 0)
            return next;

        folder = next;
        start = end + 1;
    }

    return -1;
}
#endif
} // namespace

ReachableFile::ReachableFile (const FileSystemPath& given) : path (given)
{
    if (path.isEmpty())
        return;

#if JUCE_LINUX
    if (path.isUtf8() && path.getBytes().size() < PATH_MAX)
    {
        file = juce::File (path.getReadableText());
        path = FileSystemPath::fromText (file.getFullPathName());
        return;
    }

    descriptor = openPathByItsParts (path.getBytes());

    if (descriptor >= 0)
        file = juce::File ("/proc/self/fd/" + juce::String (descriptor));
#else
    // Windows names files in UTF-16, which JUCE's strings hold; bytes that
    // are not UTF-8 name no file there.
    if (path.isUtf8())
    {
        file = juce::File (path.getReadableText());
        path = FileSystemPath::fromText (file.getFullPathName());
    }
#endif
}

ReachableFile::~ReachableFile()
{
#if JUCE_LINUX
    if (descriptor >= 0)
        ::close (descriptor);
#endif
}
