// The waveform view keeps what does not move as device-pixel images and
// draws only the level traces anew. Its picture must be the one the direct
// drawing gives, byte for byte, wherever the view sits and at any scale.
#include "ADSRComponent.h"
#include "DevicePixelImage.h"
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

// Draws the view into a context set up as a paint of its whole window sets it up.
juce::Image render (WaveThumbnail& view, const Placement& where, bool direct)
{
    const auto width = juce::roundToInt ((float) (where.offset.x + view.getWidth()) * where.scale);
    const auto height = juce::roundToInt ((float) (where.offset.y + view.getHeight()) * where.scale);
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (where.scale));
    g.reduceClipRegion (view.getBounds().withPosition (where.offset));
    g.setOrigin (where.offset);

    if (direct)
        view.paintDirectly (g);
    else
        view.paint (g);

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
        const auto cached = render (view, GetParam(), false);
        const auto direct = render (view, GetParam(), true);
        const auto [bytes, largest] = byteDifference (cached, direct);
        EXPECT_EQ (bytes, 0) << "largest difference " << largest;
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
    const auto aligned = [this] {
        juce::Image image (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (GetParam().scale));
        g.setOrigin (GetParam().offset);
        const auto device = DevicePixelImage::deviceTransformOf (g);
        DevicePixelImage probe;
        return device.has_value()
               && probe.render (DevicePixelImage::wholeWindowTransform (*device, GetParam().offset), view.getLocalBounds(), [] (auto&) {});
    }();
    EXPECT_EQ (aligned, GetParam().aligned) << "which placements the cache serves";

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

// A window repaints only what changed, into an image of that area in the
// window's own format, and an opaque layer is then copied in instead of
// blended: the pixels must be the ones blending gives.
TEST_P (CachedDrawing, OpaqueLayerCopiesWhatBlendingGives)
{
    const auto& where = GetParam();
    const auto wholeWindow = DevicePixelImage::wholeWindowTransform (
        juce::AffineTransform::translation (where.offset).followedBy (juce::AffineTransform::scale (where.scale)), where.offset);
    const auto drawing = [] (juce::Graphics& g) {
        g.setGradientFill (juce::ColourGradient (juce::Colour (59, 63, 71), 294.0f, 200.0f, juce::Colour (54, 55, 63), 0.0f, 400.0f, true));
        g.fillAll();
        g.setColour (juce::Colours::lightgreen);
        g.drawLine (0.0f, 10.0f, 588.0f, 390.0f, 0.5f);
    };

    DevicePixelImage copied, blended;

    if (! copied.render (wholeWindow, view.getLocalBounds(), drawing, true))
    {
        EXPECT_FALSE (where.aligned);
        return;
    }

    ASSERT_TRUE (blended.render (wholeWindow, view.getLocalBounds(), drawing, false));

    // Device pixels of the window: a corner, the middle, and one past the view's edge.
    const juce::Rectangle<int> dirty[] { { 0, 0, 40, 40 }, { 30, 120, 200, 90 }, { 301, 17, 600, 401 } };

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto& area : dirty)
        {
            SCOPED_TRACE (area.toString() + (format == juce::Image::RGB ? " RGB" : " ARGB"));

            const auto paintPart = [&] (const DevicePixelImage& layer) {
                juce::Image image (format, area.getWidth(), area.getHeight(), true);
                juce::Graphics g (image);
                g.fillAll (juce::Colours::red); // what lies beneath must not show
                g.getInternalContext().setOrigin (-area.getPosition());
                g.addTransform (juce::AffineTransform::scale (where.scale));
                g.reduceClipRegion (view.getBounds().withPosition (where.offset));
                g.setOrigin (where.offset);
                EXPECT_TRUE (layer.canDrawInto (*DevicePixelImage::deviceTransformOf (g)));
                layer.draw (g);
                return image;
            };

            const auto [bytes, largest] = byteDifference (paintPart (copied), paintPart (blended));
            EXPECT_EQ (bytes, 0) << "largest difference " << largest;
        }
}

INSTANTIATE_TEST_SUITE_P (Placements, CachedDrawing,
                          ::testing::Values (Placement { 1.0f, { 0, 0 }, true }, Placement { 1.0f, { 6, 0 }, true },
                                             Placement { 2.0f, { 0, 0 }, true }, Placement { 2.0f, { 6, 0 }, true },
                                             Placement { 1.5f, { 6, 0 }, true }, Placement { 2.0f, { 6, 3 }, true },
                                             // 7.5 device pixels in: drawn directly.
                                             Placement { 1.25f, { 6, 0 }, false }));

//==============================================================================
namespace
{
// What lies beneath the envelope panel's logo: the view's gradient, or the
// same with one pixel changed inside the logo's area.
enum class Beneath { gradient, otherGradient, onePixelChanged };

// Paints the panel's logo over a background, in a context set up as a paint of
// the whole window at this placement, clipped to clip (in the panel's
// coordinates) when it is not empty.
juce::Image renderPanel (ADSRComponent& panel, const Placement& where, Beneath beneath, juce::Rectangle<int> clip = {})
{
    const auto width = juce::roundToInt ((float) (where.offset.x + panel.getWidth()) * where.scale);
    const auto height = juce::roundToInt ((float) (where.offset.y + panel.getHeight()) * where.scale);
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        const auto inner = beneath == Beneath::otherGradient ? juce::Colours::darkblue : juce::Colour (59, 63, 71);
        g.setGradientFill (juce::ColourGradient (inner, (float) width / 2.0f, 0.0f, juce::Colour (54, 55, 63), 0.0f, (float) height, true));
        g.fillAll();

        if (beneath == Beneath::onePixelChanged)
            image.setPixelAt (juce::roundToInt ((float) (where.offset.x + 30) * where.scale),
                              juce::roundToInt ((float) (where.offset.y + 70) * where.scale), juce::Colours::red);
    }

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (where.scale));
    g.reduceClipRegion (panel.getLocalBounds().withPosition (where.offset));
    g.setOrigin (where.offset);

    if (! clip.isEmpty())
        g.reduceClipRegion (clip);

    panel.paint (g);
    return image;
}
} // namespace

// The panel keeps what its logo left over the pixels beneath and copies it
// while those stay the same: it must be what drawing the logo again gives.
TEST_P (CachedDrawing, KeptLogoIsTheDirectDrawing)
{
    ADSRComponent panel (processor);
    window.addAndMakeVisible (panel);
    panel.setBounds (0, 300, 600, 100);

    const struct
    {
        const char* what;
        Beneath beneath;
        juce::Rectangle<int> clip;
    } paints[] {
        { "first paint", Beneath::gradient, {} },
        { "same pixels beneath", Beneath::gradient, {} },
        { "same again", Beneath::gradient, {} },
        { "other pixels beneath", Beneath::otherGradient, {} },
        { "one pixel changed beneath", Beneath::onePixelChanged, {} },
        { "a repaint of part of the logo", Beneath::gradient, { 0, 0, 30, 100 } },
        { "a repaint beside the logo", Beneath::gradient, { 200, 0, 100, 100 } },
        { "the whole panel again", Beneath::gradient, {} },
    };

    for (const auto& p : paints)
    {
        SCOPED_TRACE (p.what);
        ADSRComponent fresh (processor); // keeps nothing yet: draws
        fresh.setBounds (panel.getBounds());

        const auto kept = renderPanel (panel, GetParam(), p.beneath, p.clip);
        const auto direct = renderPanel (fresh, GetParam(), p.beneath, p.clip);
        const auto [bytes, largest] = byteDifference (kept, direct);
        EXPECT_EQ (bytes, 0) << "largest difference " << largest;
    }

    window.removeChildComponent (&panel);
}
