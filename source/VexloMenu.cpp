#include "VexloMenu.h"

#include <cstdlib>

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

// Every folder at any depth is an artist, and every file at any depth below it
// one of its instruments: installers lay out artist folders with files in
// them, and anything deeper is listed rather than lost. Nothing is sorted or
// filtered; whether a file plays is found out when it is loaded.
// Linked folders inside the tree are listed but not walked into: a link back
// up the tree would otherwise multiply the walk until the path gets too long,
// which for a real library means the window hanging as it opens.
void Database::initFiles (const juce::File& libraryFolder)
{
    constexpr auto noLinks = juce::File::FollowSymlinks::no;
    const auto artistFolders = libraryFolder.findChildFiles (juce::File::findDirectories, true, "*", noLinks);

    for (const auto& folder : artistFolders)
    {
        auto artist = std::make_unique<Artist> (folder.getFileName());

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", noLinks))
        {
            const auto name = file.getFileNameWithoutExtension();
            filePaths.add (file.getFullPathName());
            artist->addVexlo (name);
            fileNames.add (name);
        }

        artists.add (artist.release());
    }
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

// Item IDs run from 1 across all artists in catalogue order, so an item's ID
// is its instrument's flat index plus one.
void VexloMenu::prepareMenu()
{
    popupMenu.setLookAndFeel (&uiFeel);
    popupMenu.addSectionHeader ("808's");
    popupMenu.addSeparator();

    int nextItemId = 1;

    for (const auto* artist : database.artists)
    {
        juce::PopupMenu subMenu;

        for (int j = 0; j < artist->numberOfVexlos(); ++j)
            subMenu.addItem (nextItemId++, artist->getVexloName (j), true, false);

        // An artist without instruments gets an entry the framework shows disabled.
        popupMenu.addSubMenu (artist->getArtistName(), subMenu, true);
    }

    // With nothing installed the menu says where to install it; the line
    // cannot be chosen.
    if (database.artists.isEmpty())
        popupMenu.addItem (emptyLibraryItemId, emptyLibraryText (database.getFolders()), false, false);
}

juce::String VexloMenu::emptyLibraryText (const juce::Array<juce::File>& folders)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    juce::StringArray shown;

    for (const auto& folder : folders)
        shown.add (folder.isAChildOf (home) ? "~/" + folder.getRelativePathFrom (home) : folder.getFullPathName());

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
    // The label repaints itself only when its text changes.
    nameLabel->setText (selectedName, juce::sendNotificationAsync);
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
    audioProcessor.loadFile (path);
    selectedName = database.getFileNameFromIndex (result - 1);
}
