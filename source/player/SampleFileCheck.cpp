/*
 * Runs a path through stat, open and the decoder's formats in turn and stops at the first failure,
 * whose short phrase describe() can put after the quoted path.
 */
#include "SampleFileCheck.h"

#include "SampleDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SampleFileCheck
{
juce::String whyNotOpenable (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};

    // stat follows links: a link to nothing is not found either.
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return "not found";

    // Has to come before open(), since opening a FIFO read-only would block until something opens
    // it for writing.
    if (! S_ISREG (info.st_mode))
        return "not a regular file";

    // Tried apart from the decoder, so that a permission failure gets its own reason.
    const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (descriptor < 0)
        return "not readable";

    ::close (descriptor);

    juce::AudioFormatManager formats;
    SampleDecoder::registerFormats (formats);

    if (SampleDecoder::openReader (formats, file) == nullptr)
        return "no format reads it";

    return {};
}

juce::String describe (const juce::File& file, const juce::String& reason)
{
    return "cannot open \"" + file.getFullPathName() + "\": " + reason;
}
} // namespace SampleFileCheck
