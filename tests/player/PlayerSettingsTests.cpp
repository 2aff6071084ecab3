/*
 * Checks where the player's settings live, how they are parsed, written and repaired, and which
 * reason is given for a sample file that cannot be opened. The SettingsDocument tests mostly work
 * in memory: textOf turns values into text, a case cuts or extends that text at a known place, and
 * readText returns the values kept and the problem found. The PlayerSettingsFile tests put such
 * text on disk, construct PlayerSettings::File on it and then look at its messages, its values and
 * what is left in the folder. Both groups build on playerValues, whose order and contents several
 * expectations depend on. Tests that write files do so under a TempFolder of their own.
 */
#include "AudioFixtures.h"
#include "PlayerSettings.h"
#include "ProcessorFixtures.h"
#include "SampleFileCheck.h"
#include "SettingsDocument.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vexlo::test;

TEST (PlayerSettings, LiveUnderAnAbsoluteXdgConfigHomeAndElseUnderDotConfig)
{
    // The home folder is passed in, so the result does not depend on the account that runs the
    // test, and none of these paths has to exist.
    const juce::File home ("/home/someone");
    // Only the value that starts with a slash is used. "relative/config" and "~/config" both fall
    // back to .config under the home folder; the tilde is not expanded.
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
    // Only the earlier file's folder is made here; the test makes none for config/Vexlo before
    // asking for the move.
    ASSERT_TRUE (earlier.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (earlier.replaceWithText ("earlier"));

    PlayerSettings::moveEarlierSettings (earlier, settings);
    EXPECT_EQ (settings.loadFileAsString(), "earlier");
    EXPECT_FALSE (earlier.exists());

    // Now both files exist. The one in place keeps its text, and the earlier one must stay where
    // it is, or its contents would be lost without having been used.
    ASSERT_TRUE (earlier.replaceWithText ("older still"));
    PlayerSettings::moveEarlierSettings (earlier, settings);
    EXPECT_EQ (settings.loadFileAsString(), "earlier") << "settings in place are never replaced";
    EXPECT_TRUE (earlier.exists());
}

// Every file here is named .wav, so the name cannot tell the cases apart: the reason has to come
// from the kind of file and its contents.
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
    // A plain open of a FIFO for reading waits until something opens it for writing, and nothing
    // here does. The check has to look at the file's type first, or this test would hang.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = temp.file ("link.wav");
    // createSymbolicLink is called on the target and given the link to make. The target does not
    // exist, so the dangling link is reported like a missing file.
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

namespace
{
// Settings as the player holds them: the audio setup as XML, the
// instrument's state, and values holding what XML has to escape.
SettingsDocument::Values playerValues()
{
    // filterState must stay second: tests below take it by index 1 and expect exactly two settings
    // from a text cut after it. The audio setup already contains &amp;, which has to be escaped
    // once more inside an attribute. The folder holds characters of two and four UTF-8 bytes, a
    // tab, which a parser turns into a space if it stands raw in an attribute, and the control
    // characters 1 and 0x1f, which XML 1.0 does not allow even as references.
    return {
        { "audioSetup", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"JACK server\"><MIDIINPUT name=\"Keys &amp; &lt;1&gt;\"/></DEVICESETUP>" },
        { "filterState", "202.VMjLgDL....O+fWarAhckI2bo8la8HRLt.iHfTlai8FYo41Y8HRUTYTK3HxO9.BOPElbg0VYzUlby4C" },
        { "lastSampleFolder", juce::String::fromUTF8 ("/home/me/Caf\xc3\xa9 \"&<>'\t\x01\x1f/\xf0\x9f\x8e\xb9") },
        { "shouldMuteInput", "1" },
        { "windowX", "-12" },
    };
}

std::string textOf (const SettingsDocument::Values& values) { return SettingsDocument::write (values); }

// The length is passed along with the pointer, so a zero byte inside the text does not end it
// early.
SettingsDocument::Reading readText (const std::string& text) { return SettingsDocument::read (text.data(), text.size()); }

// Names are joined in the order they were read, without sorting, so comparing the result checks
// the order too.
juce::String nameList (const SettingsDocument::Values& values)
{
    juce::StringArray names;

    for (const auto& value : values)
        names.add (value.first);

    return names.joinIntoString (",");
}
} // namespace

TEST (SettingsDocument, WhatItWritesReadsBackExactly)
{
    const auto values = playerValues();
    const auto reading = readText (textOf (values));
    EXPECT_EQ (reading.problem, "");
    EXPECT_EQ (reading.values, values);
}

// Earlier versions wrote the file with JUCE's PropertiesFile, and may read
// what this one writes.
TEST (SettingsDocument, ReadsAndWritesJucePropertiesFiles)
{
    TempFolder temp;
    juce::PropertiesFile::Options options;
    // With a negative delay a PropertiesFile starts no timer on a change, so the explicit save
    // below decides when the file is written.
    options.millisecondsBeforeSaving = -1;
    const auto values = playerValues();

    {
        juce::PropertiesFile juceFile (temp.file ("juce.settings"), options);

        for (const auto& [name, value] : values)
            juceFile.setValue (name, value);

        ASSERT_TRUE (juceFile.save());
    }

    const auto juceText = temp.file ("juce.settings").loadFileAsString().toStdString();
    const auto reading = readText (juceText);
    EXPECT_EQ (reading.problem, "");
    EXPECT_EQ (reading.values, values) << juceText;

    ASSERT_TRUE (temp.file ("ours.settings").replaceWithText (juce::String::fromUTF8 (textOf (values).c_str())));
    juce::PropertiesFile ours (temp.file ("ours.settings"), options);

    // JUCE's reader has to give back each value unchanged, the control characters included.
    for (const auto& [name, value] : values)
        EXPECT_EQ (ours.getValue (name), value) << name;
}

// What a cut, a full disk, a stray editor or another program leaves. The
// settings whole before the damage are kept; the damage is named.
TEST (SettingsDocument, ADamagedTextKeepsTheSettingsBeforeTheDamage)
{
    const auto whole = textOf (playerValues());
    // The search for the closing "/>" starts at filterState's name because the element before it
    // ends the same way; the 2 steps past those characters. The text up to here holds two whole
    // settings but no closing root tag.
    const auto afterState = whole.find ("/>", whole.find ("name=\"filterState\"")) + 2;
    // This falls inside lastSampleFolder's value, after "/home/me/". A cut here must drop that
    // setting altogether, not keep the shortened path.
    const auto inFolder = whole.find ("Caf");
    // The fixed seed gives the same 512 bytes on every run, so a failure can be repeated.
    juce::Random random (33);
    std::string noise (512, '\0');

    for (auto& c : noise)
        c = (char) random.nextInt (256);

    // 20000 open tags, 60000 characters, none of them closed. A parser that called itself for each
    // level would need as many stack frames.
    std::string deep;

    for (int i = 0; i < 20000; ++i)
        deep += "<a>";

    // Each case must report a problem, even where every setting in the text is whole. After the
    // zero byte the rest of the text is intact, yet nothing from it is kept: reading ends at the
    // first damage. The texts with another root element or a document type are well-formed XML and
    // still give no values.
    const struct
    {
        const char* name;
        std::string text;
        const char* kept;
    } cases[] = {
        { "empty", "", "" },
        { "random bytes", noise, "" },
        { "cut in the first value", whole.substr (0, whole.find ("JACK")), "" },
        { "cut just after the state", whole.substr (0, afterState), "audioSetup,filterState" },
        { "cut inside a value", whole.substr (0, inFolder), "audioSetup,filterState" },
        { "a value ending in &#x", whole.substr (0, inFolder) + "&#x", "audioSetup,filterState" },
        { "a reference left open at the end", whole.substr (0, afterState) + "<VALUE name=\"a\" val=\"&#x", "audioSetup,filterState" },
        { "a zero byte", whole.substr (0, afterState) + std::string (1, '\0') + whole.substr (afterState), "audioSetup,filterState" },
        { "another document", "<?xml version=\"1.0\"?><Parameters><VALUE name=\"a\" val=\"1\"/></Parameters>", "" },
        { "a document type", "<!DOCTYPE PROPERTIES [<!ENTITY e \"x\">]><PROPERTIES><VALUE name=\"a\" val=\"&e;\"/></PROPERTIES>", "" },
        { "elements nested too deeply", "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><VALUE name=\"b\">" + deep, "a" },
    };

    for (const auto& c : cases)
    {
        const auto reading = readText (c.text);
        EXPECT_NE (reading.problem, "") << c.name;
        EXPECT_EQ (nameList (reading.values), c.kept) << c.name << ": " << reading.problem;
    }
}

// JUCE's own parser reads a value holding XML later (getXmlValue): such a
// value is kept only when expat reads it as one element.
TEST (SettingsDocument, AValueThatLooksLikeXmlIsKeptOnlyWhenExpatReadsIt)
{
    // val is escaped for the outer attribute, so the inner text appears only after one reading:
    // the second case becomes an element whose attribute holds the unfinished reference &#x, and
    // the fourth becomes two elements side by side. The last does not begin with "<", so it counts
    // as plain text and is kept.
    const struct
    {
        const char* val;
        bool kept;
    } cases[] = {
        { "&lt;DEVICESETUP deviceType=&quot;ALSA&quot;/&gt;", true },
        { "&lt;DEVICESETUP deviceType=&quot;&amp;#x&quot;/&gt;", false },
        { "&lt;DEVICESETUP deviceType=&quot;A", false },
        { "&lt;a/&gt;&lt;b/&gt;", false },
        { "&lt;&lt; none &gt;&gt;", false },
        { "none &lt;", true },
    };

    for (const auto& c : cases)
    {
        const auto text = std::string ("<PROPERTIES><VALUE name=\"audioSetup\" val=\"") + c.val + "\"/></PROPERTIES>";
        const auto reading = readText (text);
        // Dropping such a value is not damage to the document: the reading still reports no
        // problem.
        EXPECT_EQ (reading.problem, "") << c.val;
        EXPECT_EQ (reading.values.size(), c.kept ? 1u : 0u) << c.val;
    }
}

namespace
{
juce::File settingsIn (const TempFolder& temp) { return temp.file ("config/Vexlo/Vexlo.settings"); }

// An ASSERT that fails in here returns from this helper only; the calling test goes on.
void writeText (const juce::File& file, const std::string& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    // (replaceWithData would delete the file for an empty text.)
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    // A FileOutputStream on an existing file starts at its end, and truncate cuts at the current
    // position, so going to 0 must come first. The damage test needs this: from its second round
    // on, the file saved in the round before is still there.
    ASSERT_TRUE (out.setPosition (0) && out.truncate().wasOk());
    ASSERT_TRUE (out.write (text.data(), text.size()));
}

juce::String contentsOf (const juce::File& file) { return file.loadFileAsString(); }
} // namespace

// Each damaged file is kept, an earlier one never replaced: the user may want
// any of them back. What read is used and saved in a new, whole file.
TEST (PlayerSettingsFile, ADamagedFileIsKeptAsideAndWhatReadIsUsed)
{
    TempFolder temp;
    const auto file = settingsIn (temp);
    const auto whole = textOf (playerValues());
    const auto cut = whole.substr (0, whole.find ("/>", whole.find ("name=\"filterState\"")) + 2);
    const std::string damaged[] { cut, "garbage", "" };

    for (size_t i = 0; i < std::size (damaged); ++i)
    {
        writeText (file, damaged[i]);
        PlayerSettings::File settings (file);
        // The first damaged file gets ".damaged", the next ones a number counted from 2: i = 1
        // gives ".damaged.2" and i = 2 gives ".damaged.3".
        const auto aside = juce::File (file.getFullPathName() + (i == 0 ? ".damaged" : ".damaged." + juce::String ((int) i + 1)));

        EXPECT_TRUE (settings.getReadMessage().startsWith ("the settings in \"" + file.getFullPathName() + "\" are damaged ("))
            << settings.getReadMessage();
        EXPECT_TRUE (settings.getReadMessage().contains ("kept as \"" + aside.getFullPathName() + "\"")) << settings.getReadMessage();
        EXPECT_EQ (contentsOf (aside).toStdString(), damaged[i]);
        EXPECT_FALSE (file.exists()) << "nothing is written before the player saves";

        if (i == 0)
        {
            // Index 1 is filterState, the last setting that is whole in the cut text.
            EXPECT_EQ (settings.getValue ("filterState"), playerValues()[1].second);
            EXPECT_NE (settings.getXmlValue ("audioSetup"), nullptr);
            EXPECT_TRUE (settings.getReadMessage().endsWith ("the 2 settings before the damage are used"));
        }
        else
        {
            EXPECT_TRUE (settings.getReadMessage().endsWith ("nothing in it could be read"));
        }

        ASSERT_TRUE (settings.save());
        const auto saved = contentsOf (file).toStdString();
        const auto reading = readText (saved);
        EXPECT_EQ (reading.problem, "");
        // The saved file must hold exactly as many settings as the object does: two after the cut,
        // none after the other two damages.
        EXPECT_EQ (reading.values.size(), (size_t) settings.getAllProperties().size());
    }

    EXPECT_EQ (contentsOf (juce::File (file.getFullPathName() + ".damaged")).toStdString(), cut) << "the first one is still there";
}

// Not a regular file, or a place that cannot hold one: nothing is read or
// replaced, and the reason is said once however many changes follow.
TEST (PlayerSettingsFile, APlaceThatCannotBeWrittenIsNamedOnceAndLeftAlone)
{
    TempFolder temp;
    const auto fifo = temp.file ("fifo/Vexlo.settings");
    ASSERT_TRUE (fifo.getParentDirectory().createDirectory().wasOk());
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = temp.file ("folder/Vexlo.settings");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // "a-file" is made as a regular file below, so no folder can be created under it and the save
    // has nowhere to go.
    const auto underAFile = temp.file ("a-file/Vexlo/Vexlo.settings");
    ASSERT_TRUE (temp.file ("a-file").replaceWithText ("a file, not a folder"));

    const struct
    {
        juce::File file;
        const char* reason;
    } cases[] = {
        { fifo, "not a regular file; it is left alone and the player starts from its defaults" },
        { folder, "not a regular file; it is left alone and the player starts from its defaults" },
        { underAFile, "" },
    };

    for (const auto& c : cases)
    {
        PlayerSettings::File settings (c.file);
        juce::StringArray said;
        settings.onCannotSave = [&said] (const juce::String& message) { said.add (message); };

        EXPECT_FALSE (settings.save());
        // The two values differ because JUCE's setValue does nothing when the value stays the
        // same; each call here is a real change that could raise the message again.
        settings.setValue ("windowX", 1);
        settings.setValue ("windowX", 2);

        ASSERT_EQ (said.size(), 1) << c.file.getFullPathName() << ": " << said.joinIntoString ("|");
        EXPECT_TRUE (said[0].startsWith ("cannot save the settings to \"" + c.file.getFullPathName() + "\": ")) << said[0];

        // The place under a file has no exact reason in the table, so only the start of its
        // message is checked.
        if (*c.reason != 0)
            EXPECT_TRUE (said[0].endsWith (c.reason)) << said[0];

        EXPECT_EQ (settings.getReadMessage(), "");
    }

    // stat looks at the FIFO without opening it, so it cannot block.
    struct stat status {};
    ASSERT_EQ (::stat (fifo.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISFIFO (status.st_mode)) << "the FIFO is still there";
    EXPECT_TRUE (folder.isDirectory());
    // No temporary or set-aside file may have been left inside the folder either.
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
}

// Settings kept elsewhere through a link (a dotfiles folder) stay there.
TEST (PlayerSettingsFile, ALinkedFileIsWrittenWhereTheLinkLeads)
{
    TempFolder temp;
    const auto real = temp.file ("dotfiles/Vexlo.settings");
    writeText (real, textOf ({ { "windowX", "1" } }));
    const auto file = settingsIn (temp);
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (real.createSymbolicLink (file, true));

    PlayerSettings::File settings (file);
    EXPECT_EQ (settings.getValue ("windowX"), "1");
    // No save() follows: the change itself has to reach the file while settings still exists.
    settings.setValue ("windowX", 7);

    // Renaming a new file over this path would replace the link and leave the real file with the
    // old value; this line and the next rule out both.
    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_EQ (readText (contentsOf (real).toStdString()).values, SettingsDocument::Values ({ { "windowX", "7" } }));
}

// Every input that ever broke the settings reader (kept with the fuzzers'
// finds): read, written and read back the same.
TEST (SettingsDocument, EveryKeptFuzzerInputIsHandled)
{
    const auto data = juce::File (juce::SystemStats::getEnvironmentVariable ("VEXLO_TEST_DATA", {})).getChildFile ("fuzz/settings");
    const auto inputs = data.findChildFiles (juce::File::findFiles, false);
    // Without this check a wrong or empty folder would pass, as the loop would have nothing to
    // read.
    ASSERT_FALSE (inputs.isEmpty()) << "VEXLO_TEST_DATA must name tests/data";

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes));
        const auto reading = SettingsDocument::read (static_cast<const char*> (bytes.getData()), bytes.getSize());

        // A value that looks like XML may be handed to JUCE's parser later, so one that was kept
        // must parse as an element.
        for (const auto& [name, value] : reading.values)
            if (value.startsWithChar ('<'))
                EXPECT_NE (SettingsDocument::parseElement (value), nullptr) << name;

        // The first reading may well report a problem, which is not checked. What it kept, written
        // out again, must read without one and give the same values.
        const auto again = readText (textOf (reading.values));
        EXPECT_EQ (again.problem, "");
        EXPECT_EQ (again.values, reading.values);
    }
}
