/*
 * Finds the player's settings file, reads it into a property set and writes the whole set back
 * whenever a property changes. Loading happens once, in the constructor, and ends in one of three
 * states: no file, values taken over, or a reason why nothing may be saved, which each later save
 * checks first. A damaged file is renamed out of the way before its name is used again. Saving
 * builds the full text and swaps it in by rename, and the first failure goes to the owner's
 * callback.
 */
#include "PlayerSettings.h"

#include "SettingsDocument.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlayerSettings
{
namespace
{
constexpr const char* applicationName = "Vexlo";
constexpr const char* suffix = ".settings";
} // namespace

juce::File fileFor (const juce::String& xdgConfigHome, const juce::File& home)
{
    // JUCE also counts a path starting with "~" as absolute, so the leading slash is asked for as
    // well: "~/cfg" falls back to .config in the home folder.
    const auto configHome = juce::File::isAbsolutePath (xdgConfigHome) && xdgConfigHome.startsWithChar ('/')
                                ? juce::File (xdgConfigHome)
                                : home.getChildFile (".config");

    return configHome.getChildFile (applicationName).getChildFile (juce::String (applicationName) + suffix);
}

juce::File earlierFileFor (const juce::File& home)
{
    return home.getChildFile (".config").getChildFile (juce::String (applicationName) + suffix);
}

void moveEarlierSettings (const juce::File& earlier, const juce::File& settings)
{
    if (settings.exists() || ! earlier.existsAsFile())
        return;

    // The new folder has to be there before the file can be moved into it. A failure is not
    // reported; the caller gets the new path either way.
    if (settings.getParentDirectory().createDirectory().wasOk())
        earlier.moveFileTo (settings);
}

juce::File fileForThisProcess()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto settings = fileFor (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}), home);
    moveEarlierSettings (earlierFileFor (home), settings);
    return settings;
}

namespace
{
// Starts in lower case because the text is put inside a longer sentence: "Permission denied"
// becomes "permission denied".
juce::String describeErrno (int error)
{
    const juce::String text (std::strerror (error));
    return text.substring (0, 1).toLowerCase() + text.substring (1);
}

juce::String quoted (const juce::File& file) { return "\"" + file.getFullPathName() + "\""; }

// The bytes of a regular file, read without blocking on anything else that
// may sit at its path. Empty reason on success.
struct Contents
{
    bool exists = false;
    std::string bytes;
    juce::String reason;
};

Contents readRegularFile (const juce::File& file)
{
    Contents contents;
    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat status {};

    if (::stat (path, &status) != 0)
    {
        // Only ENOENT means that there are no settings yet, which leaves saving open. With another
        // error, such as EACCES, something may be there, so a reason is given and load() then
        // blocks saving.
        const auto error = errno;
        contents.exists = error != ENOENT;

        if (contents.exists)
            contents.reason = describeErrno (error);

        return contents;
    }

    contents.exists = true;

    if (! S_ISREG (status.st_mode))
    {
        contents.reason = "not a regular file";
        return contents;
    }

    // Opened without blocking and checked again: the path may have changed
    // in between.
    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
    {
        contents.reason = describeErrno (errno);
        return contents;
    }

    // This looks at the opened descriptor, not the path, so the file checked is the one that is
    // read.
    if (::fstat (fd, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        contents.reason = "not a regular file";
        ::close (fd);
        return contents;
    }

    // Reading stops once past the limit: a larger file is damaged anyway.
    char buffer[65536];

    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
        {
            contents.reason = describeErrno (errno);
            break;
        }

        if (got == 0)
            break;

        contents.bytes.append (buffer, (size_t) got);

        // A file of exactly maxBytes is still read to its end. A larger one overshoots by at most
        // one buffer, 65536 bytes.
        if (contents.bytes.size() > SettingsDocument::maxBytes)
            break;
    }

    ::close (fd);
    return contents;
}

bool writeAll (int fd, const std::string& bytes)
{
    size_t done = 0;

    // One write may take only part of the bytes, so each round goes on from where the last one
    // stopped.
    while (done < bytes.size())
    {
        const auto written = ::write (fd, bytes.data() + done, bytes.size() - done);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        done += (size_t) written;
    }

    return true;
}

// Writes bytes to a temporary file beside target, then renames it over
// target, which must be a regular file or nothing. A link is followed, so
// that settings kept elsewhere through a link stay there. Empty on
// success, else why not.
juce::String replaceFile (const juce::File& settingsFile, const std::string& bytes)
{
    auto target = settingsFile;

    // rename() would replace the link itself, so the target becomes the file that the link leads
    // to.
    if (target.isSymbolicLink())
        if (char* real = ::realpath (target.getFullPathName().toRawUTF8(), nullptr))
        {
            target = juce::File (juce::String::fromUTF8 (real));
            std::free (real);
        }

    struct stat status {};
    mode_t mode = 0600;

    if (::stat (target.getFullPathName().toRawUTF8(), &status) == 0)
    {
        if (! S_ISREG (status.st_mode))
            return "not a regular file";

        // Keeps the permissions of the file being replaced, without the file type bits: 0100644
        // gives 0644. A new file gets 0600.
        mode = status.st_mode & 07777;
    }

    const auto folder = target.getParentDirectory();

    if (const auto made = folder.createDirectory(); made.failed())
        return made.getErrorMessage().isNotEmpty() ? made.getErrorMessage() : juce::String ("cannot make its folder");

    // In the target's own folder, because rename() cannot cross file systems. mkostemp writes the
    // name it chose over the X's, so the string must be modifiable.
    auto temporary = (folder.getFullPathName() + "/." + target.getFileName() + ".XXXXXX").toStdString();
    const int fd = ::mkostemp (temporary.data(), O_CLOEXEC);

    if (fd < 0)
        return describeErrno (errno);

    // The data is flushed to disk before the rename, so that the settings' name does not come to
    // stand for a file whose contents were not yet written. The chain stops at its first failure,
    // leaving that call's errno.
    auto ok = writeAll (fd, bytes) && ::fchmod (fd, mode) == 0 && ::fsync (fd) == 0;
    auto error = errno;
    // close() stands first so that the descriptor is closed even when an earlier step failed.
    ok = (::close (fd) == 0) && ok;

    if (ok && ::rename (temporary.c_str(), target.getFullPathName().toRawUTF8()) == 0)
        return {};

    if (ok)
        error = errno;

    ::unlink (temporary.c_str());
    return describeErrno (error);
}
} // namespace

File::File (const juce::File& settingsFile) : file (settingsFile)
{
    load();
}

juce::File File::freeDamagedName (const juce::File& settingsFile)
{
    const auto base = settingsFile.getFullPathName() + ".damaged";

    for (int n = 1;; ++n)
    {
        const juce::File candidate (n == 1 ? base : base + "." + juce::String (n));

        // exists() follows links and is false for one that leads nowhere, so links are asked about
        // separately; their names are taken too.
        if (! candidate.exists() && ! candidate.isSymbolicLink())
            return candidate;
    }
}

void File::load()
{
    const auto contents = readRegularFile (file);

    if (contents.reason.isNotEmpty())
    {
        // Whatever it is, it is not ours to replace.
        cannotSaveReason = contents.reason + "; it is left alone and the player starts from its defaults";
        return;
    }

    if (! contents.exists)
        return;

    const auto reading = SettingsDocument::read (contents.bytes.data(), contents.bytes.size());

    // Set directly in the array, not through setValue(), so that propertyChanged() does not run
    // and loading writes nothing to the file.
    for (const auto& [name, value] : reading.values)
        getAllProperties().set (name, value);

    if (reading.problem.isEmpty())
        return;

    const auto kept = " (" + reading.problem + "); ";
    const auto count = reading.values.size();
    const auto used = count == 0   ? juce::String ("nothing in it could be read")
                      : count == 1 ? juce::String ("the 1 setting before the damage is used")
                                   : "the " + juce::String ((int) count) + " settings before the damage are used";

    // Never over an earlier damaged file: each may hold something wanted.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto aside = freeDamagedName (file);

        // RENAME_NOREPLACE makes the kernel refuse a name that was taken after freeDamagedName()
        // found it free. That gives EEXIST and another try with the next free name; other errors
        // end the loop.
        if (::renameat2 (AT_FDCWD, file.getFullPathName().toRawUTF8(), AT_FDCWD, aside.getFullPathName().toRawUTF8(),
                         RENAME_NOREPLACE)
            == 0)
        {
            // cannotSaveReason stays empty here, so the next change writes a new file under the
            // original name, holding the values read before the damage.
            readMessage = "the settings in " + quoted (file) + " are damaged" + kept + "kept as " + quoted (aside)
                          + ", " + used;
            return;
        }

        if (errno != EEXIST)
            break;
    }

    const auto why = describeErrno (errno);
    readMessage = "the settings in " + quoted (file) + " are damaged" + kept + "they cannot be kept aside ("
                  + why + "), so they are left as they are, " + used;
    // With the damaged file still in its place, a save would overwrite it, so saving is blocked
    // for as long as this object lives.
    cannotSaveReason = "the damaged file cannot be kept aside (" + why + ")";
}

void File::dropValuesExpatRefuses()
{
    auto& values = getAllProperties();

    // From the back, since removing an entry moves the later ones down. Only values starting with
    // "<" are parsed; others stay as they are. Removing from the array directly does not call
    // propertyChanged() again.
    for (int i = values.size(); --i >= 0;)
    {
        const auto value = values.getAllValues()[i];

        if (value.startsWithChar ('<') && SettingsDocument::parseElement (value) == nullptr)
            values.remove (i);
    }
}

void File::propertyChanged()
{
    // Before the save, so that a refused value is gone from memory and does not reach the file.
    dropValuesExpatRefuses();
    save();
}

bool File::save()
{
    juce::String reason = cannotSaveReason;

    if (reason.isEmpty())
    {
        // Held until the file is replaced, so that of two threads saving at once, the one with
        // older values cannot finish last.
        const juce::ScopedLock locked (getLock());
        SettingsDocument::Values values;
        const auto& all = getAllProperties();

        for (int i = 0; i < all.size(); ++i)
            values.emplace_back (all.getAllKeys()[i], all.getAllValues()[i]);

        reason = replaceFile (file, SettingsDocument::write (values));
    }

    if (reason.isEmpty())
        return true;

    // The flag is set only when there is a callback to tell, so a failure before onCannotSave is
    // assigned does not use up the one message. Later saves still try to write unless
    // cannotSaveReason is set.
    if (! saidCannotSave && onCannotSave != nullptr)
    {
        saidCannotSave = true;
        onCannotSave ("cannot save the settings to " + quoted (file) + ": " + reason);
    }

    return false;
}
} // namespace PlayerSettings
