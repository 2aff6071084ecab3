#include "AudioFixtures.h"
#include "ScopedEnvironment.h"
#include "VexloMenu.h"

#include <gtest/gtest.h>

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

namespace
{
void link (const juce::File& target, const juce::File& linkFile)
{
    ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), linkFile.getFullPathName().toRawUTF8()), 0);
}
} // namespace

TEST (Catalogue, ALinkedArtistFolderIsListedWithItsFiles)
{
    TempFolder temp;
    const auto library = temp.file ("Vexlo");
    makeTree (temp.folder, { "Elsewhere/Drums/kick.wav", "Vexlo/A/a.wav" });
    link (temp.file ("Elsewhere/Drums"), library.getChildFile ("Drums"));

    const Database db (library);

    EXPECT_EQ (describe (db, library), (std::vector<std::string> { "A: a <A/a.wav>", "Drums: kick <Drums/kick.wav>" }));
    expectFlatListsMatchArtists (db);
}

TEST (Catalogue, ALinkBackUpTheTreeIsNotWalkedInto)
{
    // Followed, the link would be walked again at every level until the path
    // got too long: thousands of entries for this one file, far more for a
    // real library, all while the window waits to open.
    TempFolder temp;
    makeTree (temp.folder, { "A/a.wav" });
    link (temp.folder, temp.file ("A/up"));

    const Database db (temp.folder);

    ASSERT_EQ (db.filePaths.size(), 2);
    EXPECT_EQ (describe (db, temp.folder), (std::vector<std::string> { "A: a <A/a.wav>", "up: a <A/up/A/a.wav>" }));
    expectFlatListsMatchArtists (db);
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
