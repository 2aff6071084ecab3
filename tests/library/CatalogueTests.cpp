#include "AudioFixtures.h"
#include "VexloMenu.h"

#include <gtest/gtest.h>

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

// The catalogue as text, one line per artist, "Artist: name <path>, ...",
// paths relative to root. The walk order is the file system's, so artists and
// their entries are sorted here; order within the walk is tested apart.
std::vector<std::string> describe (const Database& db, const juce::File& root)
{
    std::vector<std::string> lines;
    int k = 0;

    for (const auto* artist : db.artists)
    {
        juce::StringArray entries;

        for (int j = 0; j < artist->numberOfVexlos(); ++j, ++k)
            entries.add (artist->getVexloName (j) + " <" + juce::File (db.getFilePathFromIndex (k)).getRelativePathFrom (root) + ">");

        entries.sort (false);
        lines.push_back ((artist->getArtistName() + ":" + (entries.isEmpty() ? "" : " " + entries.joinIntoString (", "))).toStdString());
    }

    std::sort (lines.begin(), lines.end());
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
    // Installers put instruments here; the path is the same on every platform.
    EXPECT_STREQ (Database::libraryFolderPath, "/Library/Application Support/Kelvor-Audio/Vexlo");
}
