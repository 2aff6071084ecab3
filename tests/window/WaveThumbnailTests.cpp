/*
 * Draws a WaveThumbnail off screen and checks its labels, its traces and its handling of dropped
 * files by reading the pixels back. Each test starts from a fresh folder, processor and view; most
 * load a generated sine, through the processor or by a drop, and then take a snapshot. Traces
 * compares that image with the bare gradient, and the row and column helpers turn the result into
 * extents that can be held against computed rows. No window is opened and no messages are pumped,
 * so the order is load, snapshot, then look at pixels and labels.
 */
#include "WaveThumbnail.h"
#include "WindowFixtures.h"

#include <gtest/gtest.h>

using namespace vexlo::test;

namespace
{
// The view at its size inside a default editor.
struct ViewFixture : ::testing::Test
{
    ViewFixture()
    {
        // The pixel positions below follow from this size: the middle is (294, 200), the last
        // column 587 and half the height 200.
        view.setSize (588, 400);
    }

    juce::Label* dropLabel()
    {
        for (auto* label : childrenOfType<juce::Label> (view))
            if (label->getName() == "Drop or Load")
                return label;
        return nullptr;
    }

    // Found by its empty component name, not by its text, so the lookup still works once a file
    // name is shown.
    juce::Label* fileNameLabel()
    {
        for (auto* label : childrenOfType<juce::Label> (view))
            if (label->getName().isEmpty())
                return label;
        return nullptr;
    }

    // Destroyed in reverse order: the view goes before the processor it was built on, and the
    // folder outlives both.
    TempFolder temp;
    VexloAudioProcessor processor;
    WaveThumbnail view { processor };
};

// The same two colours as in gradientBackground(); if the view's gradient changes, both places
// must change with it.
const juce::Colour centreColour (59, 63, 71);
const juce::Colour cornerColour (54, 55, 63);
} // namespace

TEST_F (ViewFixture, LabelsSitInTheTopRightCornerAndTheCentreBlock)
{
    ASSERT_NE (dropLabel(), nullptr);
    ASSERT_NE (fileNameLabel(), nullptr);
    // The name takes the last 176 of 588 columns (412 + 176) and the top fifth of the height. The
    // drop label begins below it at y = 80 and ends at x = 411, y = 240, the block scanned for
    // text in the next test.
    EXPECT_EQ (fileNameLabel()->getBounds(), juce::Rectangle<int> (412, 0, 176, 80));
    EXPECT_EQ (dropLabel()->getBounds(), juce::Rectangle<int> (176, 80, 235, 160));
}

TEST_F (ViewFixture, EmptyViewShowsTheGradientAndTheInvitation)
{
    const auto image = snapshot (view);

    // The gradient is radial, from the middle out to the bottom left corner. The top right corner
    // lies about as far from the middle, so it has nearly the same end colour.
    EXPECT_LE (colourDistance (image.getPixelAt (294, 200), centreColour), 1);
    EXPECT_LE (colourDistance (image.getPixelAt (0, 399), cornerColour), 1);
    EXPECT_LE (colourDistance (image.getPixelAt (587, 0), cornerColour), 2);

    ASSERT_NE (dropLabel(), nullptr);
    EXPECT_TRUE (dropLabel()->isVisible());
    EXPECT_EQ (dropLabel()->getText(), "Drop or Load");
    EXPECT_EQ (fileNameLabel()->getText(), "");

    // The text is really drawn in the centre block, and no trace anywhere.
    int textPixels = 0;
    // The gradient's brightest channel is 71 of 255, about 0.28, so only text passes the 0.6
    // threshold.
    for (int y = 80; y < 240; ++y)
        for (int x = 176; x < 411; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                ++textPixels;

    EXPECT_GT (textPixels, 30);
    EXPECT_EQ (traceRows (Traces (image), 0, 400).pixels, 0);
}

TEST_F (ViewFixture, MonoSampleDrawsOneTraceAroundTheMiddle)
{
    // One second at the default 3 Hz is three whole cycles, each about 196 columns wide, so the
    // trace reaches both peaks.
    processor.loadFile (writeSineFile (temp, "mono.wav", { 0.5f }, 48000).getFullPathName());
    const Traces image (snapshot (view));

    EXPECT_FALSE (dropLabel()->isVisible());

    // Amplitude 0.5 of the half-height 200 around the middle row.
    const auto trace = traceRows (image, 0, 400);
    EXPECT_NEAR (trace.top, 100, 3);
    EXPECT_NEAR (trace.bottom, 300, 3);
    EXPECT_EQ (levelRows (image, 0, 400).pixels, 0) << "a mono sample has no level trace";

    const auto [columns, last] = traceColumns (image);
    EXPECT_GE (columns, 580);
    EXPECT_EQ (last, 587);
}

TEST_F (ViewFixture, SilentStereoSampleDrawsTwoBandsWithFlatLevelTraces)
{
    processor.loadFile (writeSineFile (temp, "stereo.wav", { 0.6f, 0.3f }, 48000).getFullPathName());
    const Traces image (snapshot (view));

    // Centre lines at 0.25 and 0.65 of 400; half a band is 80 pixels.
    const auto left = traceRows (image, 0, 180);
    const auto right = traceRows (image, 180, 400);
    // 0.6 x 80 = 48 and 0.3 x 80 = 24: the waves cover rows 52 to 148 and 236 to 284, both clear
    // of the split at 180.
    EXPECT_NEAR (left.top, 100 - 48, 3);
    EXPECT_NEAR (left.bottom, 100 + 48, 3);
    EXPECT_NEAR (right.top, 260 - 24, 3);
    EXPECT_NEAR (right.bottom, 260 + 24, 3);
    // The lower band ends at 260 + 80 = 340; five more rows are left for the stroke's edge.
    EXPECT_EQ (traceRows (image, 345, 400).pixels, 0) << "the bottom of the view stays empty";

    // With no output the level traces lie flat on the centre lines, all the way across.
    const auto leftLevel = levelRows (image, 0, 180);
    const auto rightLevel = levelRows (image, 180, 400);
    EXPECT_GE (leftLevel.top, 98);
    EXPECT_LE (leftLevel.bottom, 101);
    EXPECT_GE (rightLevel.top, 258);
    EXPECT_LE (rightLevel.bottom, 261);
    EXPECT_GE (leftLevel.pixels, 500);
    EXPECT_GE (rightLevel.pixels, 500);
}

TEST_F (ViewFixture, LevelTracesFollowEachChannelsOutputLevel)
{
    const std::vector<float> amplitudes { 0.6f, 0.3f };
    processor.loadFile (writeSineFile (temp, "stereo.wav", amplitudes, 48000).getFullPathName());

    BlockRenderer renderer (processor, 48000.0, 512);
    // The note is never released, so the level read afterwards is that of a sounding note. 14400
    // samples are 0.3 s.
    renderer.render (14400, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } });

    const Traces image (snapshot (view));
    const int centres[] { 100, 260 };
    // Rows each level trace should reach from its centre line. At a level of 0.1 the left one gets
    // 80 x 0.6 x 0.1 x 10 = 48; at 0.2 the product is 1.2 and is held at 80.
    float expected[2];

    for (int c = 0; c < 2; ++c)
    {
        const auto rms = processor.getRMSValue (c);
        ASSERT_GT (rms, 0.05f) << "the note should be sounding";

        // The wave scaled by ten times the level, clipped to the band.
        expected[c] = 80.0f * juce::jmin (1.0f, amplitudes[(size_t) c] * rms * 10.0f);
    }

    // Each channel's level trace is looked for on its side of the row
    // halfway between where the two should end.
    const auto split = juce::roundToInt (0.5f * ((float) centres[0] + expected[0] + (float) centres[1] - expected[1]));
    // With reaches of 48 and 12 the traces end at row 148 and begin at 248, so the split is 198. A
    // gap above 8 keeps the tolerance of 3 rows on either side from crossing it.
    ASSERT_GT (centres[1] - expected[1] - (centres[0] + expected[0]), 8.0f) << "the two traces lie apart";
    const int bands[][2] { { 0, split }, { split, 400 } };

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c);
        const auto level = levelRows (image, bands[c][0], bands[c][1]);
        EXPECT_NEAR (level.top, centres[c] - expected[c], 3.0f);
        EXPECT_NEAR (level.bottom, centres[c] + expected[c], 3.0f);
    }
}

TEST_F (ViewFixture, SampleShorterThanTheViewDrawsOnePointPerSample)
{
    // 100 samples (104 in the sound): the trace ends near x = 103.
    processor.loadFile (writeSineFile (temp, "short.wav", { 0.5f }, 100, 48000.0, 960.0).getFullPathName());
    ASSERT_EQ (processor.getWaveForm().getNumSamples(), 104);

    const auto [columns, last] = traceColumns (Traces (snapshot (view)));

    // A waveform stretched to the full width would end at column 587 instead.
    EXPECT_GE (columns, 100);
    EXPECT_NEAR (last, 103, 1);
}

TEST_F (ViewFixture, ViewOfNoWidthDrawsNoTrace)
{
    processor.loadFile (writeSineFile (temp, "stereo.wav", { 0.6f, 0.3f }, 4800).getFullPathName());
    view.setSize (0, 400);

    // A snapshot of a view without width would have no pixels to check, so the view paints into an
    // image of 20 columns, where a stray trace would show.
    juce::Image image (juce::Image::ARGB, 20, 400, true);
    {
        // The Graphics is closed before the pixels are read, so its drawing is finished by then.
        juce::Graphics g (image);
        view.paint (g);
    }

    EXPECT_EQ (traceRows (Traces (image), 0, 400).pixels, 0);
}

//==============================================================================
// Plain strings: the table outlives JUCE's leak checks at exit.
struct FilterCase
{
    std::vector<const char*> paths;
    bool accepted;
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;

    juce::StringArray list() const { return juce::StringArray (paths.data(), (int) paths.size()); }

    // GoogleTest finds this by its name and prints the paths of a failing case instead of raw
    // bytes.
    friend void PrintTo (const FilterCase& c, std::ostream* os) { *os << c.list().joinIntoString (", ").quoted(); }
};

class DropFilter : public ViewFixture, public ::testing::WithParamInterface<FilterCase> {};

TEST_P (DropFilter, AcceptsWhatTheFormatManagerReads)
{
    // The paths are made up, so the answer has to come from the names alone. One audio file
    // anywhere in the list is enough.
    EXPECT_EQ (view.isInterestedInFileDrag (GetParam().list()), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P (
    Paths, DropFilter,
    ::testing::Values (FilterCase { { "/a/b/Kick.wav" }, true, "wav" },
                       FilterCase { { "/a/b/KICK.WAV" }, true, "wav_in_capitals" },
                       FilterCase { { "/a/b/take.flac" }, true, "flac" },
                       FilterCase { { "/a/b/pad.aiff" }, true, "aiff" },
                       FilterCase { { "/a/b/pad.AIF" }, true, "aif_in_capitals" },
                       FilterCase { { "/a/b/loop.ogg" }, true, "ogg" },
                       FilterCase { { "/a/b/vox.mp3" }, true, "mp3" },
                       FilterCase { { "/a/b.wav.d/notes.txt" }, false, "text_in_a_wav_named_folder" },
                       FilterCase { { "/a/b/wav" }, false, "no_extension" },
                       FilterCase { { "/a/b/.wav.bak" }, false, "backup_of_a_wav" },
                       FilterCase { {}, false, "empty_list" },
                       FilterCase { { "/a/x.txt", "/a/y.wav" }, true, "text_then_wav" },
                       FilterCase { { "/a/x.txt", "/a/y.pdf" }, false, "no_audio_in_list" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (ViewFixture, DroppingAMixedListLoadsOnlyTheAudioFilesInOrder)
{
    const auto text = temp.file ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto first = writeSineFile (temp, "first.flac", { 0.5f }, 4800);
    const auto second = writeSineFile (temp, "KICK.WAV", { 0.5f, 0.5f }, 9600);
    const auto trailing = temp.file ("readme.txt");
    ASSERT_TRUE (trailing.replaceWithText ("still not audio"));

    // Had the trailing text file been loaded, no sound would be left; had the
    // order been lost, the mono file would be.
    view.filesDropped ({ text.getFullPathName(), first.getFullPathName(), second.getFullPathName(),
                         trailing.getFullPathName() },
                       10, 10);

    EXPECT_EQ (processor.getLoadedSamplePath(), second.getFullPathName());
    EXPECT_EQ (processor.getWaveForm().getNumChannels(), 2);

    // The image is not needed, only the painting: the labels are read after the view has drawn the
    // new sample.
    snapshot (view);
    EXPECT_EQ (fileNameLabel()->getText(), "KICK");
    EXPECT_FALSE (dropLabel()->isVisible());
}

TEST_F (ViewFixture, ReloadingAChangedFileOfTheSameSizeDrawsTheNewWaveform)
{
    // Same path, same length: the new sound may even reuse the old one's memory.
    const auto quiet = writeSineFile (temp, "take.wav", { 0.2f }, 48000);
    processor.loadFile (quiet.getFullPathName());
    const auto before = traceRows (Traces (snapshot (view)), 0, 400);

    // Overwrites the file that quiet names. A view that took path, length or address as proof of
    // an unchanged sound would still show the top at row 160 instead of 40.
    writeSineFile (temp, "take.wav", { 0.8f }, 48000);
    processor.loadFile (quiet.getFullPathName());
    const auto after = traceRows (Traces (snapshot (view)), 0, 400);

    EXPECT_NEAR (before.top, 200 - 40, 3);
    EXPECT_NEAR (after.top, 200 - 160, 3);
}
