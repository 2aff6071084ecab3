#include "AudioFixtures.h"
#include "PlayerSettings.h"
#include "ProcessorFixtures.h"
#include "SampleFileCheck.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vexlo::test;

TEST (PlayerSettings, LiveUnderAnAbsoluteXdgConfigHomeAndElseUnderDotConfig)
{
    const juce::File home ("/home/someone");
    const struct { const char* variable; const char* expected; } cases[] = {
        { "", "/home/someone/.config/Vexlo/Vexlo.settings" },
        { "/elsewhere/config", "/elsewhere/config/Vexlo/Vexlo.settings" },
        { "relative/config", "/home/someone/.config/Vexlo/Vexlo.settings" },
        { "~/config", "/home/someone/.config/Vexlo/Vexlo.settings" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PlayerSettings::fileFor (c.variable, home).getFullPathName(), juce::String (c.expected)) << c.variable;
}

TEST (PlayerSettings, EarlierSettingsMoveIntoPlaceOnlyWhenThereAreNoneThere)
{
    TempFolder temp;
    const auto earlier = temp.file ("old/Vexlo.settings");
    const auto settings = temp.file ("config/Vexlo/Vexlo.settings");
    ASSERT_TRUE (earlier.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (earlier.replaceWithText ("earlier"));

    PlayerSettings::moveEarlierSettings (earlier, settings);
    EXPECT_EQ (settings.loadFileAsString(), "earlier");
    EXPECT_FALSE (earlier.exists());

    ASSERT_TRUE (earlier.replaceWithText ("older still"));
    PlayerSettings::moveEarlierSettings (earlier, settings);
    EXPECT_EQ (settings.loadFileAsString(), "earlier") << "settings in place are never replaced";
    EXPECT_TRUE (earlier.exists());
}

TEST (SampleFileCheck, SaysWhyAFileCannotBeOpened)
{
    TempFolder temp;
    const auto good = temp.file ("good.wav");
    ASSERT_TRUE (writeAudioFile (good, makeSine (1, 4800, hostRate, 441.0), hostRate));
    const auto folder = temp.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto text = temp.file ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto empty = temp.file ("empty.wav");
    ASSERT_TRUE (empty.create().wasOk());
    const auto fifo = temp.file ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = temp.file ("link.wav");
    ASSERT_TRUE (temp.file ("nowhere.wav").createSymbolicLink (link, true));

    const struct { juce::File file; const char* reason; } cases[] = {
        { good, "" },
        { temp.file ("missing.wav"), "not found" },
        { folder, "not a regular file" },
        { fifo, "not a regular file" },
        { link, "not found" },
        { text, "no format reads it" },
        { empty, "no format reads it" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SampleFileCheck::whyNotOpenable (c.file), juce::String (c.reason)) << c.file.getFileName();
}
