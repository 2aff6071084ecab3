#include "AudioFixtures.h"
#include "FileSystemNames.h"
#include "ProcessorFixtures.h"
#include "ScopedEnvironment.h"
#include "VexloMenu.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace vexlo::test;

namespace
{
// A loaded sound keeps four samples beyond the file's own.
constexpr int soundPadding = 4;

// One entry of a popup menu as read back from the menu itself.
struct Entry
{
    juce::String text;
    int id = 0;
    bool enabled = false;
    bool ticked = false;
    bool header = false;
    bool separator = false;
    std::vector<Entry> items; // a submenu's entries
};

// Recurses into submenus, so the result is a tree of copies that stays usable apart from the menu.
// An entry without a submenu keeps an empty items list.
std::vector<Entry> readMenu (const juce::PopupMenu& menu)
{
    std::vector<Entry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // The initialiser is positional and must follow the order of Entry's fields: four of them
        // are bools, so a swapped pair would still compile.
        Entry e { item.text, item.itemID, item.isEnabled, item.isTicked, item.isSectionHeader, item.isSeparator, {} };

        if (item.subMenu != nullptr)
            e.items = readMenu (*item.subMenu);

        entries.push_back (std::move (e));
    }

    return entries;
}

// The first match wins, and the pointer goes into entries, so it is valid while that vector is
// unchanged. An artist with no instruments is found too.
const Entry* findSubMenu (const std::vector<Entry>& entries, const juce::String& title)
{
    for (const auto& e : entries)
        if (e.text == title && ! e.header && ! e.separator)
            return &e;

    return nullptr;
}

// Gives -1 when the artist or the item is missing. Real items are numbered from 1, so callers test
// for a positive ID.
int idOf (const std::vector<Entry>& entries, const juce::String& artist, const juce::String& item)
{
    if (const auto* sub = findSubMenu (entries, artist))
        for (const auto& e : sub->items)
            if (e.text == item)
                return e.id;

    return -1;
}

// Looks at direct children, not deeper ones, and returns the first of the wanted type, or null.
template <typename ChildType>
ChildType* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* c = dynamic_cast<ChildType*> (child))
            return c;

    return nullptr;
}

juce::String labelText (VexloMenu& menu) { return findChild<juce::Label> (menu)->getText(); }

// Renders the strip once, which runs its paint as a window repaint would.
void paintOnce (VexloMenu& menu) { menu.createComponentSnapshot (menu.getLocalBounds()); }

// The assertions return from this helper alone: after a failure the calling test is marked failed
// but carries on.
void writeSine (const juce::File& file, int numChannels, int numSamples)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeAudioFile (file, makeSine (numChannels, numSamples, rate, 440.0), rate));
}

// A library with artists A (a1, a2), B (b1 and a file that is not audio) and
// an empty artist; each sound has its own length so a load can be told apart.
struct MenuTest : ::testing::Test
{
    // The files come first and the menu last, so that the scan finds them; entries is a snapshot
    // of that menu. With the four padding samples the good files load as 1004, 2004 and 3004
    // samples, and b1 is also the stereo one.
    void SetUp() override
    {
        writeSine (root.getChildFile ("A/a1.wav"), 1, 1000);
        writeSine (root.getChildFile ("A/a2.wav"), 1, 2000);
        writeSine (root.getChildFile ("B/b1.wav"), 2, 3000);
        ASSERT_TRUE (root.getChildFile ("B/broken.wav").replaceWithText ("not audio"));
        ASSERT_TRUE (root.getChildFile ("Empty").createDirectory());

        menu = std::make_unique<VexloMenu> (processor, root);
        menu->setSize (600, 40);
        entries = readMenu (menu->getPopupMenu());
    }

    // Takes the path a choice takes after the popup has closed, without opening a window. An item
    // that is not found stops here, before -1 could reach the menu.
    void choose (const juce::String& artist, const juce::String& item)
    {
        const auto id = idOf (entries, artist, item);
        ASSERT_GT (id, 0) << artist << "/" << item << " is not in the menu";
        menu->menuItemChosen (id);
    }

    juce::String pathOf (const juce::String& relative) const { return root.getChildFile (relative).getFullPathName(); }

    // Declaration order matters: root is made from temp, and members are destroyed in reverse, so
    // the menu goes before the processor it was given.
    TempFolder temp;
    juce::File root = temp.file ("Vexlo");
    VexloAudioProcessor processor;
    std::unique_ptr<VexloMenu> menu;
    std::vector<Entry> entries;
};
} // namespace

TEST_F (MenuTest, HasAHeaderASeparatorAndOneSubmenuPerArtistNumberedInCatalogueOrder)
{
    // Header, separator, then the submenus A, B and Empty make five.
    ASSERT_EQ (entries.size(), 5u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "808's");
    EXPECT_TRUE (entries[1].separator);

    // The walk decides the artists' order; the IDs must follow it without gaps.
    std::vector<int> idsInMenuOrder;

    for (size_t i = 2; i < entries.size(); ++i)
        for (const auto& item : entries[i].items)
        {
            idsInMenuOrder.push_back (item.id);
            EXPECT_TRUE (item.enabled);
            EXPECT_FALSE (item.ticked);
            EXPECT_TRUE (item.items.empty());
        }

    // Empty takes no number wherever the walk puts it. If the order were B, Empty, A, then B would
    // hold 1 and 2 and A would hold 3 and 4.
    EXPECT_EQ (idsInMenuOrder, (std::vector<int> { 1, 2, 3, 4 }));

    const auto* a = findSubMenu (entries, "A");
    const auto* b = findSubMenu (entries, "B");
    const auto* empty = findSubMenu (entries, "Empty");
    ASSERT_TRUE (a != nullptr && b != nullptr && empty != nullptr);

    // Sorted because the order of files within a folder is the file system's, not the test's.
    auto texts = [] (const Entry& sub)
    {
        juce::StringArray t;
        for (const auto& e : sub.items)
            t.add (e.text);
        t.sort (false);
        return t;
    };

    EXPECT_EQ (texts (*a), juce::StringArray ("a1", "a2"));
    EXPECT_EQ (texts (*b), juce::StringArray ("b1", "broken"));
    EXPECT_TRUE (a->enabled);
    EXPECT_TRUE (b->enabled);
    EXPECT_TRUE (empty->items.empty());
    EXPECT_FALSE (empty->enabled) << "an artist without instruments offers nothing to open";
}

TEST_F (MenuTest, EveryItemLoadsTheFileItNames)
{
    for (const auto& artist : { "A", "B" })
        for (const auto& item : findSubMenu (entries, artist)->items)
        {
            // A file that fails to load leaves an empty path, so it cannot be compared here; it
            // has its own test below.
            if (item.text == "broken")
                continue;

            menu->menuItemChosen (item.id);
            EXPECT_EQ (processor.getLoadedSamplePath(), pathOf (juce::String (artist) + "/" + item.text + ".wav"))
                << "item " << item.id;
        }
}

TEST_F (MenuTest, ChoosingAnItemLoadsItsSoundAndShowsItsNameAtTheNextPaint)
{
    choose ("B", "b1");

    EXPECT_EQ (processor.getLoadedSamplePath(), pathOf ("B/b1.wav"));
    EXPECT_EQ (processor.getWaveForm().getNumChannels(), 2);
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 3000 + soundPadding);

    BlockRenderer renderer (processor, rate, 512);
    const auto out = renderer.render (2048, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
    EXPECT_GT (rmsOf (out, 0, 0, 2048), 0.05f) << "the chosen file plays";

    // Still empty although the sound is already loaded: the choice itself does not touch the
    // label.
    EXPECT_EQ (labelText (*menu), "") << "the label follows the choice when the strip repaints";
    paintOnce (*menu);
    EXPECT_EQ (labelText (*menu), "b1");
}

TEST_F (MenuTest, ChoosingAnUnreadableFileLeavesNoSoundButShowsItsName)
{
    // A good sound is loaded first, so the zero length below shows that the failed load removed
    // it, not that nothing was ever there.
    choose ("A", "a1");
    ASSERT_EQ (processor.getWaveForm().getNumSamples(), 1000 + soundPadding);

    choose ("B", "broken");
    paintOnce (*menu);

    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);
    EXPECT_EQ (processor.getLoadedSamplePath(), "");
    EXPECT_EQ (labelText (*menu), "broken");
}

// A name that is not UTF-8 is shown readably, each byte that is not as
// U+FFFD, in the menu and in the label once chosen, and chosen it plays;
// the names around it are untouched.
TEST_F (MenuTest, NamesThatAreNotUtf8AreShownWithReplacementCharactersAndPlay)
{
    const auto folder = root.getChildFile ("C").getFullPathName().toStdString();
    const std::pair<std::string, juce::String> names[] = {
        { "Caf\xe9 ok.wav", juce::String (juce::CharPointer_UTF8 ("Caf\xef\xbf\xbd ok")) },
        { "cut\xe2\x82.wav", juce::String (juce::CharPointer_UTF8 ("cut\xef\xbf\xbd\xef\xbf\xbd")) },
        { "Plain.wav", "Plain" },
    };

    for (const auto& [bytes, shown] : names)
        ASSERT_TRUE (writeFileAt (folder + "/" + bytes, wavFileOf (makeSine (1, 1000, rate, 440.0), rate)));

    VexloMenu withNames (processor, root);
    withNames.setSize (600, 40);
    const auto read = readMenu (withNames.getPopupMenu());
    const auto* artist = findSubMenu (read, "C");
    ASSERT_NE (artist, nullptr);
    juce::StringArray shownInMenu;

    for (const auto& e : artist->items)
        shownInMenu.add (e.text);

    for (const auto& [bytes, shown] : names)
    {
        SCOPED_TRACE (shown);
        EXPECT_TRUE (shownInMenu.contains (shown)) << shownInMenu.joinIntoString (" | ");
        const auto id = idOf (read, "C", shown);
        ASSERT_GT (id, 0);
        withNames.menuItemChosen (id);
        paintOnce (withNames);
        EXPECT_EQ (labelText (withNames), shown);
        EXPECT_EQ (processor.getWaveForm().getNumSamples(), 1000 + soundPadding);
        EXPECT_EQ (processor.getLoadedSamplePath(), juce::String (juce::CharPointer_UTF8 (folder.c_str())) + "/" + shown + ".wav");
        processor.loadFile ({});
    }

    EXPECT_EQ (shownInMenu.size(), 3);
    EXPECT_TRUE (removeAt (folder));
}

// A restored project whose sample is away names it in the label, said to
// be missing, until another sample is chosen.
TEST_F (MenuTest, ARestoredSampleThatIsMissingIsNamedAsMissingUntilAnotherIsChosen)
{
    const auto state = xmlState ("<Parameters samplePath=\"" + temp.file ("Away Kick.wav").getFullPathName() + "\"/>");
    ASSERT_TRUE (processor.restoreState (state.getData(), (int) state.getSize()));
    paintOnce (*menu);
    EXPECT_EQ (labelText (*menu), "Away Kick (missing)");

    choose ("A", "a1");
    paintOnce (*menu);
    EXPECT_EQ (labelText (*menu), "a1");
}

TEST_F (MenuTest, DismissingChangesNothing)
{
    choose ("B", "b1");
    paintOnce (*menu);

    // A JUCE popup reports 0 when it is closed without a choice, which is why item IDs start at 1.
    menu->menuItemChosen (0);
    paintOnce (*menu);

    EXPECT_EQ (processor.getLoadedSamplePath(), pathOf ("B/b1.wav"));
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 3000 + soundPadding);
    EXPECT_EQ (labelText (*menu), "b1");
}

TEST_F (MenuTest, PlacesTheButtonAndTheLabelInTheStrip)
{
    auto* button = findChild<juce::TextButton> (*menu);
    auto* label = findChild<juce::Label> (*menu);
    ASSERT_TRUE (button != nullptr && label != nullptr);

    EXPECT_EQ (button->getButtonText(), "Vexlos");
    // In the 600 wide strip the button ends at 450 + 120 = 570, leaving 30 on the right, the same
    // margin the label has on the left.
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (450, 2, 120, 28));
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (30, 2, 180, 28));
    EXPECT_TRUE (button->isVisible());
    EXPECT_TRUE (label->isVisible());
}

TEST (Menu, AnEmptyLibraryShowsWhereItLooksAndOffersNothingToChoose)
{
    TempFolder temp;
    ScopedEnvironment env;
    // Set before the menu is built, since without a folder argument it finds its libraries through
    // these variables. Neither the home nor the system folder exists here.
    env.set ("HOME", temp.file ("home").getFullPathName().toStdString());
    env.unset ("XDG_DATA_HOME");
    env.set ("XDG_DATA_DIRS", temp.file ("system").getFullPathName().toStdString());
    VexloAudioProcessor processor;
    VexloMenu menu (processor);

    const auto entries = readMenu (menu.getPopupMenu());

    ASSERT_EQ (entries.size(), 3u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "808's");
    EXPECT_TRUE (entries[1].separator);
    // The user's folder lies below HOME and is shortened to "~"; the system folder lies beside it
    // and is shown in full.
    EXPECT_EQ (entries[2].text, "No samples in ~/.local/share/Kelvor-Audio/Vexlo, "
                                    + temp.file ("system/Kelvor-Audio/Vexlo").getFullPathName());
    EXPECT_FALSE (entries[2].enabled);
    EXPECT_TRUE (entries[2].items.empty());

    // Nothing the menu could report loads anything or names anything.
    const auto sample = temp.file ("kept.wav");
    // A sound loaded directly gives the menu something to disturb; with nothing loaded, a wrong
    // choice that cleared it would go unseen.
    writeSine (sample, 1, 1000);
    processor.loadFile (sample.getFullPathName());
    menu.menuItemChosen (entries[2].id);
    paintOnce (menu);
    EXPECT_EQ (processor.getLoadedSamplePath(), sample.getFullPathName());
    EXPECT_EQ (labelText (menu), "");
}

TEST (Menu, ALibraryInTheUsersDataFolderIsOffered)
{
    TempFolder temp;
    ScopedEnvironment env;
    env.set ("HOME", temp.folder.getFullPathName().toStdString());
    env.unset ("XDG_DATA_HOME");
    env.set ("XDG_DATA_DIRS", temp.file ("system").getFullPathName().toStdString());
    writeSine (temp.file (".local/share/Kelvor-Audio/Vexlo/Amy/kick.wav"), 1, 1000);
    VexloAudioProcessor processor;
    VexloMenu menu (processor);

    const auto entries = readMenu (menu.getPopupMenu());
    ASSERT_EQ (entries.size(), 3u);
    const auto id = idOf (entries, "Amy", "kick");
    // One artist with one file in the user's folder and nothing in the system folder, so the first
    // number is the only one.
    ASSERT_EQ (id, 1);

    menu.menuItemChosen (id);
    EXPECT_EQ (processor.getLoadedSamplePath(), temp.file (".local/share/Kelvor-Audio/Vexlo/Amy/kick.wav").getFullPathName());
}

TEST (Menu, AFileUnderTwoArtistsHasTwoItemsThatLoadTheSamePath)
{
    TempFolder temp;
    writeSine (temp.file ("A/Sub/x.wav"), 1, 1000);
    VexloAudioProcessor processor;
    VexloMenu menu (processor, temp.folder);

    const auto entries = readMenu (menu.getPopupMenu());
    const auto underA = idOf (entries, "A", "x");
    const auto underSub = idOf (entries, "Sub", "x");
    ASSERT_GT (underA, 0);
    ASSERT_GT (underSub, 0);
    EXPECT_NE (underA, underSub);

    const auto x = temp.file ("A/Sub/x.wav").getFullPathName();

    menu.menuItemChosen (underA);
    EXPECT_EQ (processor.getLoadedSamplePath(), x);
    // An empty path is loaded in between, so that the second check does not rest on the path left
    // by the first.
    processor.loadFile ({});
    menu.menuItemChosen (underSub);
    EXPECT_EQ (processor.getLoadedSamplePath(), x);
}

// A library whose names the disk keeps in no useful order: the menu lists
// artists and items sorted, numbers them 1, 2, ... in that order, each ID
// loads the file at its flat index, and a project saved with one of them
// reopens with the same file.
TEST (Menu, SortedItemsKeepTheirFlatIndexAndTheirPathInTheSavedState)
{
    TempFolder temp;
    const juce::StringArray artists { "Zed", "alice", "Middle Artist" };
    const juce::StringArray stems { "b", "10", "C", "a", "2" };
    int length = 1000;

    for (const auto& artist : artists)
        for (const auto& stem : stems)
            writeSine (temp.file (artist + "/" + stem + ".wav"), 1, length += 100);

    VexloAudioProcessor processor;
    VexloMenu menu (processor, temp.folder);
    const auto entries = readMenu (menu.getPopupMenu());

    ASSERT_EQ (entries.size(), 5u);
    const std::vector<juce::String> sortedArtists { "alice", "Middle Artist", "Zed" };
    const std::vector<juce::String> sortedItems { "2", "10", "a", "b", "C" };
    int expectedId = 1;

    for (size_t i = 0; i < sortedArtists.size(); ++i)
    {
        const auto& sub = entries[i + 2];
        EXPECT_EQ (sub.text, sortedArtists[i]);
        ASSERT_EQ (sub.items.size(), sortedItems.size()) << sub.text;

        for (size_t j = 0; j < sortedItems.size(); ++j, ++expectedId)
        {
            const auto& item = sub.items[j];
            EXPECT_EQ (item.text, sortedItems[j]) << sub.text;
            EXPECT_EQ (item.id, expectedId) << sub.text << "/" << item.text;

            menu.menuItemChosen (item.id);
            EXPECT_EQ (processor.getLoadedSamplePath(), temp.file (sub.text + "/" + item.text + ".wav").getFullPathName())
                << "item " << item.id;
        }
    }

    // A project saved after choosing Middle Artist's "10" names that file and
    // reopens with its sound.
    const auto id = idOf (entries, "Middle Artist", "10");
    ASSERT_GT (id, 0);
    menu.menuItemChosen (id);
    const auto chosen = temp.file ("Middle Artist/10.wav").getFullPathName();
    ASSERT_EQ (processor.getLoadedSamplePath(), chosen);
    const auto chosenLength = processor.getWaveForm().getNumSamples();
    const auto saved = stateOf (processor);

    VexloAudioProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reopened.getLoadedSamplePath(), chosen);
    EXPECT_EQ (reopened.getWaveForm().getNumSamples(), chosenLength);
}

//==============================================================================
namespace
{
// The real popup, opened by the button and driven with the keys a user
// would press. Keys go straight to the menu windows, before the message loop
// runs, so that no focus check on a display without a window manager can
// close the menu first.
struct OpenMenuTest : ::testing::Test
{
    void SetUp() override
    {
        writeSine (temp.file ("Solo/one.wav"), 1, 1500);
        menu = std::make_unique<VexloMenu> (processor, temp.folder);
        menu->setSize (600, 40);
    }

    // A test that stops early can leave its popup open. It is dismissed and the messages are run
    // while the fixture's members still exist. The strip itself is not used here, because one test
    // has already destroyed it.
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (50);
    }

    // Calls the click handler directly and keeps the window that became modal. A failed assertion
    // leaves only this helper, so chooseFirstItem checks root again.
    void open()
    {
        auto* button = findChild<juce::TextButton> (*menu);
        ASSERT_NE (button, nullptr);
        menu->buttonClicked (button);
        root = openMenuWindow();
        ASSERT_NE (root, nullptr) << "the menu did not open";
    }

    // The menu window that takes input: the menu itself, or its open submenu.
    static juce::Component* openMenuWindow() { return juce::Component::getCurrentlyModalComponent(); }

    // Down to the first artist, right into its submenu, return on its first item.
    void chooseFirstItem()
    {
        ASSERT_NE (root, nullptr);
        ASSERT_EQ (openMenuWindow(), root) << "the menu closed by itself";
        root->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        root->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        // With the submenu open, the modal component is the submenu's window; if it is still root,
        // the right key opened nothing.
        auto* sub = openMenuWindow();
        ASSERT_TRUE (sub != nullptr && sub != root) << "the artist's submenu did not open";
        sub->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }

    juce::Component* root = nullptr;
    TempFolder temp;
    VexloAudioProcessor processor;
    std::unique_ptr<VexloMenu> menu;
};
} // namespace

TEST_F (OpenMenuTest, AnItemChosenInTheOpenMenuIsLoaded)
{
    open();
    chooseFirstItem();
    // The menu hands its result over through the message loop, so the load has not necessarily
    // happened when the key press returns.
    pumpMessages (100);

    EXPECT_EQ (processor.getLoadedSamplePath(), temp.file ("Solo/one.wav").getFullPathName());
    paintOnce (*menu);
    EXPECT_EQ (labelText (*menu), "one");
}

TEST_F (OpenMenuTest, EscapeClosesTheMenuAndChangesNothing)
{
    open();
    root->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages (100);

    EXPECT_EQ (openMenuWindow(), nullptr);
    EXPECT_EQ (processor.getLoadedSamplePath(), "");
    paintOnce (*menu);
    EXPECT_EQ (labelText (*menu), "");
}

namespace
{
// Counts the framework's assertion reports while it lives. Builds with
// assertions on (the debug preset) write each one to std::cerr, where they
// would otherwise only scroll past; other builds compile them out.
struct AssertionCounter
{
    // rdbuf installs the new buffer and returns the old one, which is kept for the destructor.
    // This relies on captured being declared before previous, so that it is already built. All
    // std::cerr output goes into captured meanwhile.
    AssertionCounter() : previous (std::cerr.rdbuf (captured.rdbuf())) {}
    ~AssertionCounter() { std::cerr.rdbuf (previous); }

    int count (const std::string& where) const
    {
        const auto text = captured.str();
        int n = 0;

        // The search resumes one character past each hit, so repeated reports from the same source
        // file are counted separately.
        for (auto at = text.find ("JUCE Assertion failure in " + where); at != std::string::npos;
             at = text.find ("JUCE Assertion failure in " + where, at + 1))
            ++n;

        return n;
    }

    std::ostringstream captured;
    std::streambuf* previous;
};

// A SafePointer turns null when its component is deleted, so a deleted window counts as not
// showing.
bool isShowing (const juce::Component::SafePointer<juce::Component>& window)
{
    return window != nullptr && window->isShowing();
}
} // namespace

TEST_F (OpenMenuTest, ClosingTheStripClosesItsOpenMenuAndNoChoiceReachesIt)
{
    open();
    // Closing the strip may delete the window, which would leave root dangling; this pointer can
    // still be tested.
    const juce::Component::SafePointer<juce::Component> popup (root);

    {
        const AssertionCounter assertions;
        menu.reset(); // the window closes while its menu is open

        // The strip's look-and-feel has gone with it: the menu that drew
        // with it must not be left on screen, nor holding on to it.
        EXPECT_FALSE (isShowing (popup)) << "the menu outlived its strip";
        // No messages have run since the strip was destroyed, so the menu must have closed within
        // the destructor itself.
        EXPECT_EQ (openMenuWindow(), nullptr);
        EXPECT_EQ (assertions.count ("juce_LookAndFeel.cpp"), 0) << "a look-and-feel was destroyed while in use";
    }

    // Keys a user presses after the window closed choose nothing.
    if (popup != nullptr)
    {
        popup->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        popup->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        popup->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }

    // The hidden window may outlive the strip until pending messages run; after this it has to be
    // gone, and a choice still queued would have arrived.
    pumpMessages (100);

    EXPECT_EQ (popup, nullptr) << "the closed menu's window is deleted";
    EXPECT_EQ (processor.getLoadedSamplePath(), "");
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);
}
