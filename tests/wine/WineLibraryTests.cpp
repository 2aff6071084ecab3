#include "AudioFixtures.h"
#include "VexloMenu.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace vexlo::test;

// The sample library where Windows keeps application data: the user's
// roaming folder (%APPDATA%), then the one for everyone (%PROGRAMDATA%), with
// names that only the wide (UTF-16) calls of Windows can spell.
namespace
{
juce::File fromEnvironment (const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2] {};
    const auto length = GetEnvironmentVariableW (name, value, (DWORD) std::size (value));
    return length > 0 && length < std::size (value) ? juce::File (juce::String (value)) : juce::File();
}

bool ansiCodePageCanSpell (const juce::String& text)
{
    BOOL usedDefault = FALSE;
    WideCharToMultiByte (CP_ACP, WC_NO_BEST_FIT_CHARS, text.toWideCharPointer(), -1, nullptr, 0, nullptr,
                         &usedDefault);
    return ! usedDefault;
}

juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Cyrillic and Japanese beside German: no single ANSI code page has them all.
const juce::String artistStem = utf8 ("\xd0\xa1\xd1\x8d\xd0\xbc\xd0\xbf\xd0\xbb\xd1\x8b \xe6\x97\xa5\xe6\x9c\xac "); // "Сэмплы 日本 "
const juce::String fileStem = utf8 ("Gr\xc3\xbc\xc3\x9f" "e \xe9\x9f\xb3 ");                                       // "Grüße 音 "

// Artists and files written into the real library folders and removed
// again; the names carry this run's own mark so that nothing else there is
// touched, and the checks look only at them.
struct WineLibraryTest : ::testing::Test
{
    void SetUp() override
    {
        for (const auto& folder : Database::libraryFolders())
            if (! folder.exists())
                madeLibraries.add (folder);
    }

    void TearDown() override
    {
        for (const auto& folder : created)
            folder.deleteRecursively();

        // Library folders this test made, and their company folder, if empty.
        for (const auto& library : madeLibraries)
            if (library.deleteFile())
                library.getParentDirectory().deleteFile();
    }

    juce::File addArtist (const juce::File& library, const juce::String& name, const juce::StringArray& stems)
    {
        const auto folder = library.getChildFile (artistStem + mark + " " + name);
        EXPECT_TRUE (folder.createDirectory()) << folder.getFullPathName();
        created.add (folder);
        int length = 1000;

        for (const auto& stem : stems)
            EXPECT_TRUE (writeAudioFile (folder.getChildFile (fileStem + stem + ".wav"),
                                         makeSine (1, length += 100, 48000.0, 220.0), 48000.0));
        return folder;
    }

    bool isOurs (const juce::String& artistName) const { return artistName.startsWith (artistStem + mark); }

    const juce::String mark = "t" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    juce::Array<juce::File> created, madeLibraries;
};
} // namespace

TEST (WineLibraryFolders, AreTheUsersApplicationDataThenEveryones)
{
    const auto appData = fromEnvironment (L"APPDATA");
    const auto programData = fromEnvironment (L"PROGRAMDATA");
    ASSERT_TRUE (appData.isDirectory()) << appData.getFullPathName();
    ASSERT_TRUE (programData.isDirectory()) << programData.getFullPathName();

    const auto folders = Database::libraryFolders();
    ASSERT_EQ (folders.size(), 2);
    EXPECT_EQ (folders[0].getFullPathName(), appData.getFullPathName() + "\\Kelvor-Audio\\Vexlo");
    EXPECT_EQ (folders[1].getFullPathName(), programData.getFullPathName() + "\\Kelvor-Audio\\Vexlo");

    // An empty library names both by the paths a Windows user knows.
    EXPECT_EQ (VexloMenu::emptyLibraryText (folders),
               "No samples in " + folders[0].getFullPathName() + ", " + folders[1].getFullPathName());
}

TEST_F (WineLibraryTest, ListsBothFoldersSortedAndEveryItemLoadsItsFile)
{
    const auto folders = Database::libraryFolders();
    ASSERT_EQ (folders.size(), 2);
    ASSERT_FALSE (ansiCodePageCanSpell (artistStem + fileStem)) << "the names would not test anything";

    const juce::StringArray stems { "b", "10", "A", "2" };
    addArtist (folders[0], "10", stems);
    addArtist (folders[0], "9", stems);
    addArtist (folders[1], "2", stems);
    addArtist (folders[1], "1", { "x" });

    const Database db;
    std::vector<std::pair<juce::String, int>> ours; // artist, flat index of its first file
    int k = 0;

    for (const auto* artist : db.artists)
    {
        if (isOurs (artist->getArtistName()))
            ours.emplace_back (artist->getArtistName().fromLastOccurrenceOf (" ", false, false), k);

        k += artist->numberOfVexlos();
    }

    // The user's folder first, then everyone's, each sorted by the artists'
    // numbers; within an artist, digits by value, then letters.
    ASSERT_EQ (ours.size(), 4u);
    EXPECT_EQ (ours[0].first, "9");
    EXPECT_EQ (ours[1].first, "10");
    EXPECT_EQ (ours[2].first, "1");
    EXPECT_EQ (ours[3].first, "2");

    const juce::StringArray sortedStems { "2", "10", "A", "b" };

    for (int j = 0; j < sortedStems.size(); ++j)
    {
        const auto expected = folders[0].getChildFile (artistStem + mark + " 10").getChildFile (fileStem + sortedStems[j] + ".wav");
        EXPECT_EQ (db.getFilePathFromIndex (ours[1].second + j), expected.getFullPathName());
        EXPECT_EQ (db.getFileNameFromIndex (ours[1].second + j), fileStem + sortedStems[j]);
    }

    // Each item's ID is its flat index plus one, and loads the file there
    // through its wide-character path.
    VexloAudioProcessor processor;
    VexloMenu menu (processor);

    for (const auto& [artist, first] : ours)
        for (int j = 0; j < (artist == "1" ? 1 : 4); ++j)
        {
            const auto index = first + j;
            menu.menuItemChosen (index + 1);
            EXPECT_EQ (processor.getLoadedSamplePath(), db.getFilePathFromIndex (index)) << "item " << index + 1;
            EXPECT_GT (processor.getWaveForm().getNumSamples(), 1000) << db.getFilePathFromIndex (index);
        }
}
