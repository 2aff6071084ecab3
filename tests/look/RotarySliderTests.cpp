#include "OrvikUIFeel.h"
#include "Pixels.h"

#include <gtest/gtest.h>

using namespace vexlo::looktest;

namespace
{
const juce::Colour track (0xff57886c);
const juce::Colour thumb (0xfff8c7cc);

// A rotary knob as the envelope panel makes it: vertical drag, a text box
// requested below, the framework's default rotary range.
struct Knob
{
    Knob (OrvikUIFeel& lf, int width, int height)
    {
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 50, 20);
        slider.setRange (0.0, 1.0);
        slider.setLookAndFeel (&lf);
        slider.setSize (width, height);
    }

    ~Knob() { slider.setLookAndFeel (nullptr); }

    juce::Image at (double value)
    {
        slider.setValue (value, juce::dontSendNotification);
        return render (slider);
    }

    juce::Slider slider;
};

// Clockwise from 12 o'clock, as the framework measures rotary angles.
juce::Point<float> polar (juce::Point<float> centre, float distance, float angle)
{
    return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
}

constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

// Alpha summed down one pixel column between two rows: the thickness of a
// near-horizontal line crossing it, in pixels.
float columnCoverage (const juce::Image& image, int x, int fromY, int toY)
{
    float sum = 0.0f;
    for (int y = fromY; y < toY; ++y)
        sum += image.getPixelAt (x, y).getFloatAlpha();
    return sum;
}
} // namespace

TEST (RotarySlider, KeepsTheFrameworkDefaultRangeTheTestsAssume)
{
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow);
    EXPECT_FLOAT_EQ (slider.getRotaryParameters().startAngleRadians, startAngle);
    EXPECT_FLOAT_EQ (slider.getRotaryParameters().endAngleRadians, endAngle);
}

// 90 x 80: radius 80 / 2.1, centre (45, 44). The arc covers the whole travel
// in the track colour whatever the value; the pointer, in the thumb colour,
// runs from the rim half-way to the centre at the value's angle.
TEST (RotarySlider, KnobOfTheEnvelopePanelDrawsFullArcAndPointerAtTheValue)
{
    OrvikUIFeel lf;
    Knob knob (lf, 90, 80);

    const juce::Point<float> centre (45.0f, 44.0f);
    const float radius = 80.0f / 2.1f;

    struct Case { double value; float angle; };
    const Case cases[] = { { 0.0, startAngle },
                           { 0.5, juce::MathConstants<float>::twoPi },
                           { 1.0, endAngle } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("value " + juce::String (c.value));
        const auto image = knob.at (c.value);

        // The arc: everywhere along the travel, away from the pointer.
        for (float a = startAngle + 0.05f; a < endAngle - 0.05f; a += 0.1f)
        {
            if (std::abs (a - c.angle) < 0.2f)
                continue;
            const auto p = polar (centre, radius, a);
            const auto pixel = strongestNear (image, p.x, p.y);
            EXPECT_GT (pixel.getAlpha(), 150) << "arc missing at angle " << a;
            EXPECT_TRUE (hueOf (pixel, track)) << "arc at angle " << a;
        }

        // Nothing in the gap below the knob, where the travel does not go.
        for (float a = juce::MathConstants<float>::pi - 0.5f; a < juce::MathConstants<float>::pi + 0.5f; a += 0.1f)
        {
            const auto p = polar (centre, radius, a);
            EXPECT_EQ (strongestNear (image, p.x, p.y).getAlpha(), 0) << "paint in the gap at angle " << a;
        }

        // The pointer, from 19.05 to 38.1 pixels out along the value's angle.
        for (float d = 21.0f; d <= 36.0f; d += 1.0f)
        {
            const auto p = polar (centre, d, c.angle);
            const auto pixel = strongestNear (image, p.x, p.y);
            EXPECT_GT (pixel.getAlpha(), 200) << "pointer missing " << d << " px out";
            EXPECT_TRUE (hueOf (pixel, thumb)) << "pointer " << d << " px out";
        }

        // Nothing between the centre and the pointer's inner end: no knob body.
        for (float d : { 0.0f, 5.0f, 10.0f, 15.0f })
        {
            const auto p = polar (centre, d, c.angle);
            EXPECT_EQ (strongestNear (image, p.x, p.y).getAlpha(), 0) << "paint " << d << " px from the centre";
        }

        // No pointer at the other cases' angles.
        for (const auto& other : cases)
            if (other.value != c.value)
            {
                const auto p = polar (centre, 28.0f, other.angle);
                EXPECT_EQ (strongestNear (image, p.x, p.y).getAlpha(), 0) << "pointer also at " << other.angle;
            }
    }
}

// At the middle the pointer stands straight up: the rectangle from x 44 to 46
// and from y 5.9 to 25, so whole pixels show its exact width and length.
TEST (RotarySlider, PointerIsTwoPixelsWideAndHalfTheRadiusLong)
{
    OrvikUIFeel lf;
    Knob knob (lf, 90, 80);
    const auto image = knob.at (0.5);

    expectTwoPixelLine (image, true, 44, 7, 23, thumb);

    EXPECT_TRUE (transparentAt (image, 44, 26));
    EXPECT_TRUE (transparentAt (image, 45, 26));
}

// The arc's line is 1.5 pixels for the 90 x 80 knob and 0.9 for an area whose
// smaller side is 20. Measured across the top of the arc at the minimum,
// where the pointer is far away.
TEST (RotarySlider, ArcThicknessFollowsTheSmallerSide)
{
    OrvikUIFeel lf;

    {
        Knob knob (lf, 90, 80);
        const auto image = knob.at (0.0);
        EXPECT_NEAR (columnCoverage (image, 45, 0, 15), 1.5f, 0.2f);
        EXPECT_TRUE (hueOf (strongestNear (image, 45.5f, 44.0f - 80.0f / 2.1f), track));
    }

    {
        // 40 x 20: radius 20 / 2.1, centre (20, 11).
        Knob knob (lf, 40, 20);
        auto image = knob.at (0.0);
        EXPECT_NEAR (columnCoverage (image, 20, 0, 5), 0.9f, 0.2f);

        const juce::Point<float> centre (20.0f, 11.0f);
        const float radius = 20.0f / 2.1f;
        for (float a : { startAngle + 0.3f, juce::MathConstants<float>::twoPi + 0.8f, endAngle - 0.3f })
        {
            const auto p = polar (centre, radius, a);
            const auto pixel = strongestNear (image, p.x, p.y);
            EXPECT_GT (pixel.getAlpha(), 100) << "small arc missing at angle " << a;
            EXPECT_TRUE (hueOf (pixel, track));
        }

        // Middle value: the pointer straight up from the rim (y 1.5) to y 6.2.
        image = knob.at (0.5);
        for (int y = 2; y <= 5; ++y)
        {
            EXPECT_TRUE (pixelNear (image, 19, y, thumb));
            EXPECT_TRUE (pixelNear (image, 20, y, thumb));
        }
        EXPECT_TRUE (transparentAt (image, 19, 8));
    }
}

// The knob's colours are the look-and-feel's own: colours set on a slider,
// its enablement and a requested text box change nothing.
TEST (RotarySlider, IgnoresTheSlidersOwnColoursStateAndTextBox)
{
    OrvikUIFeel lf;
    Knob reference (lf, 90, 80);
    const auto expected = reference.at (0.3);

    struct Variation { const char* name; std::function<void (juce::Slider&)> apply; };
    const Variation variations[] = {
        { "own track colour", [] (juce::Slider& s) { s.setColour (juce::Slider::trackColourId, juce::Colours::red); } },
        { "own thumb colour", [] (juce::Slider& s) { s.setColour (juce::Slider::thumbColourId, juce::Colours::blue); } },
        { "own fill colour", [] (juce::Slider& s) { s.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red); } },
        { "disabled", [] (juce::Slider& s) { s.setEnabled (false); } },
        { "no text box", [] (juce::Slider& s) { s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0); } },
    };

    for (const auto& v : variations)
    {
        Knob knob (lf, 90, 80);
        v.apply (knob.slider);
        EXPECT_TRUE (samePixels (knob.at (0.3), expected)) << v.name << " changed the drawing";
    }
}

TEST (RotarySlider, ColoursSetOnTheLookAndFeelAreUsed)
{
    OrvikUIFeel lf;
    lf.setColour (juce::Slider::trackColourId, juce::Colours::red);
    lf.setColour (juce::Slider::thumbColourId, juce::Colours::blue);
    Knob knob (lf, 90, 80);
    const auto image = knob.at (0.5);

    const auto arc = strongestNear (image, 45.0f + 80.0f / 2.1f * std::sin (startAngle + 0.5f),
                                    44.0f - 80.0f / 2.1f * std::cos (startAngle + 0.5f));
    EXPECT_GT (arc.getAlpha(), 150);
    EXPECT_TRUE (hueOf (arc, juce::Colours::red));
    EXPECT_TRUE (pixelNear (image, 44, 15, juce::Colours::blue));
}

// The requested text box gets no room: the value label exists but is empty
// and invisible, and the knob keeps the whole component.
TEST (RotarySlider, ShowsNoValueBox)
{
    OrvikUIFeel lf;
    Knob knob (lf, 90, 80);

    juce::Label* valueBox = nullptr;
    for (auto* child : knob.slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            valueBox = label;

    ASSERT_NE (valueBox, nullptr);
    EXPECT_TRUE (valueBox->getBounds().isEmpty());

    // Nothing white (the value text's colour) anywhere, the lower rows included.
    const auto image = knob.at (0.7);
    EXPECT_TRUE (boundsWhere (image, [] (juce::Colour c) {
                     return c.getAlpha() > 60 && c.getRed() > 240 && c.getGreen() > 240 && c.getBlue() > 240;
                 }).isEmpty());
}
