#include "VexloMenu.h"
#include "FileSystemPath.h"

#if JUCE_LINUX
 #include <dirent.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

//==============================================================================
Artist::Artist (juce::StringRef name) : artistName (name) {}

void Artist::addVexlo (juce::StringRef name) { vexloNames.add (name); }

int Artist::numberOfVexlos() const { return vexloNames.size(); }

juce::String Artist::getVexloName (int index) const { return vexloNames[index]; }

const juce::String& Artist::getArtistName() const { return artistName; }

//==============================================================================
juce::Array<juce::File> Database::libraryFolders()
{
   #if JUCE_MAC
    return { juce::File (libraryFolderPath) };
   #elif JUCE_WINDOWS
    const auto below = [] (juce::File::SpecialLocationType location)
    {
        return juce::File::getSpecialLocation (location).getChildFile (librarySubfolder);
    };
    juce::Array<juce::File> result { below (juce::File::userApplicationDataDirectory) };
    result.addIfNotAlreadyThere (below (juce::File::commonApplicationDataDirectory));
    return result;
   #else
    const auto variable = [] (const char* name) { return juce::String::fromUTF8 (std::getenv (name)); };
    return linuxLibraryFolders (juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                variable ("XDG_DATA_HOME"), variable ("XDG_DATA_DIRS"));
   #endif
}

// As the XDG base directory rules have it: an unset or empty variable means
// its default, and relative paths are ignored (a relative XDG_DATA_HOME
// counts as unset). A folder named twice is read
// once, where it comes first.
juce::Array<juce::File> Database::linuxLibraryFolders (const juce::File& home, const juce::String& dataHome,
                                                       const juce::String& dataDirs)
{
    const auto isAbsolute = [] (const juce::String& path) { return path.startsWithChar ('/'); };

    juce::StringArray roots;
    roots.add (isAbsolute (dataHome) ? dataHome : home.getChildFile (".local/share").getFullPathName());
    roots.addTokens (dataDirs.isNotEmpty() ? dataDirs : "/usr/local/share:/usr/share", ":", "");

    juce::Array<juce::File> result;

    for (const auto& root : roots)
        if (isAbsolute (root))
            result.addIfNotAlreadyThere (juce::File (root).getChildFile (librarySubfolder));

    return result;
}

Database::Database() : Database (libraryFolders()) {}

Database::Database (const juce::File& libraryFolder) : Database (juce::Array<juce::File> { libraryFolder }) {}

Database::Database (const juce::Array<juce::File>& foldersToRead) : folders (foldersToRead)
{
    for (const auto& folder : folders)
        initFiles (folder);
}

const juce::String& Database::getFilePathFromIndex (int index) const { return filePaths[index]; }

const juce::String& Database::getFileNameFromIndex (int index) const { return fileNames[index]; }

int Database::compareNames (const juce::String& a, const juce::String& b)
{
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();

    while (! p.isEmpty() && ! q.isEmpty())
    {
        if (isDigit (*p) && isDigit (*q))
        {
            // Two numbers: the one with more digits (leading zeros aside) is
            // larger; of the same length, the first digit that differs decides.
            while (*p == '0') ++p;
            while (*q == '0') ++q;

            auto pDigits = p;
            auto qDigits = q;
            int pLength = 0, qLength = 0;

            while (isDigit (*p)) { ++p; ++pLength; }
            while (isDigit (*q)) { ++q; ++qLength; }

            if (pLength != qLength)
                return pLength < qLength ? -1 : 1;

            for (; pDigits != p; ++pDigits, ++qDigits)
                if (*pDigits != *qDigits)
                    return *pDigits < *qDigits ? -1 : 1;

            continue;
        }

        const auto c = juce::CharacterFunctions::toLowerCase (p.getAndAdvance());
        const auto d = juce::CharacterFunctions::toLowerCase (q.getAndAdvance());

        if (c != d)
            return c < d ? -1 : 1;
    }

    if (p.isEmpty() != q.isEmpty())
        return p.isEmpty() ? -1 : 1;

    return a.compare (b);
}

// One folder as the walk read it: its files and the folders inside it, each
// sorted by name. A linked folder has neither: it is listed, never read.
struct Database::Folder
{
    juce::File folder;
    juce::Array<juce::File> files;
    std::vector<Folder> folders;
};

// Reads the folder's own entries while the budget lasts, then the folders
// inside it in the same way down to maxDepth. Each folder is read once, so
// the walk is linear in what it reads. Linked folders are listed but not
// walked into: a link to "/" or back up the tree would otherwise make the
// window wait for a whole disk, or for ever.
Database::Folder Database::readFolder (const juce::File& folder, int depth)
{
    Folder read { folder, {}, {} };
    juce::Array<juce::File> inside;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        if (entriesLeft == 0)
        {
            leftOutEntries = true;
            break;
        }

        --entriesLeft;
        (entry.isDirectory() ? inside : read.files).add (entry.getFile());
    }

    const auto byName = [] (const juce::File& x, const juce::File& y)
    {
        return compareNames (x.getFileName(), y.getFileName()) < 0;
    };
    std::sort (read.files.begin(), read.files.end(), byName);
    std::sort (inside.begin(), inside.end(), byName);

    for (const auto& child : inside)
    {
        if (depth + 1 > maxDepth)
            leftOutDeepFolders = true;
        else if (child.isSymbolicLink())
            read.folders.push_back ({ child, {}, {} });
        else
            read.folders.push_back (readFolder (child, depth + 1));
    }

    return read;
}

// Every file below a folder that the walk read: its own, then those of each
// folder inside it, in the same order as the folders.
void Database::addFilesBelow (const Folder& folder, Artist& artist)
{
    for (const auto& file : folder.files)
    {
        const auto name = file.getFileNameWithoutExtension();
        filePaths.add (file.getFullPathName());
        artist.addVexlo (name);
        fileNames.add (name);
    }

    for (const auto& inside : folder.folders)
        addFilesBelow (inside, artist);
}

// Each folder below, before the folders inside it, as an artist with every
// file below it; an artist with no files is still listed.
void Database::addArtists (const Folder& folder)
{
    for (const auto& inside : folder.folders)
    {
        auto artist = std::make_unique<Artist> (inside.folder.getFileName());
        addFilesBelow (inside, *artist);
        artists.add (artist.release());
        addArtists (inside);
    }
}

// Every folder at any depth is an artist, and every file at any depth below it
// one of its instruments: installers lay out artist folders with files in
// them, and anything deeper is listed rather than lost. Nothing is filtered;
// whether a file plays is found out when it is loaded. Both are sorted by
// name: a directory walk yields them in whatever order the file system keeps
// (a hash on ext4), which nobody can scan.
void Database::initFiles (const juce::File& libraryFolder)
{
    addArtists (readFolder (libraryFolder, 0));
}

//==============================================================================
VexloMenu::VexloMenu (VexloAudioProcessor& processor)
    : audioProcessor (processor)
{
    buildStrip();
}

VexloMenu::VexloMenu (VexloAudioProcessor& processor, const juce::File& libraryFolder)
    : database (libraryFolder), audioProcessor (processor)
{
    buildStrip();
}

void VexloMenu::buildStrip()
{
    setLookAndFeel (&uiFeel);

    menuButton = std::make_unique<juce::TextButton> ("Vexlos");
    menuButton->addListener (this);
    addAndMakeVisible (*menuButton);

    nameLabel = std::make_unique<juce::Label>();
    addAndMakeVisible (*nameLabel);

    prepareMenu();
}

VexloMenu::~VexloMenu()
{
    // An open menu would stay on screen drawing with uiFeel after it is gone.
    // Dismissing closes it and releases its look-and-feel at once (its result,
    // 0, arrives later and finds this strip deleted).
    if (menusShowing > 0)
        juce::PopupMenu::dismissAllActiveMenus();

    popupMenu.clear();

    // The button, the label and any menu shown from now on must not refer to
    // uiFeel once it is gone.
    popupMenu.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

namespace
{
// JUCE reads a folder's names as UTF-8 and turns bytes that are not into
// other characters: a Latin-1 "Caf\xe9 ok" comes out as "Caf\t ok", or worse,
// which names no file. Such a file is labelled by its own bytes instead,
// readably, each byte that is not UTF-8 as U+FFFD, and loaded by them. Each
// folder is listed once, and only names that are not UTF-8 are kept, by
// what JUCE made of them.
class NamesNotInUtf8
{
public:
    juce::String labelOf (const juce::String& path, const juce::String& shownName)
    {
        if (const auto* name = find (path))
            return juce::File (juce::File::getSeparatorString() + name->getReadableText()).getFileNameWithoutExtension();

        return shownName;
    }

    FileSystemPath exactPathOf (const juce::String& path)
    {
        if (const auto* name = find (path))
            return FileSystemPath::fromBytes (juce::File (path).getParentDirectory().getFullPathName().toStdString()
                                              + "/" + name->getBytes());

        return FileSystemPath::fromText (path);
    }

private:
    const FileSystemPath* find (const juce::String& path)
    {
        const juce::File file (path);
        auto [folder, isNew] = folders.try_emplace (file.getParentDirectory().getFullPathName());

        if (isNew)
            folder->second = list (file.getParentDirectory());

        const auto found = folder->second.find (file.getFileName());
        return found != folder->second.end() ? &found->second : nullptr;
    }

    static std::map<juce::String, FileSystemPath> list (const juce::File& folder)
    {
        std::map<juce::String, FileSystemPath> names;
       #if JUCE_LINUX
        if (auto* listing = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (const auto* entry = ::readdir (listing))
            {
                auto name = FileSystemPath::fromBytes (entry->d_name);

                if (! name.isUtf8())
                    names.emplace (juce::String::fromUTF8 (entry->d_name), std::move (name));
            }

            ::closedir (listing);
        }
       #else
        juce::ignoreUnused (folder);
       #endif
        return names;
    }

    std::map<juce::String, std::map<juce::String, FileSystemPath>> folders;
};
} // namespace

// Item IDs run from 1 across all artists in catalogue order, so an item's ID
// is its instrument's flat index plus one.
void VexloMenu::prepareMenu()
{
    popupMenu.setLookAndFeel (&uiFeel);
    popupMenu.addSectionHeader ("808's");
    popupMenu.addSeparator();

    int nextItemId = 1;
    NamesNotInUtf8 names;

    for (const auto* artist : database.artists)
    {
        juce::PopupMenu subMenu;

        for (int j = 0; j < artist->numberOfVexlos(); ++j, ++nextItemId)
            subMenu.addItem (nextItemId, names.labelOf (database.getFilePathFromIndex (nextItemId - 1), artist->getVexloName (j)),
                             true, false);

        // An artist without instruments gets an entry the framework shows disabled.
        popupMenu.addSubMenu (artist->getArtistName(), subMenu, true);
    }

    // With nothing installed the menu says where to install it; the line
    // cannot be chosen.
    if (database.artists.isEmpty())
        popupMenu.addItem (emptyLibraryItemId, emptyLibraryText (database.getFolders()), false, false);

    // What the bounded walk did not read, said where the list ends.
    for (const auto& line : leftOutText (database))
        popupMenu.addItem (leftOutItemId, line, false, false);
}

juce::StringArray VexloMenu::leftOutText (const Database& db)
{
    juce::StringArray lines;

    if (db.leftOutDeepFolders)
        lines.add ("Folders more than " + juce::String (Database::maxDepth) + " deep are not listed");

    if (db.leftOutEntries)
        lines.add ("Only the first " + juce::String (Database::maxEntries) + " files and folders are listed");

    return lines;
}

juce::String VexloMenu::emptyLibraryText (const juce::Array<juce::File>& folders)
{
    juce::StringArray shown;

   #if JUCE_WINDOWS
    // Windows users know these folders by their full paths; there is no "~".
    for (const auto& folder : folders)
        shown.add (folder.getFullPathName());
   #else
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    for (const auto& folder : folders)
        shown.add (folder.isAChildOf (home) ? "~/" + folder.getRelativePathFrom (home) : folder.getFullPathName());
   #endif

    return "No samples in " + shown.joinIntoString (", ");
}

// A press on the strip outside the button does nothing.
void VexloMenu::mouseDown (const juce::MouseEvent&) {}

void VexloMenu::paint (juce::Graphics& g)
{
    // No background of its own: the waveform behind shows through.
    g.fillAll (juce::Colours::transparentBlack.withAlpha (0.0f));

    showChosenName();
}

void VexloMenu::showChosenName()
{
    // A sample the restored project names but that could not be read (a
    // drive not mounted) is named until another is chosen, and said to be
    // missing: the instrument is silent meanwhile, and the project keeps it.
    const auto missing = audioProcessor.getMissingSamplePath();
    const auto text = missing.isNotEmpty() ? juce::File (missing).getFileNameWithoutExtension() + " (missing)"
                                           : selectedName;

    // The label repaints itself only when its text changes.
    nameLabel->setText (text, juce::sendNotificationAsync);
}

void VexloMenu::resized()
{
    menuButton->setBoundsRelative (0.75f, 0.05f, 0.2f, 0.7f);
    nameLabel->setBoundsRelative (0.05f, 0.05f, 0.3f, 0.7f);
}

void VexloMenu::buttonClicked (juce::Button* button)
{
    if (button == menuButton.get())
    {
        const auto options = juce::PopupMenu::Options()
                                 .withMinimumWidth (200)
                                 .withMaximumNumColumns (3)
                                 .withTargetScreenArea (getScreenBounds())
                                 .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::upwards)
                                 .withDeletionCheck (*this);

        // The window may close while the menu is still open; a late result
        // must then find nothing to act on.
        ++menusShowing;
        popupMenu.showMenuAsync (options, [safeThis = juce::Component::SafePointer<VexloMenu> (this)] (int result)
                                 {
                                     if (safeThis == nullptr)
                                         return;

                                     --safeThis->menusShowing;
                                     safeThis->menuItemChosen (result);
                                 });
    }

    repaint();
}

void VexloMenu::menuItemChosen (int result)
{
    if (result < 1)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        return;
    }

    if (result > database.filePaths.size())
        return;

    const auto path = database.getFilePathFromIndex (result - 1);
    NamesNotInUtf8 names;
    audioProcessor.loadFileAt (names.exactPathOf (path));
    selectedName = names.labelOf (path, database.getFileNameFromIndex (result - 1));
}
