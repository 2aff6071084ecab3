// The level traces' renderer against JUCE's own Graphics::strokePath of the
// same polyline over the same background. They need not leave the same bytes,
// but a musician must not see the difference: the comparison below allows
// what anti-aliasing two ways gives and rejects a trace that is moved by a
// pixel, drawn at half or double the width, missing a segment or in another
// colour.
#include "ThinTraceRenderer.h"
#include "TraceDifference.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>

using vexlo::test::compareTraces;

namespace
{
constexpr int width = 320, height = 200;
const juce::Colour traceColour = juce::Colours::aquamarine.brighter (0.4f);

// An opaque background with every pixel different from its neighbours, as
// dark as the view's, in the image format under test.
juce::Image background (juce::Image::PixelFormat format)
{
    juce::Image image (format, width, height, false, juce::SoftwareImageType());
    juce::Random random (3);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (90), (juce::uint8) random.nextInt (90),
                                                  (juce::uint8) random.nextInt (90)));

    return image;
}

using Points = std::vector<juce::Point<float>>;

// A trace as the waveform view builds one: from its start on the centre
// line, a point per pixel column, swinging about the centre.
Points trace (float scale, juce::Point<float> offset, const std::function<float (int)>& swing)
{
    Points points { juce::Point<float> (0.0f, 100.0f) * scale + offset };

    for (int k = 0; k < (int) ((float) (width - 8) / scale); ++k)
        points.push_back (juce::Point<float> ((float) k, 100.0f + juce::jlimit (-80.0f, 80.0f, swing (k))) * scale + offset);

    return points;
}

// Random swings of up to amount, a new one at each column.
std::function<float (int)> noise (int seed, float amount)
{
    return [random = juce::Random (seed), amount] (int) mutable { return amount * (random.nextFloat() * 2.0f - 1.0f); };
}

struct Case
{
    const char* name;
    Points points;
    float strokeWidth;
    juce::Rectangle<int> clip;
    // Whether a move by a pixel down, or right, changes more than the tips of
    // the trace: a trace that fills its band looks the same moved down, one
    // at rest the same moved right.
    bool moveDownShows = false, moveRightShows = false;
};

std::vector<Case> cases()
{
    const auto whole = juce::Rectangle<int> (0, 0, width, height);
    const auto sine = [] (float cycles, float amount) {
        return [=] (int k) { return amount * std::sin ((float) k * juce::MathConstants<float>::twoPi / cycles); };
    };

    return {
        { "loud: across its band at every column", trace (1.0f, {}, noise (1, 240.0f)), 0.75f, whole, false, true },
        { "a tone, many samples per cycle", trace (1.0f, {}, sine (40.0f, 60.0f)), 0.75f, whole, true, true },
        { "quiet", trace (1.0f, {}, noise (2, 3.0f)), 0.75f, whole, true, true },
        { "at rest", trace (1.0f, {}, [] (int) { return 0.0f; }), 0.75f, whole, true, false },
        { "at rest between rows", trace (1.0f, { 0.0f, 0.4f }, [] (int) { return 0.0f; }), 0.75f, whole, true, false },
        { "clipped at its band", trace (1.0f, {}, noise (3, 900.0f)), 0.75f, whole },
        { "scale 2", trace (2.0f, { 0.0f, -100.0f }, sine (25.0f, 40.0f)), 1.5f, whole, true, true },
        { "scale 1.5, a fractional offset", trace (1.5f, { 0.5f, -50.25f }, noise (4, 60.0f)), 1.125f, whole },
        { "a clip of part of the image", trace (1.0f, {}, noise (5, 120.0f)), 0.75f, { 37, 50, 150, 81 } },
        { "past the image's edges", trace (1.0f, { -20.0f, 60.0f }, noise (6, 240.0f)), 0.75f, whole },
    };
}

juce::Image strokeWithJuce (const juce::Image& beneath, const Case& c)
{
    auto image = beneath.createCopy();
    juce::Graphics g (image);
    g.reduceClipRegion (c.clip);

    juce::Path path;
    path.startNewSubPath (c.points.front());

    for (size_t i = 1; i < c.points.size(); ++i)
        path.lineTo (c.points[i]);

    g.setColour (traceColour);
    g.strokePath (path, juce::PathStrokeType (c.strokeWidth));
    return image;
}

juce::Image strokeWithRenderer (const juce::Image& beneath, const std::vector<Points>& pieces, float strokeWidth,
                                juce::Rectangle<int> clip, juce::Colour colour = traceColour)
{
    auto image = beneath.createCopy();
    ThinTraceRenderer renderer;

    for (const auto& piece : pieces)
        renderer.stroke (image, clip, piece, strokeWidth, colour);

    return image;
}

struct ThinTrace : ::testing::TestWithParam<std::tuple<size_t, juce::Image::PixelFormat>>
{
    const Case c = cases()[std::get<0> (GetParam())];
    const juce::Image beneath = background (std::get<1> (GetParam()));
    const juce::Image reference = strokeWithJuce (beneath, c);
};

std::string caseName (const ::testing::TestParamInfo<std::tuple<size_t, juce::Image::PixelFormat>>& info)
{
    auto name = juce::String (cases()[std::get<0> (info.param)].name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
    return (name.replaceCharacter (' ', '_') + (std::get<1> (info.param) == juce::Image::RGB ? "_RGB" : "_ARGB")).toStdString();
}

} // namespace

TEST_P (ThinTrace, LooksLikeJucesStroke)
{
    const auto drawn = strokeWithRenderer (beneath, { c.points }, c.strokeWidth, c.clip);
    const auto d = compareTraces (drawn, reference, beneath);
    EXPECT_TRUE (d.looksTheSame()) << d;

    // Nothing outside the clip.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (! c.clip.contains (x, y) && drawn.getPixelAt (x, y) != beneath.getPixelAt (x, y))
                FAIL() << "drew outside the clip at " << x << ", " << y;
}

// Each fault a trace could have must break the comparison.
TEST_P (ThinTrace, ComparisonRejectsEveryFault)
{
    const auto moved = [this] (juce::Point<float> by) {
        auto points = c.points;

        for (auto& p : points)
            p += by;

        return points;
    };

    // The segment a third of the way along the trace, left out.
    const auto split = c.points.size() / 3;
    const std::vector<Points> gap { Points (c.points.begin(), c.points.begin() + (long) split + 1),
                                    Points (c.points.begin() + (long) split + 2, c.points.end()) };
    const auto scale = c.strokeWidth / 0.75f;

    struct Fault
    {
        const char* name;
        juce::Image drawn;
        bool applies = true;
    };

    const Fault faults[] {
        { "moved one pixel down", strokeWithRenderer (beneath, { moved ({ 0.0f, scale }) }, c.strokeWidth, c.clip), c.moveDownShows },
        { "moved one pixel right", strokeWithRenderer (beneath, { moved ({ scale, 0.0f }) }, c.strokeWidth, c.clip), c.moveRightShows },
        { "half the width", strokeWithRenderer (beneath, { c.points }, 0.5f * c.strokeWidth, c.clip) },
        { "double the width", strokeWithRenderer (beneath, { c.points }, 2.0f * c.strokeWidth, c.clip) },
        { "a segment missing", strokeWithRenderer (beneath, gap, c.strokeWidth, c.clip), c.clip.contains (c.points[split + 1].toInt()) },
        { "the wave's colour", strokeWithRenderer (beneath, { c.points }, c.strokeWidth, c.clip, juce::Colours::lightgreen) },
    };

    for (const auto& fault : faults)
    {
        if (! fault.applies)
            continue;

        const auto d = compareTraces (fault.drawn, reference, beneath);
        EXPECT_FALSE (d.looksTheSame()) << fault.name << ": " << d;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, ThinTrace,
                          ::testing::Combine (::testing::Range ((size_t) 0, cases().size()),
                                              ::testing::Values (juce::Image::ARGB, juce::Image::RGB)),
                          caseName);

// Pixels are read and written as whole 32-bit words where they can be: the
// image's last pixel is inked all the same, without a read past the image's
// end (which the AddressSanitizer build would report).
TEST (ThinTraceRenderer, InksTheImagesLastPixelWithoutReadingPastIt)
{
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        auto image = background (format);
        const auto before = image.getPixelAt (width - 1, height - 1);
        ThinTraceRenderer().stroke (image, image.getBounds(), { { (float) width - 0.7f, -10.0f }, { (float) width - 0.5f, (float) height + 10.0f } },
                                    0.75f, traceColour);
        EXPECT_NE (image.getPixelAt (width - 1, height - 1), before) << (format == juce::Image::RGB ? "RGB" : "ARGB");
    }
}

// An image format the renderer cannot blend into is left alone.
TEST (ThinTraceRenderer, LeavesASingleChannelImageAlone)
{
    juce::Image mask (juce::Image::SingleChannel, 40, 40, true, juce::SoftwareImageType());
    ThinTraceRenderer().stroke (mask, mask.getBounds(), { { 0.0f, 5.0f }, { 20.0f, 30.0f }, { 40.0f, 2.0f } }, 0.75f, traceColour);

    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (mask.getPixelAt (x, y).getAlpha(), 0);
}

namespace
{
// An RGB image whose pixels lie 4 bytes apart, as JUCE's RGB window images
// do on Windows.
class SpacedRGBPixels : public juce::ImagePixelData
{
public:
    SpacedRGBPixels (int w, int h) : juce::ImagePixelData (juce::Image::RGB, w, h), bytes ((size_t) (w * h * 4), 0) {}

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (this));
    }

    Ptr clone() override
    {
        auto copy = new SpacedRGBPixels (width, height);
        copy->bytes = bytes;
        return *copy;
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

    void initialiseBitmapData (juce::Image::BitmapData& data, int x, int y, juce::Image::BitmapData::ReadWriteMode) override
    {
        data.pixelFormat = juce::Image::RGB;
        data.pixelStride = 4;
        data.lineStride = width * 4;
        data.data = bytes.data() + (size_t) (y * data.lineStride + x * 4);
        data.size = bytes.size() - (size_t) (y * data.lineStride + x * 4);
    }

private:
    std::vector<juce::uint8> bytes;
};
} // namespace

// The renderer steps by the image's own pixel stride: into pixels 4 bytes
// apart it leaves the colours it leaves in packed ones, and the bytes
// between them alone.
TEST (ThinTraceRenderer, WritesRGBPixelsAtTheImagesOwnStride)
{
    const auto packed = background (juce::Image::RGB);
    juce::Image spaced (new SpacedRGBPixels (width, height));
    {
        juce::Graphics g (spaced);
        g.drawImageAt (packed, 0, 0);
    }

    const auto c = cases()[0];
    ThinTraceRenderer renderer;
    auto drawnPacked = packed.createCopy();
    renderer.stroke (drawnPacked, c.clip, c.points, c.strokeWidth, traceColour);
    renderer.stroke (spaced, c.clip, c.points, c.strokeWidth, traceColour);

    int differing = 0, inked = 0;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            differing += spaced.getPixelAt (x, y) != drawnPacked.getPixelAt (x, y) ? 1 : 0;
            inked += drawnPacked.getPixelAt (x, y) != packed.getPixelAt (x, y) ? 1 : 0;
        }

    EXPECT_GT (inked, 1000);
    EXPECT_EQ (differing, 0);

    // The fourth byte of each pixel is untouched.
    const juce::Image::BitmapData data (spaced, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ (data.getPixelPointer (x, y)[3], 0) << x << ", " << y;
}
