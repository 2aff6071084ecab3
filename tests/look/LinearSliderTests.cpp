#include "OrvikUIFeel.h"
#include "Pixels.h"

#include <gtest/gtest.h>

using namespace vexlo::looktest;

namespace
{
const juce::Colour outline = juce::Colours::blanchedalmond;
const juce::Colour centreLine (0xffb6a792); // blanchedalmond, darker by 0.4
const juce::Colour orange = juce::Colours::orange;
const juce::Colour yellow = juce::Colours::yellow;

// A slider of the given style and size under the look-and-feel, and its
// linear drawing at chosen pixel positions, as the framework would call it.
struct Linear
{
    Linear (juce::Slider::SliderStyle style, int width, int height)
    {
        slider.setSliderStyle (style);
        slider.setLookAndFeel (&lf);
        slider.setSize (width, height);
    }

    ~Linear() { slider.setLookAndFeel (nullptr); }

    juce::Image draw (float pos, float minPos = 0.0f, float maxPos = 0.0f)
    {
        return render (slider.getWidth(), slider.getHeight(), [&] (juce::Graphics& g) {
            lf.drawLinearSlider (g, 0, 0, slider.getWidth(), slider.getHeight(), pos, minPos, maxPos,
                                 slider.getSliderStyle(), slider);
        });
    }

    OrvikUIFeel lf;
    juce::Slider slider;
};

juce::Colour grey (int level) { return juce::Colour ((juce::uint8) level, (juce::uint8) level, (juce::uint8) level); }
} // namespace

// 100 x 40: outline all round, a one-pixel centre line at x 50, and an orange
// thumb two pixels wide and 20 high from the top, kept off the right edge.
TEST (LinearSlider, HorizontalDrawsOutlineCentreLineAndClampedThumb)
{
    Linear s (juce::Slider::LinearHorizontal, 100, 40);

    auto image = s.draw (40.7f);
    expectTwoPixelLine (image, true, 40, 2, 17, orange);
    // 20 pixels high whatever the slider's height.
    EXPECT_TRUE (transparentAt (image, 40, 22));
    EXPECT_TRUE (transparentAt (image, 41, 30));

    for (int y : { 5, 20, 35 })
        EXPECT_TRUE (pixelNear (image, 50, y, centreLine));
    EXPECT_TRUE (transparentAt (image, 49, 30));
    EXPECT_TRUE (transparentAt (image, 51, 30));

    for (auto [x, y] : { std::pair { 0, 20 }, { 99, 20 }, { 25, 0 }, { 25, 39 } })
        EXPECT_TRUE (pixelNear (image, x, y, outline));
    EXPECT_TRUE (transparentAt (image, 25, 30));

    // Near the right end the thumb stops at x 97, clear of the outline.
    image = s.draw (99.5f);
    EXPECT_TRUE (pixelNear (image, 97, 10, orange));
    EXPECT_TRUE (pixelNear (image, 98, 10, orange));
    EXPECT_TRUE (pixelNear (image, 99, 10, outline));
    EXPECT_TRUE (transparentAt (image, 96, 10));

    // The centre line is drawn last, over the thumb.
    image = s.draw (49.5f);
    EXPECT_TRUE (pixelNear (image, 49, 10, orange));
    EXPECT_TRUE (pixelNear (image, 50, 10, centreLine));
}

// 30 x 100: a thin outline, a two-pixel centre line at y 50 and a yellow
// thumb two pixels high, kept off the bottom edge.
TEST (LinearSlider, VerticalDrawsThinOutlineCentreLineAndClampedThumb)
{
    Linear s (juce::Slider::LinearVertical, 30, 100);

    auto image = s.draw (40.7f);
    // (the rasteriser covers a two-pixel horizontal strip to about 94 %)
    expectTwoPixelLine (image, false, 40, 3, 26, yellow, 24);
    for (int x = 3; x <= 26; ++x)
    {
        EXPECT_TRUE (pixelNear (image, x, 50, centreLine));
        EXPECT_TRUE (pixelNear (image, x, 51, centreLine));
        EXPECT_TRUE (transparentAt (image, x, 52));
    }

    // The outline is one pixel thick, centred on the edge: half of the edge
    // pixels, nothing further in.
    const auto edge = image.getPixelAt (0, 70);
    EXPECT_TRUE (hueOf (edge, outline));
    EXPECT_NEAR (edge.getAlpha(), 128, 20);
    EXPECT_TRUE (transparentAt (image, 1, 70));

    image = s.draw (99.0f);
    EXPECT_TRUE (pixelNear (image, 15, 97, yellow, 24));
    EXPECT_TRUE (pixelNear (image, 15, 98, yellow, 24));
    EXPECT_TRUE (transparentAt (image, 15, 96));

    image = s.draw (49.5f); // thumb rows 49 and 50; the centre line covers row 50
    EXPECT_TRUE (pixelNear (image, 15, 49, yellow, 24));
    EXPECT_TRUE (pixelNear (image, 15, 50, centreLine, 24));
}

// The bars: a thick rounded outline and an orange line two pixels thick
// across the bar at the value, lengthwise for the vertical bar and across
// its full height for the horizontal one.
TEST (LinearSlider, BarsDrawOutlineAndOrangeLevelLine)
{
    {
        Linear s (juce::Slider::LinearBarVertical, 30, 100);
        const auto image = s.draw (60.0f);
        for (int x = 2; x <= 27; ++x)
        {
            EXPECT_TRUE (pixelNear (image, x, 60, orange));
            EXPECT_TRUE (pixelNear (image, x, 61, orange));
            EXPECT_TRUE (transparentAt (image, x, 59));
            EXPECT_TRUE (transparentAt (image, x, 62));
        }
        EXPECT_TRUE (pixelNear (image, 0, 30, outline));
        EXPECT_TRUE (pixelNear (image, 29, 30, outline));
        EXPECT_TRUE (pixelNear (image, 15, 0, outline));
        EXPECT_TRUE (transparentAt (image, 1, 30)); // thickness 2, centred on the edge
        EXPECT_TRUE (transparentAt (image, 0, 0));  // rounded corner
    }
    {
        Linear s (juce::Slider::LinearBar, 100, 30);
        const auto image = s.draw (60.0f);
        for (int y = 2; y <= 27; ++y)
        {
            EXPECT_TRUE (pixelNear (image, 60, y, orange));
            EXPECT_TRUE (pixelNear (image, 61, y, orange));
            EXPECT_TRUE (transparentAt (image, 59, y));
            EXPECT_TRUE (transparentAt (image, 62, y));
        }
        EXPECT_TRUE (pixelNear (image, 30, 0, outline));
        EXPECT_TRUE (pixelNear (image, 30, 29, outline));
        EXPECT_TRUE (pixelNear (image, 0, 15, outline));
        EXPECT_TRUE (transparentAt (image, 0, 0));
    }
}

// With the table's grey and no colour on the slider the bar's gradient runs
// from grey darker (0x5B) at the bottom edge to grey (0x80) at the top.
TEST (LinearSlider, ThreeValueVerticalFillsGradientBarBetweenThePositions)
{
    Linear s (juce::Slider::ThreeValueVertical, 30, 100);

    auto image = s.draw (50.0f, 98.0f, 2.0f);
    EXPECT_TRUE (pixelNear (image, 15, 97, grey (0x5b + 37 * 25 / 1000), 2)); // 2.5 % of the way up
    EXPECT_TRUE (pixelNear (image, 15, 2, grey (0x80 - 37 * 25 / 1000), 2));
    for (int y = 3; y < 97; ++y)
        EXPECT_GE (image.getPixelAt (15, y).getRed(), image.getPixelAt (15, y + 1).getRed()) << "row " << y;

    // Only between the two positions.
    image = s.draw (50.0f, 80.0f, 20.0f);
    EXPECT_TRUE (pixelNear (image, 15, 21, grey (0x78), 2));
    EXPECT_TRUE (pixelNear (image, 15, 78, grey (0x63), 2));
    EXPECT_TRUE (transparentAt (image, 15, 18));
    EXPECT_TRUE (transparentAt (image, 15, 81));
    EXPECT_TRUE (pixelNear (image, 0, 10, outline));
    EXPECT_TRUE (pixelNear (image, 0, 50, grey (0x6d), 2)); // the bar covers the outline

    // Coinciding positions: a bar one pixel high at the upper position...
    image = s.draw (50.0f, 50.0f, 50.0f);
    EXPECT_TRUE (pixelNear (image, 15, 50, grey (0x6d), 2));
    EXPECT_TRUE (transparentAt (image, 15, 49));
    EXPECT_TRUE (transparentAt (image, 15, 51));

    // ...whose top never goes above row 2.
    image = s.draw (0.0f, 0.0f, 0.0f);
    EXPECT_TRUE (pixelNear (image, 15, 2, grey (0x80), 2));
    EXPECT_TRUE (transparentAt (image, 15, 1));
    EXPECT_TRUE (transparentAt (image, 15, 3));
}

TEST (LinearSlider, ThreeValueHorizontalStartsTwoPixelsRightOfTheLowerPosition)
{
    Linear s (juce::Slider::ThreeValueHorizontal, 100, 30);

    const auto image = s.draw (50.0f, 20.0f, 70.0f);
    EXPECT_TRUE (transparentAt (image, 21, 15));
    EXPECT_TRUE (pixelNear (image, 22, 15, grey (0x63), 2));
    EXPECT_TRUE (pixelNear (image, 71, 15, grey (0x75), 2));
    EXPECT_TRUE (transparentAt (image, 72, 15));
    for (int x = 22; x < 71; ++x)
        EXPECT_LE (image.getPixelAt (x, 15).getRed(), image.getPixelAt (x + 1, 15).getRed()) << "column " << x;
    EXPECT_TRUE (pixelNear (image, 10, 0, outline));
    EXPECT_TRUE (pixelNear (image, 90, 29, outline));
    EXPECT_TRUE (pixelNear (image, 0, 15, outline));
    EXPECT_TRUE (pixelNear (image, 50, 0, grey (0x6d), 2)); // the bar covers the outline
}

// Unlike the knobs, the bars take the slider's own background colour: red
// runs from red darker at the bottom to red with hue 0.5 (cyan) at the top.
TEST (LinearSlider, ThreeValueGradientStartsFromTheSlidersOwnBackground)
{
    Linear s (juce::Slider::ThreeValueVertical, 30, 100);
    s.slider.setColour (juce::Slider::backgroundColourId, juce::Colours::red);

    const auto image = s.draw (50.0f, 100.0f, 0.0f);
    EXPECT_TRUE (pixelNear (image, 15, 99, juce::Colour (0xffb60000), 6));
    EXPECT_TRUE (pixelNear (image, 15, 2, juce::Colour (0xff00ffff).interpolatedWith (juce::Colour (0xffb60000), 0.025f), 6));
}

// The two-value styles draw nothing, and no text box shows whatever the
// slider asks for.
TEST (LinearSlider, TwoValueStylesDrawNothing)
{
    for (auto style : { juce::Slider::TwoValueHorizontal, juce::Slider::TwoValueVertical })
    {
        OrvikUIFeel lf;
        juce::Slider slider (style, juce::Slider::TextBoxBelow);
        slider.setRange (0.0, 10.0);
        slider.setMinAndMaxValues (2.0, 8.0, juce::dontSendNotification);
        slider.setLookAndFeel (&lf);
        slider.setSize (100, 60);

        EXPECT_TRUE (nothingPainted (render (slider))) << "style " << (int) style;
        slider.setLookAndFeel (nullptr);
    }
}

// A real slider component: its value box, where there is one, is drawn in
// white with no outline at the place the layout gives it, whatever text-box
// colours the slider carries.
TEST (LinearSlider, VerticalBarShowsWhiteValueTextOverItsLowerPart)
{
    OrvikUIFeel lf;
    juce::Slider slider (juce::Slider::LinearBarVertical, juce::Slider::TextBoxBelow);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::red);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::red);
    slider.setRange (0.0, 100.0, 1.0);
    slider.setValue (88.0, juce::dontSendNotification);
    slider.setLookAndFeel (&lf);
    slider.setSize (40, 100);

    const auto image = render (slider);
    const auto white = boundsWhere (image, [] (juce::Colour c) {
        return c.getAlpha() > 100 && c.getRed() > 245 && c.getGreen() > 245 && c.getBlue() > 245;
    });

    EXPECT_FALSE (white.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (0, 70, 40, 15).contains (white)) << white.toString();
    EXPECT_TRUE (boundsWhere (image, [] (juce::Colour c) {
                     return c.getAlpha() > 60 && c.getRed() > 200 && c.getGreen() < 60;
                 }).isEmpty()) << "red text or outline";
    // The level line: value 88 of 100 sits near the top of the bar.
    EXPECT_TRUE (hueOf (strongestNear (image, 20.0f, 12.0f), orange, 10));

    slider.setLookAndFeel (nullptr);
}

TEST (SliderLayout, OnlyTheVerticalBarAndIncDecButtonsGetAValueBox)
{
    using R = juce::Rectangle<int>;
    struct Case { juce::Slider::SliderStyle style; int w, h; R slider, textBox; };
    const Case cases[] = {
        { juce::Slider::LinearBarVertical, 40, 100, { 0, 0, 40, 100 }, { 0, 70, 40, 15 } },
        { juce::Slider::LinearBarVertical, 40, 25, { 0, 0, 40, 25 }, { 0, 17, 40, 15 } },
        { juce::Slider::IncDecButtons, 60, 21, { 0, 0, 60, 10 }, { 0, 10, 60, 10 } },
        { juce::Slider::IncDecButtons, 60, 40, { 0, 0, 60, 20 }, { 0, 20, 60, 20 } },
        { juce::Slider::RotaryVerticalDrag, 90, 80, { 0, 0, 90, 80 }, {} },
        { juce::Slider::Rotary, 50, 50, { 0, 0, 50, 50 }, {} },
        { juce::Slider::LinearHorizontal, 100, 30, { 0, 0, 100, 30 }, {} },
        { juce::Slider::LinearBar, 100, 30, { 0, 0, 100, 30 }, {} },
        { juce::Slider::ThreeValueVertical, 30, 100, { 0, 0, 30, 100 }, {} },
        { juce::Slider::TwoValueHorizontal, 100, 30, { 0, 0, 100, 30 }, {} },
    };

    OrvikUIFeel lf;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("style " + juce::String ((int) c.style) + ", " + juce::String (c.w) + " x " + juce::String (c.h));
        juce::Slider slider (c.style, juce::Slider::TextBoxBelow);
        slider.setLookAndFeel (&lf);
        slider.setBounds (7, 9, c.w, c.h); // the layout is in the slider's own coordinates

        const auto layout = lf.getSliderLayout (slider);
        EXPECT_EQ (layout.sliderBounds, c.slider);
        EXPECT_EQ (layout.textBoxBounds, c.textBox);

        // The framework puts the value label where the layout says.
        juce::Label* valueBox = nullptr;
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                valueBox = label;
        ASSERT_NE (valueBox, nullptr);
        EXPECT_EQ (valueBox->getBounds(), c.textBox);

        slider.setLookAndFeel (nullptr);
    }
}

// An odd height leaves the bottom row to neither half; the framework's
// buttons stay inside the upper half.
TEST (SliderLayout, IncDecButtonsSplitTheHeightInTwoHalves)
{
    OrvikUIFeel lf;
    juce::Slider slider (juce::Slider::IncDecButtons, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&lf);
    slider.setSize (60, 21);

    int buttons = 0;
    for (auto* child : slider.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            ++buttons;
            EXPECT_TRUE (juce::Rectangle<int> (0, 0, 60, 10).contains (button->getBounds()))
                << button->getBounds().toString();
        }
    EXPECT_EQ (buttons, 2);

    slider.setLookAndFeel (nullptr);
}

TEST (SliderLayout, ValueBoxIsWhiteTextWithoutOutline)
{
    OrvikUIFeel lf;
    juce::Slider slider (juce::Slider::LinearBarVertical, juce::Slider::TextBoxBelow);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::red);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::red);
    std::unique_ptr<juce::Label> label (lf.createSliderTextBox (slider));

    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_EQ (label->findColour (juce::Label::outlineColourId).getAlpha(), 0);
    // The rest is the framework's value box: editable by typing, centred.
    EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
}
