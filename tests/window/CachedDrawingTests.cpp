// The waveform view keeps what does not move as device-pixel images and
// draws only the level traces anew, through its own thin-line renderer. Its
// picture must be the one the direct drawing gives, byte for byte outside
// the level traces' bands and within the traces' tolerance inside them,
// wherever the view sits and at any scale.
#include "TraceDifference.h"
#include "WaveThumbnail.h"
#include "WindowFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vexlo::test;

namespace
{
// Where the view is drawn: the display's scale, and the view's offset in the
// window (a snapshot of the view alone has none; in the editor it sits at 6).
struct Placement
{
    float scale;
    juce::Point<int> offset;
    bool aligned; // whether the view then covers whole device pixels

    friend void PrintTo (const Placement& p, std::ostream* os)
    {
        *os << "scale " << p.scale << " at " << p.offset.toString();
    }
};

enum class Drawing { cached, direct, directWithoutLevels };

// Draws the view into a context set up as a paint of its whole window sets it up.
juce::Image render (WaveThumbnail& view, const Placement& where, Drawing drawing)
{
    const auto width = juce::roundToInt ((float) (where.offset.x + view.getWidth()) * where.scale);
    const auto height = juce::roundToInt ((float) (where.offset.y + view.getHeight()) * where.scale);
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (where.scale));
    g.reduceClipRegion (view.getBounds().withPosition (where.offset));
    g.setOrigin (where.offset);

    if (drawing == Drawing::cached)
        view.paint (g);
    else
        view.paintDirectly (g, drawing == Drawing::direct);

    return image;
}

// Number of bytes that differ, and the largest difference.
std::pair<int, int> byteDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return { -1, -1 };

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int count = 0, largest = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int i = 0; i < a.getWidth() * da.pixelStride; ++i)
            if (const auto d = std::abs ((int) da.getLinePointer (y)[i] - (int) db.getLinePointer (y)[i]); d != 0)
            {
                ++count;
                largest = std::max (largest, d);
            }

    return { count, largest };
}

// A copy of image with the rows a level trace can reach cleared: those
// within reach of each channel's centre line, and the stroke's margin.
juce::Image withoutLevelRows (const juce::Image& image, const Placement& where, float reach)
{
    auto copy = image.createCopy();

    for (const auto centre : { 0.25f, 0.65f })
        copy.clear (juce::Rectangle<float> (0.0f, 400.0f * centre - reach, 588.0f, 2.0f * reach).expanded (2.0f)
                        .translated ((float) where.offset.x, (float) where.offset.y)
                        .transformedBy (juce::AffineTransform::scale (where.scale))
                        .getSmallestIntegerContainer().expanded (1));

    return copy;
}

struct CachedDrawing : ::testing::TestWithParam<Placement>
{
    // The view inside a window at the placement's offset, as the editor holds it.
    CachedDrawing()
    {
        processor.setPlayConfigDetails (0, 2, rate, 512);
        window.setSize (GetParam().offset.x + 588, GetParam().offset.y + 400);
        window.addAndMakeVisible (view);
        view.setBounds (GetParam().offset.x, GetParam().offset.y, 588, 400);
    }

    ~CachedDrawing() override
    {
        window.removeChildComponent (&view);
    }

    void expectSameAsDirect (const char* state)
    {
        SCOPED_TRACE (state);
        view.refresh(); // the editor's tick: the levels are read there
        const auto cached = render (view, GetParam(), Drawing::cached);
        const auto direct = render (view, GetParam(), Drawing::direct);

        if (processor.getWaveForm().getNumChannels() < 2)
        {
            // No live traces: every byte is the direct drawing's.
            const auto [bytes, largest] = byteDifference (cached, direct);
            EXPECT_EQ (bytes, 0) << "largest difference " << largest;
            return;
        }

        // Outside the bands the level traces can reach, every byte is the
        // direct drawing's: the gradient, the waves and the labels.
        const auto [bytes, largest] = byteDifference (withoutLevelRows (cached, GetParam(), 80.0f),
                                                      withoutLevelRows (direct, GetParam(), 80.0f));
        EXPECT_EQ (bytes, 0) << "outside the level bands; largest difference " << largest;

        // Inside, the traces look like JUCE's strokes over the same pixels.
        const auto d = compareTraces (cached, direct, render (view, GetParam(), Drawing::directWithoutLevels));
        EXPECT_TRUE (d.looksTheSame()) << d;
    }

    // A note that sounds for a while, so that the levels are well away from
    // rest and change from one block to the next.
    void playOn (int numSamples)
    {
        renderer.render (numSamples, noteStarted ? std::vector<std::pair<int, juce::MidiMessage>>()
                                                 : std::vector<std::pair<int, juce::MidiMessage>> { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } });
        noteStarted = true;
    }

    static constexpr double rate = 48000.0;
    TempFolder temp;
    VexloAudioProcessor processor;
    juce::Component window;
    WaveThumbnail view { processor };
    BlockRenderer renderer { processor, rate, 512 };
    bool noteStarted = false;
};

// A tone with noise in it, as loud as a float file allows: beyond full scale
// the second channel's wave runs up through the first channel's level trace,
// so the order of the layers shows.
juce::File writeLoudStereo (const TempFolder& temp)
{
    juce::Random random (7);
    const auto buffer = makeBuffer (2, 48000, [&] (int c, int i) {
        const auto tone = std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / 48000.0);
        return (float) ((c == 0 ? 0.7 : 1.8) * tone) + 0.2f * (random.nextFloat() - 0.5f);
    });

    const auto file = temp.file ("loud.wav");
    writeAudioFile (file, buffer, 48000.0, 32);
    return file;
}
} // namespace

TEST_P (CachedDrawing, IsTheDirectDrawingInEveryState)
{
    render (view, GetParam(), Drawing::cached);
    EXPECT_EQ (view.drawsFromLayers(), GetParam().aligned) << "which placements the cache serves";

    expectSameAsDirect ("empty");

    processor.loadFile (writeSineFile (temp, "mono.wav", { 0.8f }, 48000).getFullPathName());
    expectSameAsDirect ("mono");
    playOn (4800);
    expectSameAsDirect ("mono, playing");

    // Within full scale the second wave stays clear of the first level trace.
    processor.loadFile (writeSineFile (temp, "stereo.wav", { 0.9f, 0.8f }, 48000, rate, 220.0).getFullPathName());
    expectSameAsDirect ("stereo within full scale, levels at rest");
    noteStarted = false;
    playOn (4096);
    expectSameAsDirect ("stereo within full scale, levels moving");

    processor.loadFile (writeLoudStereo (temp).getFullPathName());
    ASSERT_EQ (processor.getWaveForm().getNumChannels(), 2);
    expectSameAsDirect ("stereo, levels at rest");

    // Two moments of one note: the second paint reuses the images the first made.
    noteStarted = false;
    playOn (2048);
    const auto firstLevel = processor.getRMSValue (1);
    ASSERT_GT (firstLevel, 0.05f);
    expectSameAsDirect ("stereo, levels moving");

    playOn (3072);
    ASSERT_NE (processor.getRMSValue (1), firstLevel);
    expectSameAsDirect ("stereo, levels moved on");

    // Emptied again, after a file that does not load.
    processor.loadFile (temp.file ("missing.wav").getFullPathName());
    expectSameAsDirect ("empty after a sample");
}

// Before any note each level trace is a flat line on its channel's centre
// line. Every byte away from those lines is the direct drawing's, also where
// the second channel's wave runs up into the first channel's band: a paint
// puts that part together from the layer beneath the second wave and the
// wave drawn again. Both at full scale, as normalised samples come, where
// the wave just reaches the band, and beyond, where it runs far into it.
TEST_P (CachedDrawing, TheSecondWaveInTheFirstBandIsTheDirectDrawing)
{
    const juce::File files[] { writeSineFile (temp, "full-scale.wav", { 1.0f, 1.0f }, 48000, rate, 220.0), writeLoudStereo (temp) };

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        processor.loadFile (file.getFullPathName());
        view.refresh();
        ASSERT_EQ (processor.getRMSValue (0), 0.0f) << "no note has sounded";

        const auto cached = render (view, GetParam(), Drawing::cached);
        const auto direct = render (view, GetParam(), Drawing::direct);
        const auto [bytes, largest] = byteDifference (withoutLevelRows (cached, GetParam(), 0.0f), withoutLevelRows (direct, GetParam(), 0.0f));
        EXPECT_EQ (bytes, 0) << "largest difference " << largest;
    }
}

// A window repaints only what changed, into an image of that area in the
// window's own format (RGB on Windows, ARGB on Linux): the pixels must be
// those of the same area in a paint of the whole view.
TEST_P (CachedDrawing, APartOfTheWindowIsTheWholePaintsPixels)
{
    const auto& where = GetParam();

    if (! where.aligned)
        GTEST_SKIP() << "drawn directly: JUCE's own pixels, which depend on the area's position";

    processor.loadFile (writeLoudStereo (temp).getFullPathName());
    playOn (2048);
    ASSERT_GT (processor.getRMSValue (0), 0.05f);
    view.refresh();

    const auto whole = render (view, where, Drawing::cached);

    // Device pixels of the window: a corner, the middle, across both level
    // bands, and one past the view's edge.
    const juce::Rectangle<int> dirty[] { { 0, 0, 40, 40 }, { 30, 120, 200, 90 }, { 10, 40, 300, 280 }, { 301, 17, 600, 401 } };

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto& area : dirty)
        {
            SCOPED_TRACE (area.toString() + (format == juce::Image::RGB ? " RGB" : " ARGB"));

            juce::Image image (format, area.getWidth(), area.getHeight(), true);
            {
                juce::Graphics g (image);
                g.fillAll (juce::Colours::red); // what lies beneath must not show
                g.getInternalContext().setOrigin (-area.getPosition());
                g.addTransform (juce::AffineTransform::scale (where.scale));
                g.reduceClipRegion (view.getBounds().withPosition (where.offset));
                g.setOrigin (where.offset);
                view.paint (g);
            }

            // The same area of the whole paint, over the same red.
            juce::Image expected (format, area.getWidth(), area.getHeight(), true);
            {
                juce::Graphics g (expected);
                g.fillAll (juce::Colours::red);
                g.drawImageAt (whole.getClippedImage (area.getIntersection (whole.getBounds())), 0, 0);
            }

            const auto [bytes, largest] = byteDifference (image, expected);
            EXPECT_EQ (bytes, 0) << "largest difference " << largest;
        }
}

INSTANTIATE_TEST_SUITE_P (Placements, CachedDrawing,
                          ::testing::Values (Placement { 1.0f, { 0, 0 }, true }, Placement { 1.0f, { 6, 0 }, true },
                                             Placement { 2.0f, { 0, 0 }, true }, Placement { 2.0f, { 6, 0 }, true },
                                             Placement { 1.5f, { 6, 0 }, true }, Placement { 2.0f, { 6, 3 }, true },
                                             // 7.5 device pixels in: drawn directly.
                                             Placement { 1.25f, { 6, 0 }, false }));
