#include "AudioFixtures.h"
#include "ScopedEnvironment.h"
#include "VexloMenu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexlo::test;

namespace
{
// Lays out a tree below root: "A/x.wav" makes a file (and its folders),
// "A/" an empty folder. The contents do not matter to the catalogue.
void makeTree (const juce::File& root, const std::vector<juce::String>& entries)
{
    for (const auto& entry : entries)
    {
        if (entry.endsWith ("/"))
        {
            ASSERT_TRUE (root.getChildFile (entry.dropLastCharacters (1)).createDirectory());
        }
        else
        {
            const auto file = root.getChildFile (entry);
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText ("not audio"));
        }
    }
}

// Checks the flat lists against the artists: same length, artist by artist in
// order, entry k being instrument j of artist i, and the display name being
// the file's name without extension.
void expectFlatListsMatchArtists (const Database& db)
{
    ASSERT_EQ (db.filePaths.size(), db.fileNames.size());

    int k = 0;

    for (const auto* artist : db.artists)
    {
        for (int j = 0; j < artist->numberOfVexlos(); ++j, ++k)
        {
            ASSERT_LT (k, db.fileNames.size());
            EXPECT_EQ (artist->getVexloName (j), db.fileNames[k]);
            EXPECT_EQ (db.getFileNameFromIndex (k), db.fileNames[k]);
            EXPECT_EQ (db.getFilePathFromIndex (k), db.filePaths[k]);
            EXPECT_EQ (juce::File (db.filePaths[k]).getFileNameWithoutExtension(), db.fileNames[k]);
        }
    }

    EXPECT_EQ (k, db.fileNames.size()) << "flat entries that belong to no artist";
}

// The catalogue as text, in its own order, one line per artist,
// "Artist: name <path>, ...", paths relative to root.
std::vector<std::string> describe (const Database& db, const juce::File& root)
{
    std::vector<std::string> lines;
    int k = 0;

    for (const auto* artist : db.artists)
    {
        juce::StringArray entries;

        for (int j = 0; j < artist->numberOfVexlos(); ++j, ++k)
            entries.add (artist->getVexloName (j) + " <" + juce::File (db.getFilePathFromIndex (k)).getRelativePathFrom (root) + ">");

        lines.push_back ((artist->getArtistName() + ":" + (entries.isEmpty() ? "" : " " + entries.joinIntoString (", "))).toStdString());
    }

    return lines;
}

struct CatalogueCase
{
    const char* name;
    bool makeRoot;
    std::vector<juce::String> tree;
    std::vector<std::string> expected;
};

std::ostream& operator<< (std::ostream& os, const CatalogueCase& c) { return os << c.name; }

const CatalogueCase catalogueCases[] = {
    { "NoFolder", false, {}, {} },
    { "OnlyFiles", true, { "loose.wav", "notes.txt" }, {} },
    { "TwoArtistsTwoFilesEach",
      true,
      { "A/a1.wav", "A/a2.wav", "B/b1.wav", "B/b2.wav" },
      { "A: a1 <A/a1.wav>, a2 <A/a2.wav>", "B: b1 <B/b1.wav>, b2 <B/b2.wav>" } },
    { "EmptyArtistFolder", true, { "Empty/", "A/a1.wav" }, { "A: a1 <A/a1.wav>", "Empty:" } },
    { "NestedFolderIsAnArtistToo", true, { "A/Sub/x.wav" }, { "A: x <A/Sub/x.wav>", "Sub: x <A/Sub/x.wav>" } },
    { "HiddenFilesAndFoldersAreListed",
      true,
      { "A/.DS_Store", ".Hidden/h.wav" },
      { ".Hidden: h <.Hidden/h.wav>", "A: .DS_Store <A/.DS_Store>" } },
    { "SameFileNameUnderTwoArtists", true, { "A/Kick.wav", "B/Kick.wav" }, { "A: Kick <A/Kick.wav>", "B: Kick <B/Kick.wav>" } },
    { "DisplayNames",
      true,
      { "Drums.v2/Kick.One.wav", "Drums.v2/.hidden", "Drums.v2/Snare", "Drums.v2/Clap.WAV" },
      { "Drums.v2: .hidden <Drums.v2/.hidden>, Clap <Drums.v2/Clap.WAV>, Kick.One <Drums.v2/Kick.One.wav>, Snare <Drums.v2/Snare>" } },
};

struct CatalogueTest : ::testing::TestWithParam<CatalogueCase>
{
    TempFolder temp;
    juce::File root = temp.file ("Vexlo");
};
} // namespace

TEST_P (CatalogueTest, ListsEveryFolderAsAnArtistWithEveryFileBelowIt)
{
    const auto& c = GetParam();

    if (c.makeRoot)
    {
        ASSERT_TRUE (root.createDirectory());
    }

    makeTree (root, c.tree);

    const Database db (root);

    EXPECT_EQ (describe (db, root), c.expected);
    expectFlatListsMatchArtists (db);
}

INSTANTIATE_TEST_SUITE_P (Trees, CatalogueTest, ::testing::ValuesIn (catalogueCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (Catalogue, AnOuterFolderComesBeforeTheFoldersInsideIt)
{
    TempFolder temp;
    makeTree (temp.folder, { "A/a.wav", "A/Sub/x.wav", "A/Sub/Deeper/y.wav" });

    const Database db (temp.folder);

    ASSERT_EQ (db.artists.size(), 3);
    EXPECT_EQ (db.artists[0]->getArtistName(), "A");
    EXPECT_EQ (db.artists[1]->getArtistName(), "Sub");
    EXPECT_EQ (db.artists[2]->getArtistName(), "Deeper");

    // x is listed under A (flat indices 0-2) and again under Sub (3-4), with one path.
    ASSERT_EQ (db.filePaths.size(), 6);
    const auto x = temp.file ("A/Sub/x.wav").getFullPathName();
    std::vector<int> xIndices;

    for (int k = 0; k < db.filePaths.size(); ++k)
        if (db.filePaths[k] == x)
            xIndices.push_back (k);

    ASSERT_EQ (xIndices.size(), 2u);
    EXPECT_LT (xIndices[0], 3);
    EXPECT_GE (xIndices[1], 3);
    EXPECT_LT (xIndices[1], 5);
    expectFlatListsMatchArtists (db);
}

//==============================================================================
// Linked folders are listed but never walked into: a link to "/" or back up
// the tree would otherwise make the window wait for a whole disk, or for
// ever. A linked file is a file like any other.
namespace
{
struct LinkCase
{
    const char* name;
    std::vector<juce::String> tree;                            // below the test's folder
    std::vector<std::pair<juce::String, juce::String>> links;  // link below the library, its target as written
    std::vector<std::string> expected;                         // paths relative to the library
};

std::ostream& operator<< (std::ostream& os, const LinkCase& c) { return os << c.name; }

const LinkCase linkCases[] = {
    { "LinkedArtistFolder",
      { "Elsewhere/Drums/kick.wav", "Vexlo/A/a.wav" },
      { { "Drums", "../Elsewhere/Drums" } },
      { "A: a <A/a.wav>", "Drums:" } },
    { "LinkBackUpTheTree", { "Vexlo/A/a.wav" }, { { "A/up", ".." } }, { "A: a <A/a.wav>", "up:" } },
    { "LinkToItsOwnFolder", { "Vexlo/A/a.wav" }, { { "A/self", "." } }, { "A: a <A/a.wav>", "self:" } },
    { "LinkToTheRootInANestedFolder",
      { "Vexlo/A/Sub/s.wav" },
      { { "A/Sub/root", "/" } },
      { "A: s <A/Sub/s.wav>", "Sub: s <A/Sub/s.wav>", "root:" } },
    { "LinkedFileIsAnInstrument",
      { "Elsewhere/k.wav", "Vexlo/A/a.wav" },
      { { "A/k.wav", "../../Elsewhere/k.wav" } },
      { "A: a <A/a.wav>, k <A/k.wav>" } },
};

struct LinkTest : ::testing::TestWithParam<LinkCase>
{
    TempFolder temp;
    juce::File library = temp.file ("Vexlo");
};
} // namespace

TEST_P (LinkTest, ALinkedFolderIsListedButNotWalkedInto)
{
    const auto& c = GetParam();
    makeTree (temp.folder, c.tree);

    for (const auto& [linkPath, target] : c.links)
        ASSERT_EQ (symlink (target.toRawUTF8(), library.getChildFile (linkPath).getFullPathName().toRawUTF8()), 0);

    const Database db (library);

    EXPECT_EQ (describe (db, library), c.expected);
    EXPECT_FALSE (db.leftOutDeepFolders);
    EXPECT_FALSE (db.leftOutEntries);
    expectFlatListsMatchArtists (db);
}

INSTANTIATE_TEST_SUITE_P (Links, LinkTest, ::testing::ValuesIn (linkCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// The walk's bounds: what it leaves out, and that the menu says so.
TEST (Catalogue, FoldersDeeperThanTheLimitAreLeftOutAndTheMenuSaysSo)
{
    TempFolder temp;
    juce::String deepest;

    for (int depth = 1; depth <= Database::maxDepth + 1; ++depth)
        deepest += "d" + juce::String (depth) + "/";

    makeTree (temp.folder, { deepest + "too-deep.wav", "d1/shallow.wav" });

    const Database db (temp.folder);

    // Every folder down to the limit is an artist; the file below it is nowhere.
    ASSERT_EQ (db.artists.size(), Database::maxDepth);
    EXPECT_EQ (db.artists.getLast()->getArtistName(), "d" + juce::String (Database::maxDepth));
    EXPECT_EQ (db.filePaths, juce::StringArray (temp.file ("d1/shallow.wav").getFullPathName()));
    EXPECT_TRUE (db.leftOutDeepFolders);
    EXPECT_FALSE (db.leftOutEntries);
    EXPECT_EQ (VexloMenu::leftOutText (db), juce::StringArray ("Folders more than " + juce::String (Database::maxDepth)
                                                                + " deep are not listed"));
}

TEST (Catalogue, EntriesPastTheLimitAreLeftOutAcrossAllLibraryFolders)
{
    // The first library takes all but five entries of the budget: one for
    // its artist folder, the rest files. The second gets five.
    TempFolder temp;
    const auto first = temp.file ("first");
    const auto second = temp.file ("second");
    ASSERT_TRUE (first.getChildFile ("Many").createDirectory());

    for (int i = 0; i < Database::maxEntries - 6; ++i)
        ASSERT_TRUE (first.getChildFile ("Many/" + juce::String (i) + ".wav").create());

    makeTree (second, { "B/1.wav", "B/2.wav", "B/3.wav", "B/4.wav", "B/5.wav", "B/6.wav" });

    const Database db (juce::Array<juce::File> { first, second });

    // "B" and four of its files are read, and listed in order of their names
    // (which four is the file system's choice).
    ASSERT_EQ (db.artists.size(), 2);
    EXPECT_EQ (db.artists[0]->numberOfVexlos(), Database::maxEntries - 6);
    EXPECT_EQ (db.artists[1]->numberOfVexlos(), 4);
    EXPECT_EQ (db.filePaths.size(), Database::maxEntries - 2);
    EXPECT_TRUE (db.leftOutEntries);
    expectFlatListsMatchArtists (db);

    juce::StringArray secondNames;

    for (int j = 0; j < 4; ++j)
        secondNames.add (db.artists[1]->getVexloName (j));

    auto sortedNames = secondNames;
    sortedNames.sortNatural();
    EXPECT_EQ (secondNames, sortedNames);
    EXPECT_EQ (VexloMenu::leftOutText (db), juce::StringArray ("Only the first " + juce::String (Database::maxEntries)
                                                                + " files and folders are listed"));
}

//==============================================================================
// Names in the order a file manager lists them.
namespace
{
struct NameOrderCase
{
    const char* name;
    std::vector<juce::String> sorted;
};

std::ostream& operator<< (std::ostream& os, const NameOrderCase& c) { return os << c.name; }

const NameOrderCase nameOrderCases[] = {
    { "DigitsFirstByValueThenLettersRegardlessOfCase", { "2", "10", "a", "b", "C" } },
    { "ArtistNames", { "alice", "Middle Artist", "Zed" } },
    { "NumbersInsideNames", { "Kick 1", "kick 9", "Kick 10", "kick 100" } },
    { "SeveralNumbers", { "v1.2", "v1.9", "v1.10", "v2.0" } },
    { "LeadingZerosCountForNothingButATie", { "007", "7", "08", "9" } },
    { "NumbersTooLongForAnyInteger", { "x99999999999999999999999", "x100000000000000000000000" } },
    { "APrefixComesFirst", { "Bass", "Bass 2", "Bass Deep", "Bassline" } },
    { "SameLettersInAnotherCaseKeepAFixedOrder", { "A", "a", "B", "b" } },
};

struct NameOrderTest : ::testing::TestWithParam<NameOrderCase> {};
} // namespace

TEST_P (NameOrderTest, SortsAsAFileManagerLists)
{
    const auto& expected = GetParam().sorted;

    // Every pair in the order given, both ways round, and each name with itself.
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (Database::compareNames (expected[i], expected[i]), 0) << expected[i];

        for (size_t j = i + 1; j < expected.size(); ++j)
        {
            EXPECT_LT (Database::compareNames (expected[i], expected[j]), 0) << expected[i] << " before " << expected[j];
            EXPECT_GT (Database::compareNames (expected[j], expected[i]), 0) << expected[j] << " after " << expected[i];
        }
    }

    auto shuffled = expected;
    std::reverse (shuffled.begin(), shuffled.end());
    std::rotate (shuffled.begin(), shuffled.begin() + 1, shuffled.end());
    std::sort (shuffled.begin(), shuffled.end(),
               [] (const auto& a, const auto& b) { return Database::compareNames (a, b) < 0; });
    EXPECT_EQ (shuffled, expected);
}

INSTANTIATE_TEST_SUITE_P (Names, NameOrderTest, ::testing::ValuesIn (nameOrderCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The folder's artists and files as a person scans them, whatever order the
// file system keeps them in; a nested folder's files follow the artist's own.
TEST (Catalogue, ArtistsAndTheirFilesAreSortedByName)
{
    TempFolder temp;
    makeTree (temp.folder, { "Zed/z.wav", "Middle Artist/m.wav", "alice/C.wav", "alice/10.wav", "alice/a.wav",
                             "alice/2.wav", "alice/b.wav", "alice/Take 10/y.wav", "alice/Take 9/x.wav",
                             "alice/Take 9/W.wav" });

    const Database db (temp.folder);

    EXPECT_EQ (describe (db, temp.folder),
               (std::vector<std::string> {
                   "alice: 2 <alice/2.wav>, 10 <alice/10.wav>, a <alice/a.wav>, b <alice/b.wav>, C <alice/C.wav>, "
                   "W <alice/Take 9/W.wav>, x <alice/Take 9/x.wav>, y <alice/Take 10/y.wav>",
                   "Take 9: W <alice/Take 9/W.wav>, x <alice/Take 9/x.wav>",
                   "Take 10: y <alice/Take 10/y.wav>",
                   "Middle Artist: m <Middle Artist/m.wav>",
                   "Zed: z <Zed/z.wav>" }));
    expectFlatListsMatchArtists (db);
}

TEST (Catalogue, ArtistNamesOutsideTheListAreEmpty)
{
    Artist artist ("Someone");
    artist.addVexlo ("One");
    artist.addVexlo ("Two");

    EXPECT_EQ (artist.getArtistName(), "Someone");
    EXPECT_EQ (artist.numberOfVexlos(), 2);
    EXPECT_EQ (artist.getVexloName (1), "Two");
    EXPECT_EQ (artist.getVexloName (2), "");
    EXPECT_EQ (artist.getVexloName (-1), "");
}

TEST (Catalogue, TheLibraryFolderIsTheInstallersFixedPath)
{
    // Installers put instruments here on macOS.
    EXPECT_STREQ (Database::libraryFolderPath, "/Library/Application Support/Kelvor-Audio/Vexlo");
}

//==============================================================================
// The library folders on Linux: below the user's data folder, then below each
// system data folder, as the XDG base directory rules name them.
namespace
{
struct FoldersCase
{
    const char* name;
    const char* dataHome;
    const char* dataDirs;
    std::vector<juce::String> expected;
};

std::ostream& operator<< (std::ostream& os, const FoldersCase& c) { return os << c.name; }

const FoldersCase foldersCases[] = {
    { "Defaults", "", "",
      { "/home/u/.local/share/Kelvor-Audio/Vexlo", "/usr/local/share/Kelvor-Audio/Vexlo", "/usr/share/Kelvor-Audio/Vexlo" } },
    { "UserFolderSet", "/data/me", "", { "/data/me/Kelvor-Audio/Vexlo", "/usr/local/share/Kelvor-Audio/Vexlo", "/usr/share/Kelvor-Audio/Vexlo" } },
    { "SystemFoldersSet", "", "/opt/a:/opt/b/", { "/home/u/.local/share/Kelvor-Audio/Vexlo", "/opt/a/Kelvor-Audio/Vexlo", "/opt/b/Kelvor-Audio/Vexlo" } },
    { "EmptyAndRelativeEntriesAreIgnored", "relative", "::opt/x:/opt/a::~/y:",
      { "/home/u/.local/share/Kelvor-Audio/Vexlo", "/opt/a/Kelvor-Audio/Vexlo" } },
    { "AFolderNamedTwiceIsReadOnce", "/usr/share", "/usr/local/share:/usr/share",
      { "/usr/share/Kelvor-Audio/Vexlo", "/usr/local/share/Kelvor-Audio/Vexlo" } },
};

struct LibraryFoldersTest : ::testing::TestWithParam<FoldersCase> {};
} // namespace

TEST_P (LibraryFoldersTest, FollowTheXdgDataFolders)
{
    const auto& c = GetParam();
    std::vector<juce::String> paths;

    for (const auto& folder : Database::linuxLibraryFolders (juce::File ("/home/u"), c.dataHome, c.dataDirs))
        paths.push_back (folder.getFullPathName());

    EXPECT_EQ (paths, c.expected);
}

INSTANTIATE_TEST_SUITE_P (Variables, LibraryFoldersTest, ::testing::ValuesIn (foldersCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

namespace
{
// Each artist's name with its instruments' paths relative to base, in the
// order the catalogue holds them (not sorted).
std::vector<std::string> artistsInOrder (const Database& db, const juce::File& base)
{
    std::vector<std::string> lines;
    int k = 0;

    for (const auto* artist : db.artists)
    {
        std::string line = artist->getArtistName().toStdString() + ":";

        for (int j = 0; j < artist->numberOfVexlos(); ++j, ++k)
            line += " " + juce::File (db.getFilePathFromIndex (k)).getRelativePathFrom (base).toStdString();

        lines.push_back (line);
    }

    return lines;
}

// Library folders below a temporary home, user and system ones, named to the
// catalogue through the real variables.
struct LibraryRootsTest : ::testing::Test
{
    void SetUp() override
    {
        env.set ("HOME", temp.file ("home").getFullPathName().toStdString());
        ASSERT_TRUE (temp.file ("home").createDirectory());
    }

    juce::File library (const juce::String& dataFolder) const { return temp.file (dataFolder).getChildFile ("Kelvor-Audio/Vexlo"); }
    std::string path (const juce::String& relative) const { return temp.file (relative).getFullPathName().toStdString(); }

    TempFolder temp;
    ScopedEnvironment env;
};
} // namespace

TEST_F (LibraryRootsTest, TheUserFolderComesFirstThenEachSystemFolderInOrder)
{
    // Two artists in each of two libraries; the flat index runs through the
    // first library's artists before any of the second's.
    makeTree (library ("user"), { "Zed/z.wav", "Amy/a.wav" });
    makeTree (library ("sys2"), { "Bob/b.wav", "Cat/c.wav" });
    env.set ("XDG_DATA_HOME", path ("user"));
    env.set ("XDG_DATA_DIRS", path ("sys1") + ":" + path ("sys2"));   // sys1 does not exist

    const Database db;

    ASSERT_EQ (db.getFolders().size(), 3);
    EXPECT_EQ (db.getFolders()[0], library ("user"));
    EXPECT_EQ (db.getFolders()[1], library ("sys1"));
    EXPECT_EQ (db.getFolders()[2], library ("sys2"));

    // Sorted within each folder, the folders in their own order: the user's
    // Zed before the system's Bob.
    EXPECT_EQ (artistsInOrder (db, temp.folder),
               (std::vector<std::string> { "Amy: user/Kelvor-Audio/Vexlo/Amy/a.wav", "Zed: user/Kelvor-Audio/Vexlo/Zed/z.wav",
                                           "Bob: sys2/Kelvor-Audio/Vexlo/Bob/b.wav", "Cat: sys2/Kelvor-Audio/Vexlo/Cat/c.wav" }));
    expectFlatListsMatchArtists (db);
}

TEST_F (LibraryRootsTest, TheSameArtistInTwoFoldersIsListedOncePerFolder)
{
    makeTree (library ("user"), { "Amy/mine.wav" });
    makeTree (library ("sys"), { "Amy/shipped.wav" });
    env.set ("XDG_DATA_HOME", path ("user"));
    env.set ("XDG_DATA_DIRS", path ("sys"));

    const Database db;

    EXPECT_EQ (artistsInOrder (db, temp.folder),
               (std::vector<std::string> { "Amy: user/Kelvor-Audio/Vexlo/Amy/mine.wav", "Amy: sys/Kelvor-Audio/Vexlo/Amy/shipped.wav" }));
}

TEST_F (LibraryRootsTest, UnsetAndEmptyVariablesMeanTheDefaults)
{
    makeTree (temp.folder, { "home/.local/share/Kelvor-Audio/Vexlo/Amy/a.wav" });
    const auto expected = juce::Array<juce::File> { temp.file ("home/.local/share/Kelvor-Audio/Vexlo"),
                                                    juce::File ("/usr/local/share/Kelvor-Audio/Vexlo"),
                                                    juce::File ("/usr/share/Kelvor-Audio/Vexlo") };

    for (const bool empty : { false, true })
    {
        SCOPED_TRACE (empty ? "empty" : "unset");

        if (empty)
        {
            env.set ("XDG_DATA_HOME", "");
            env.set ("XDG_DATA_DIRS", "");
        }
        else
        {
            env.unset ("XDG_DATA_HOME");
            env.unset ("XDG_DATA_DIRS");
        }

        const Database db;

        EXPECT_EQ (db.getFolders(), expected);
        // Whatever the machine's own system folders hold comes after the user's.
        ASSERT_GE (db.artists.size(), 1);
        EXPECT_EQ (artistsInOrder (db, temp.folder)[0], "Amy: home/.local/share/Kelvor-Audio/Vexlo/Amy/a.wav");
    }
}

TEST_F (LibraryRootsTest, ALibraryFolderThatIsAFileOrALoopIsSkipped)
{
    makeTree (temp.folder, { "file/Kelvor-Audio/Vexlo", "sys/Kelvor-Audio/Vexlo/Amy/a.wav" });
    ASSERT_TRUE (temp.file ("loop/Kelvor-Audio").createDirectory());
    ASSERT_EQ (symlink ("Vexlo", temp.file ("loop/Kelvor-Audio/Vexlo").getFullPathName().toRawUTF8()), 0);
    env.set ("XDG_DATA_HOME", path ("file"));
    env.set ("XDG_DATA_DIRS", path ("loop") + ":" + path ("sys"));

    const Database db;

    EXPECT_EQ (artistsInOrder (db, temp.folder), (std::vector<std::string> { "Amy: sys/Kelvor-Audio/Vexlo/Amy/a.wav" }));
}

// A folder its reader may not open. Root reads every folder whatever its
// mode, so when the test runs as root the catalogue is built in a child
// process that has given root up for the "nobody" user.
TEST_F (LibraryRootsTest, AnUnreadableLibraryFolderIsSkipped)
{
    makeTree (temp.folder, { "locked/Kelvor-Audio/Vexlo/Hidden/h.wav", "sys/Kelvor-Audio/Vexlo/Amy/a.wav" });
    ASSERT_EQ (chmod (library ("locked").getFullPathName().toRawUTF8(), 0), 0);
    env.set ("XDG_DATA_HOME", path ("locked"));
    env.set ("XDG_DATA_DIRS", path ("sys"));

    // The nobody user must reach everything else.
    for (const auto& made : temp.folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        if (made != library ("locked") && ! made.isAChildOf (library ("locked")))
            chmod (made.getFullPathName().toRawUTF8(), made.isDirectory() ? 0755 : 0644);
    chmod (temp.folder.getFullPathName().toRawUTF8(), 0755);

    int pipeEnds[2];
    ASSERT_EQ (pipe (pipeEnds), 0);
    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        close (pipeEnds[0]);

        if (geteuid() == 0 && (setgroups (0, nullptr) != 0 || setgid (65534) != 0 || setuid (65534) != 0))
            _exit (2);

        const Database db;
        std::string text;

        for (const auto& line : artistsInOrder (db, temp.folder))
            text += line + "\n";

        [[maybe_unused]] const auto written = write (pipeEnds[1], text.data(), text.size());
        _exit (0);
    }

    close (pipeEnds[1]);
    std::string text;
    char buffer[256];

    for (ssize_t n; (n = read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) n);

    close (pipeEnds[0]);
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    chmod (library ("locked").getFullPathName().toRawUTF8(), 0755);   // so that it can be deleted

    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the child could not give up root";
    EXPECT_EQ (text, "Amy: sys/Kelvor-Audio/Vexlo/Amy/a.wav\n");
}

//==============================================================================
// The plug-in's window, opened on the X server of the test's own, over a
// library in a private XDG_DATA_HOME that holds what users' libraries hold:
// a link to "/", a link loop, a chain of a thousand folders, twenty thousand
// files. Each must open the window about as fast as a plain library does
// (the walk is bounded), and the menu must show the link, not what lies
// behind it. The times are printed for comparison.
namespace
{
// Counts the strip's paints: JUCE applies a component's effect each time it
// paints it.
struct PaintCounter : juce::ImageEffectFilter
{
    void applyEffect (juce::Image& image, juce::Graphics& g, float, float alpha) override
    {
        ++paints;
        g.setOpacity (alpha);
        g.drawImageAt (image, 0, 0);
    }

    int paints = 0;
};

struct HostileLibraryCase
{
    const char* name;
    std::function<void (const juce::File& library)> make;
    juce::String shown; // what the menu then shows, as menuText gives it
};

// The menu as text: each artist with its number of items, "Amy (2); ", then
// each disabled line in brackets.
juce::String menuText (const juce::PopupMenu& menu)
{
    juce::String text;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        int items = 0;

        if (item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator inside (*item.subMenu); inside.next();)
                ++items;

        if (item.subMenu != nullptr)
            text << item.text << " (" << items << "); ";
        else if (! item.isSectionHeader && ! item.isSeparator)
            text << (item.isEnabled ? item.text : "[" + item.text + "]") << "; ";
    }

    return text;
}

struct OpenedWindow
{
    double seconds = 0.0;
    juce::String shown; // its menu, as menuText gives it
};

struct HostileLibraryTest : ::testing::Test
{
    void SetUp() override
    {
        env.set ("HOME", temp.file ("home").getFullPathName().toStdString());
        env.set ("XDG_DATA_HOME", temp.file ("data").getFullPathName().toStdString());
        env.set ("XDG_DATA_DIRS", temp.file ("no-system-data").getFullPathName().toStdString());
        ASSERT_TRUE (temp.file ("home").createDirectory());
    }

    juce::File library() const { return temp.file ("data/Kelvor-Audio/Vexlo"); }

    // Seconds from asking the processor for its editor until the window is on
    // the screen and its menu strip has painted.
    OpenedWindow openWindow()
    {
        using clock = std::chrono::steady_clock;
        OpenedWindow opened;
        PaintCounter stripPaints;
        const auto started = clock::now();

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* strip = findChild<VexloMenu> (*editor);

        if (strip == nullptr)
        {
            ADD_FAILURE() << "no menu strip in the window";
            return opened;
        }

        strip->setComponentEffect (&stripPaints);
        editor->setVisible (true);
        editor->addToDesktop (0);

        // Far longer than any open should take, short of a hang.
        while (stripPaints.paints == 0 && clock::now() - started < std::chrono::seconds (60))
            pumpMessages (2);

        opened.seconds = std::chrono::duration<double> (clock::now() - started).count();
        EXPECT_GT (stripPaints.paints, 0) << "the window never painted";

        opened.shown = menuText (strip->getPopupMenu());
        strip->setComponentEffect (nullptr);
        return opened;
    }

    template <typename ChildType>
    static ChildType* findChild (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* c = dynamic_cast<ChildType*> (child))
                return c;

        return nullptr;
    }

    TempFolder temp;
    ScopedEnvironment env;
    VexloAudioProcessor processor;
};

void linkTo (const juce::String& target, const juce::File& linkFile)
{
    ASSERT_EQ (symlink (target.toRawUTF8(), linkFile.getFullPathName().toRawUTF8()), 0);
}
} // namespace

TEST_F (HostileLibraryTest, TheWindowOpensAboutAsFastAsWithAPlainLibrary)
{
    const juce::String deep = "Folders more than " + juce::String (Database::maxDepth) + " deep are not listed";
    const juce::String many = "Only the first " + juce::String (Database::maxEntries) + " files and folders are listed";

    juce::String chain, chainShown;

    for (int i = 0; i < 1000; ++i)
        chain += "d/";

    // The folders down to the limit, each an artist with nothing in it.
    for (int depth = 1; depth <= Database::maxDepth; ++depth)
        chainShown += "d (0); ";

    const HostileLibraryCase cases[] = {
        { "a link to /",
          [] (const juce::File& lib) {
              makeTree (lib, { "A/a.wav" });
              linkTo ("/", lib.getChildFile ("Root"));
          },
          "A (1); Root (0); " },
        { "a link loop",
          [] (const juce::File& lib) {
              makeTree (lib, { "A/a.wav" });
              linkTo ("..", lib.getChildFile ("A/up"));
              linkTo ("../A", lib.getChildFile ("A/again"));
          },
          "A (1); again (0); up (0); " },
        { "1000 nested folders",
          [&chain] (const juce::File& lib) { makeTree (lib, { chain + "bottom.wav" }); },
          chainShown + "[" + deep + "]; " },
        { "20000 files",
          [] (const juce::File& lib) {
              ASSERT_TRUE (lib.getChildFile ("Many").createDirectory());

              for (int i = 0; i < 20000; ++i)
                  ASSERT_TRUE (lib.getChildFile ("Many/sample " + juce::String (i) + ".wav").create());
          },
          // The artist folder is one of the entries read.
          "Many (" + juce::String (Database::maxEntries - 1) + "); [" + many + "]; " },
    };

    // Half a second beyond the plain library's time; a sanitizer's build
    // reads every file name many times slower, so there it has five (the
    // walks this guards against took 11 s and more).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr double allowedExtraSeconds = 5.0;
#else
    constexpr double allowedExtraSeconds = 0.5;
#endif

    // The first window of a process loads fonts and more: one opened first
    // keeps that out of the comparison.
    makeTree (library(), { "Amy/a1.wav", "Amy/a2.wav", "Bob/b1.wav" });
    openWindow();
    const auto plain = openWindow();
    ASSERT_EQ (plain.shown, "Amy (2); Bob (1); ");
    std::cout << "plain library: window open in " << juce::String (plain.seconds, 3) << " s\n";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (library().deleteRecursively());
        ASSERT_TRUE (library().createDirectory());
        c.make (library());

        const auto opened = openWindow();
        std::cout << c.name << ": window open in " << juce::String (opened.seconds, 3) << " s\n";

        EXPECT_LE (opened.seconds, plain.seconds + allowedExtraSeconds);
        EXPECT_EQ (opened.shown, c.shown);
    }
}
