#pragma once

#include "OrvikUIFeel.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>

// One artist folder of the sample library and the names of its instruments.
class Artist
{
public:
    explicit Artist (juce::StringRef name);

    void addVexlo (juce::StringRef name);
    int numberOfVexlos() const;

    // The name at index, or an empty string outside 0 .. numberOfVexlos() - 1.
    juce::String getVexloName (int index) const;
    const juce::String& getArtistName() const;

private:
    juce::String artistName;
    juce::StringArray vexloNames;
};

// The sample instruments installed in the library folders, read once when
// it is built: by artist, and as one flat list addressed by a flat index
// (folder by folder, artist by artist, each artist's instruments in order).
// Within each library folder the artists and their instruments are sorted
// by name (compareNames), so the menu reads the same on every file system.
// The walk is bounded, so that the window opens at once whatever the folders
// hold: linked folders are listed but not walked into, folders deeper than
// maxDepth are left out, and reading stops after maxEntries entries.
class Database
{
public:
    // Artist folders lie at depth 1, directly in a library folder; folders
    // below maxDepth are not read.
    static constexpr int maxDepth = 8;

    // Files and folders read from all the library folders together: far more
    // than a menu can usefully show.
    static constexpr int maxEntries = 10000;

    // Where installers put sample instruments on macOS, one folder per artist.
    static constexpr const char* libraryFolderPath = "/Library/Application Support/Kelvor-Audio/Vexlo";

    // Below each of the system's data folders on Linux and Windows.
    static constexpr const char* librarySubfolder = "Kelvor-Audio/Vexlo";

    // The folders the catalogue reads, in reading order. On Linux the
    // library below the user's data folder ($XDG_DATA_HOME, by default
    // ~/.local/share), then below each system data folder ($XDG_DATA_DIRS,
    // by default /usr/local/share and /usr/share), read from the environment
    // at each call; on Windows the user's (%APPDATA%), then everyone's
    // (%PROGRAMDATA%); on macOS the one fixed folder.
    static juce::Array<juce::File> libraryFolders();

    // The same folders for a user's home and the values of XDG_DATA_HOME
    // and XDG_DATA_DIRS (unset and empty alike mean the defaults).
    static juce::Array<juce::File> linuxLibraryFolders (const juce::File& home, const juce::String& dataHome,
                                                        const juce::String& dataDirs);

    // Orders two names as file managers list them: letters regardless of
    // case, and each run of digits by its value ("2" before "10", digits
    // before letters). Names that differ only in case or leading zeros still
    // get a fixed order. Negative, zero or positive, like strcmp.
    static int compareNames (const juce::String& a, const juce::String& b);

    Database();

    // Reads other folders instead of the library folders; for tests.
    explicit Database (const juce::File& libraryFolder);
    explicit Database (const juce::Array<juce::File>& folders);

    // The folders this catalogue read, in order.
    const juce::Array<juce::File>& getFolders() const noexcept { return folders; }

    // Full path and display name at a flat index; an empty string outside the list.
    const juce::String& getFilePathFromIndex (int index) const;
    const juce::String& getFileNameFromIndex (int index) const;

    juce::OwnedArray<Artist> artists;
    juce::StringArray filePaths;
    juce::StringArray fileNames;

    // What the walk left out: folders deeper than maxDepth, and entries past
    // the first maxEntries.
    bool leftOutDeepFolders = false;
    bool leftOutEntries = false;

private:
    struct Folder;

    void initFiles (const juce::File& libraryFolder);
    Folder readFolder (const juce::File& folder, int depth);
    void addArtists (const Folder& folder);
    void addFilesBelow (const Folder& folder, Artist& artist);

    juce::Array<juce::File> folders;
    int entriesLeft = maxEntries;
};

// The strip with the "Vexlos" button, which opens a menu of the library's
// instruments by artist, and a label with the name of the last one chosen.
class VexloMenu : public juce::Component,
                  public juce::Button::Listener
{
public:
    explicit VexloMenu (VexloAudioProcessor& processor);

    // Reads another folder instead of the library folder; for tests.
    VexloMenu (VexloAudioProcessor& processor, const juce::File& libraryFolder);

    ~VexloMenu() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    // What the popup menu reports: 0 when it was dismissed, otherwise the
    // chosen item's ID, which is its flat index plus one.
    void menuItemChosen (int result);

    const juce::PopupMenu& getPopupMenu() const noexcept { return popupMenu; }

    // The disabled line an empty library's menu shows: where it looks.
    static juce::String emptyLibraryText (const juce::Array<juce::File>& folders);

    // The disabled lines that say what the catalogue left out; none when it
    // left out nothing.
    static juce::StringArray leftOutText (const Database& database);

    // Brings the name label up to the last choice; the editor's tick and the
    // strip's paint call it.
    void showChosenName();

private:
    void buildStrip();
    void prepareMenu();

    Database database;
    juce::PopupMenu popupMenu;
    OrvikUIFeel uiFeel;
    std::unique_ptr<juce::TextButton> menuButton;
    std::unique_ptr<juce::Label> nameLabel;
    juce::String selectedName;
    VexloAudioProcessor& audioProcessor;
    int menusShowing = 0; // shown by showMenuAsync and still to give their result

    // Past every instrument's ID; never chosen, the items being disabled.
    static constexpr int emptyLibraryItemId = std::numeric_limits<int>::max();
    static constexpr int leftOutItemId = std::numeric_limits<int>::max() - 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloMenu)
};
