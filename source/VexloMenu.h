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
class Database
{
public:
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

private:
    void initFiles (const juce::File& libraryFolder);

    juce::Array<juce::File> folders;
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

    // Past every instrument's ID; never chosen, the item being disabled.
    static constexpr int emptyLibraryItemId = std::numeric_limits<int>::max();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloMenu)
};
