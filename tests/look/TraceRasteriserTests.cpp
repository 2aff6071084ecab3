// The rasteriser must leave exactly the bytes Graphics::strokePath leaves,
// over any background, through any clip of rectangles, at any scale.
#include "TraceRasteriser.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>

namespace
{
// Every background in the stroke comparisons has this size, and the clips in cases() are laid out
// for it; the row-by-row comparisons loop over it too.
constexpr int width = 320, height = 160;

// A background with every byte different from its neighbours, so that any
// blend that comes out differently shows.
juce::Image noiseImage (juce::Image::PixelFormat format, int seed)
{
    // The image is not cleared on creation, so the loop below has to write every pixel.
    juce::Image image (format, width, height, false, juce::SoftwareImageType());
    // The same seed and format give the same bytes, which lets a test call this again to get an
    // identical background instead of keeping a copy.
    juce::Random random (seed);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        auto* line = data.getLinePointer (y);

        for (int x = 0; x < width; ++x)
        {
            // PixelARGB holds premultiplied colour, so no channel may exceed alpha: nextInt (alpha
            // + 1) gives 0 to alpha. With alpha 100 a channel lies in 0 to 100; with alpha 0 all
            // three are 0. RGB has no alpha to store, so 255 leaves its channels the full range.
            const auto alpha = (juce::uint8) (format == juce::Image::ARGB ? random.nextInt (256) : 255);
            auto* pixel = line + x * data.pixelStride;
            const auto colour = juce::PixelARGB (alpha, (juce::uint8) random.nextInt (alpha + 1),
                                                 (juce::uint8) random.nextInt (alpha + 1), (juce::uint8) random.nextInt (alpha + 1));

            if (format == juce::Image::ARGB)
                reinterpret_cast<juce::PixelARGB*> (pixel)->set (colour);
            else
                reinterpret_cast<juce::PixelRGB*> (pixel)->set (colour);
        }
    }

    return image;
}

// A trace as the waveform view builds one: a point per unit of x, swinging
// around a centre line, full scale or clipped at its band.
juce::Path zigzag (int seed, float swing, int points)
{
    juce::Random random (seed);
    juce::Path path;
    path.startNewSubPath (0.0f, 80.0f);

    // The first point is again at x 0, so the trace starts with a vertical segment from the centre
    // line. With swing 200 the offset is drawn from -200 to 200 and limited to 70 either way, so
    // roughly two thirds of the points sit exactly on y 10 or y 150; with swing 6 none reach the
    // limit.
    for (int k = 0; k < points; ++k)
        path.lineTo ((float) k, 80.0f + juce::jlimit (-70.0f, 70.0f, swing * (random.nextFloat() * 2.0f - 1.0f)));

    return path;
}

struct Case
{
    const char* name;
    juce::Path path;
    juce::PathStrokeType stroke;
    juce::AffineTransform transform;
    juce::RectangleList<int> clip; // in device pixels; empty: the whole image
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the object's raw bytes.
void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

juce::Path shapes()
{
    juce::Path path;
    path.addEllipse (20.0f, 10.0f, 120.0f, 90.0f);
    path.addStar ({ 200.0f, 70.0f }, 9, 20.0f, 60.0f, 0.3f);
    // The curve is never closed, so its stroke has free ends for the caps, while the ellipse and
    // star give closed outlines with joints.
    path.quadraticTo (300.0f, 150.0f, 10.0f, 150.0f);
    return path;
}

// A trace that leaps far outside the image and back: its long edges are
// clamped to the table's edges, left and right, top and bottom.
juce::Path leapingTrace()
{
    // The zigzag ends at x 99. Each leap is followed by a return to x 101, 103 or 105, so the long
    // edges cross the visible rows or columns instead of staying outside.
    auto path = zigzag (10, 200.0f, 100);
    path.lineTo (100.0f, 1.0e5f);
    path.lineTo (101.0f, 50.0f);
    path.lineTo (-5.0e4f, 60.0f);
    path.lineTo (103.0f, -1.0e5f);
    path.lineTo (3.0e4f, 40.0f);
    path.lineTo (105.0f, 45.0f);
    return path;
}

juce::RectangleList<int> rectangles (std::initializer_list<juce::Rectangle<int>> list)
{
    juce::RectangleList<int> result;

    // add() first cuts away what the list already covers, so the rectangles never overlap and no
    // pixel is blended twice.
    for (auto r : list)
        result.add (r);

    return result;
}

std::vector<Case> cases()
{
    const juce::PathStrokeType thin (0.75f), hairline (0.5f), thick (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // The bands meet at row 70 without a gap, so a segment crossing from row 69 to row 70 must
    // show neither a seam nor a doubled line.
    const auto twoBands = rectangles ({ { 0, 10, 320, 60 }, { 0, 70, 320, 80 } });
    // Columns 105 to 139 lie in no rectangle. The last one overlaps the first and adds only
    // columns 0 to 4 of the bottom ten rows.
    const auto gaps = rectangles ({ { 5, 0, 100, 160 }, { 140, 20, 60, 40 }, { 140, 100, 170, 50 }, { 0, 150, 40, 10 } });

    // An empty transform is the identity. Stroke widths are in the path's own units, so 0.75 at
    // scale 2 covers 1.5 device pixels. Translation comes before scaling in most of these: (6, 3)
    // at scale 2 moves the trace by 12 and 6 pixels, while (0.3, 0.7) at scale 1.5 gives 0.45 and
    // 1.05, off the pixel grid.
    return {
        { "a full-scale trace", zigzag (1, 200.0f, 300), thin, {}, {} },
        { "a quiet trace", zigzag (2, 6.0f, 300), thin, {}, {} },
        { "a hairline trace", zigzag (3, 60.0f, 300), hairline, {}, {} },
        { "a trace at scale 2 with a whole-pixel offset", zigzag (4, 200.0f, 150), thin, juce::AffineTransform::translation (6.0f, 3.0f).scaled (2.0f), {} },
        { "a trace at scale 1.5 with a fractional offset", zigzag (5, 40.0f, 200), thin, juce::AffineTransform::translation (0.3f, 0.7f).scaled (1.5f), {} },
        { "a trace through one rectangle of the clip", zigzag (6, 200.0f, 300), thin, {}, rectangles ({ { 37, 21, 190, 101 } }) },
        { "a trace through two bands of the clip", zigzag (7, 200.0f, 300), thin, {}, twoBands },
        { "a trace through a clip with gaps", zigzag (8, 200.0f, 300), thin, {}, gaps },
        { "a trace past the image's edges", zigzag (9, 200.0f, 300), thin, juce::AffineTransform::translation (-30.0f, 40.0f).scaled (1.25f), gaps },
        { "curves, joints and caps", shapes(), thick, {}, gaps },
        { "curves at scale 2", shapes(), thin, juce::AffineTransform::scale (2.0f).translated (-200.0f, -60.0f), {} },
        { "a trace that leaps far outside the image", leapingTrace(), thin, {}, gaps },
    };
}

struct TraceRasteriserMatchesTheRenderer : ::testing::TestWithParam<std::tuple<Case, juce::Image::PixelFormat>>
{
    // Strokes the case's path into a copy of a noisy background, with
    // JUCE's renderer or with the rasteriser.
    static juce::Image draw (const Case& c, juce::Image::PixelFormat format, bool throughRasteriser, bool& rasterised)
    {
        auto image = noiseImage (format, 11);
        juce::Graphics g (image);

        // The clip must be set before the transform is added, because a clip is read in the
        // coordinates current at the time. After it, a rectangle meant in device pixels would be
        // moved and scaled along with the path.
        if (! c.clip.isEmpty())
            g.reduceClipRegion (c.clip);

        g.addTransform (c.transform);
        // At alpha 0.9 even a fully covered pixel keeps some of the background, so the blend
        // itself is tested and not just the coverage.
        g.setColour (juce::Colours::aquamarine.brighter (0.4f).withAlpha (0.9f));

        TraceRasteriser rasteriser;
        // A refusal is reported, not made good with JUCE's stroke; otherwise the comparison would
        // pass without the rasteriser having drawn.
        rasterised = throughRasteriser && rasteriser.strokePath (g, c.path, c.stroke);

        if (! throughRasteriser)
            g.strokePath (c.path, c.stroke);

        return image;
    }
};

TEST_P (TraceRasteriserMatchesTheRenderer, ByteForByte)
{
    const auto& [c, format] = GetParam();
    bool rasterised = false, unused = false;
    const auto expected = draw (c, format, false, unused);
    const auto actual = draw (c, format, true, rasterised);

    // Checked first, since a refused path would otherwise show up only as a long count of
    // differing lines.
    ASSERT_TRUE (rasterised);

    const juce::Image::BitmapData a (const_cast<juce::Image&> (actual), juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData e (const_cast<juce::Image&> (expected), juce::Image::BitmapData::readOnly);
    int differing = 0, changed = 0;
    const auto background = noiseImage (format, 11);
    const juce::Image::BitmapData b (const_cast<juce::Image&> (background), juce::Image::BitmapData::readOnly);

    for (int y = 0; y < height; ++y)
    {
        // Each differing line counts once, however many of its bytes differ. Only the pixels' own
        // bytes are compared, not any padding at the end of a line.
        differing += std::memcmp (a.getLinePointer (y), e.getLinePointer (y), (size_t) (width * a.pixelStride)) != 0;
        changed += std::memcmp (b.getLinePointer (y), e.getLinePointer (y), (size_t) (width * a.pixelStride)) != 0;
    }

    EXPECT_EQ (differing, 0) << "lines that differ from the renderer's";
    // The case draws something: the comparison is not of two untouched images.
    EXPECT_GT (changed, 10);
}

// Twelve cases in two formats make 24 tests.
INSTANTIATE_TEST_SUITE_P (Cases, TraceRasteriserMatchesTheRenderer,
                          ::testing::Combine (::testing::ValuesIn (cases()), ::testing::Values (juce::Image::ARGB, juce::Image::RGB)));

// A false return tells the caller to stroke the path itself.
TEST (TraceRasteriser, LeavesWhatItCannotDrawExactlyToTheRenderer)
{
    const auto path = zigzag (1, 100.0f, 100);
    TraceRasteriser rasteriser;

    // A gradient fill.
    {
        auto image = noiseImage (juce::Image::ARGB, 3);
        // A deep copy is needed: a plain Image copy shares its pixels and would change along with
        // the original.
        const auto before = image.createCopy();
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colours::red, 0, 0, juce::Colours::blue, 100, 100, false));
        EXPECT_FALSE (rasteriser.strokePath (g, path, juce::PathStrokeType (1.0f)));
        EXPECT_EQ (image.getPixelAt (50, 80), before.getPixelAt (50, 80));
    }

    // A clip that is a path, not rectangles.
    {
        auto image = noiseImage (juce::Image::RGB, 3);
        juce::Graphics g (image);
        juce::Path round;
        // The ellipse's edge covers some pixels only partly, which a list of whole-pixel
        // rectangles cannot express.
        round.addEllipse (0.0f, 0.0f, 200.0f, 150.0f);
        g.reduceClipRegion (round);
        g.setColour (juce::Colours::white);
        EXPECT_FALSE (rasteriser.strokePath (g, path, juce::PathStrokeType (1.0f)));
    }

    // A single-channel image.
    {
        juce::Image image (juce::Image::SingleChannel, 100, 100, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        EXPECT_FALSE (rasteriser.strokePath (g, path, juce::PathStrokeType (1.0f)));
    }
}

TEST (TraceRasteriser, OneRasteriserDrawsPathsOfAnySizeOneAfterAnother)
{
    // Lines keep their memory between paths: a short path after a long one
    // (and the other way round) must not see the other's items.
    TraceRasteriser rasteriser;
    const Case big { "big", zigzag (21, 200.0f, 300), juce::PathStrokeType (0.75f), {}, {} };
    // Moved by (30, 5), this trace spans x 30 to 69 around y 85, and its clip ends at row 89, so
    // it touches far fewer lines than the big one.
    const Case small { "small", zigzag (22, 20.0f, 40), juce::PathStrokeType (0.75f), juce::AffineTransform::translation (30.0f, 5.0f), rectangles ({ { 20, 40, 60, 50 } }) };

    // The order tests both changes of size, and the second big pass also follows leftovers from
    // the small one.
    for (const auto* c : { &big, &small, &big })
    {
        auto expected = noiseImage (juce::Image::ARGB, 5);
        auto actual = expected.createCopy();

        for (auto* image : { &expected, &actual })
        {
            juce::Graphics g (*image);

            if (! c->clip.isEmpty())
                g.reduceClipRegion (c->clip);

            g.addTransform (c->transform);
            g.setColour (juce::Colours::lightgreen);

            if (image == &expected)
                g.strokePath (c->path, c->stroke);
            else
                ASSERT_TRUE (rasteriser.strokePath (g, c->path, c->stroke));
        }

        // Stops at the first differing pixel and names it, along with the path being drawn.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ (actual.getPixelAt (x, y), expected.getPixelAt (x, y)) << c->name << " at " << x << ", " << y;
    }
}
} // namespace
