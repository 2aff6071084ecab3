/*
 * Draws buttons, popup menus, sliders and value bubbles for JUCE components. The constructor fills
 * a colour table, which the button and knob code read back through findColour, while the linear
 * sliders mostly use fixed colours. drawLinearSlider hands each style to its own helper, and
 * getSliderLayout decides the area those helpers draw in. Every font comes from getFont, with the
 * height varying by use.
 */
#include "OrvikUIFeel.h"

namespace
{
// drawBubble uses this constant directly, so changing a table entry in the constructor leaves the
// bubble's outline as it is.
const juce::Colour green (87, 136, 108);
const juce::Colour palePink (248, 199, 204);

// The linear styles use fixed colours, not the table.
const juce::Colour outlineColour = juce::Colours::blanchedalmond;
const juce::Colour centreLineColour = juce::Colours::blanchedalmond.darker (0.4f);
} // namespace

// The entries are defaults: a component's findColour prefers a colour set on the component itself
// and falls back to this table.
OrvikUIFeel::OrvikUIFeel()
{
    setColour (juce::Slider::backgroundColourId, juce::Colours::grey);
    setColour (juce::Slider::trackColourId, green);
    setColour (juce::Slider::thumbColourId, palePink);
    setColour (juce::Slider::rotarySliderFillColourId, green);
    setColour (juce::TextButton::textColourOnId, juce::Colours::antiquewhite);
    setColour (juce::TextButton::textColourOffId, juce::Colours::antiquewhite);
    setColour (juce::TextButton::buttonColourId, green);
    setColour (juce::TextButton::buttonOnColourId, juce::Colours::pink);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::black);
    setColour (juce::SidePanel::backgroundColour, juce::Colours::black);
    setColour (juce::SidePanel::shadowBaseColour, juce::Colours::black);
}

OrvikUIFeel::~OrvikUIFeel() = default;

//==============================================================================
void OrvikUIFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool shouldDrawButtonAsHighlighted, bool)
{
    const auto bounds = button.getLocalBounds().toFloat();

    // The outline always takes our own colour; a button's own colour only tints it.
    g.setColour (findColour (juce::TextButton::buttonColourId));
    // The two-pixel stroke is centred on the bounds, so its outer half falls outside the button.
    g.drawRoundedRectangle (bounds, 3.0f, 2.0f);

    // withAlpha replaces the colour's own alpha, so even a transparent button colour tints at a
    // tenth. fillAll ignores the rounded corners and also goes over the outline.
    g.setColour (button.findColour (juce::TextButton::buttonColourId).withAlpha (0.1f));
    g.fillAll();

    const auto on = button.findColour (juce::TextButton::buttonOnColourId);

    // The pressed state comes from the button itself, not from the flag passed in.
    if (button.isDown())
    {
        // Opaque, so it hides the tint below. The hover and toggle layers use the same colour and
        // make no visible difference on top of it.
        g.setColour (on.withAlpha (1.0f));
        g.fillRoundedRectangle (bounds, 5.0f);
    }

    if (shouldDrawButtonAsHighlighted)
    {
        g.setColour (on.withAlpha (0.5f));
        g.fillRoundedRectangle (bounds, 5.0f);
    }

    if (button.getToggleState())
    {
        // Layers add up: a toggled button under the pointer gets 0.5 and then 0.8, which covers 1
        // - 0.5 * 0.2 = 0.9 of what lies below.
        g.setColour (on.withAlpha (0.8f));
        g.fillRoundedRectangle (bounds, 5.0f);
    }
}

juce::Font OrvikUIFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text scales with the button: a height of 20 gives a 14-pixel font.
    return getFont().withHeight ((float) buttonHeight * 0.7f);
}

void OrvikUIFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    // Paints black directly instead of reading the popup entry of the table, so a change of that
    // entry alone does not alter this fill.
    g.fillAll (juce::Colours::black);
}

juce::Font OrvikUIFeel::getPopupMenuFont()
{
    return getFont().withHeight (16.0f);
}

juce::Font OrvikUIFeel::getLabelFont (juce::Label&)
{
    // The label is not consulted, so a font set on it has no effect here.
    return getFont();
}

//==============================================================================
void OrvikUIFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                    float sliderPos, float minSliderPos, float maxSliderPos,
                                    juce::Slider::SliderStyle, juce::Slider& slider)
{
    // The slider's own style decides, not the one passed in.
    switch (slider.getSliderStyle())
    {
        case juce::Slider::LinearBarVertical:
            drawVerticalBar (g, x, y, width, height, sliderPos);
            break;
        case juce::Slider::LinearBar:
            drawHorizontalBar (g, x, y, width, height, sliderPos);
            break;
        case juce::Slider::LinearVertical:
            drawVerticalLine (g, x, y, width, height, sliderPos);
            break;
        case juce::Slider::LinearHorizontal:
            drawHorizontalLine (g, x, y, width, height, sliderPos);
            break;
        // The range styles pass on both end positions in place of sliderPos; the middle value is
        // not drawn. The slider goes along for its background colour.
        case juce::Slider::ThreeValueVertical:
            drawVerticalRange (g, x, y, width, height, minSliderPos, maxSliderPos, slider);
            break;
        case juce::Slider::ThreeValueHorizontal:
            drawHorizontalRange (g, x, y, width, height, minSliderPos, maxSliderPos, slider);
            break;

        // Two-value sliders draw nothing; the rest never come here.
        case juce::Slider::TwoValueVertical:
        case juce::Slider::TwoValueHorizontal:
        case juce::Slider::Rotary:
        case juce::Slider::RotaryHorizontalDrag:
        case juce::Slider::RotaryVerticalDrag:
        case juce::Slider::RotaryHorizontalVerticalDrag:
        case juce::Slider::IncDecButtons:
            break;
    }
}

void OrvikUIFeel::drawVerticalBar (juce::Graphics& g, int x, int y, int width, int height, float sliderPos)
{
    g.setColour (outlineColour);
    g.drawRoundedRectangle (juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height), 5.0f, 2.0f);
    g.setColour (juce::Colours::orange);
    // A marker two pixels high with its top edge at sliderPos; the bar is not filled up to the
    // value.
    g.fillRoundedRectangle ((float) x, sliderPos, (float) width, 2.0f, 1.0f);
}

void OrvikUIFeel::drawHorizontalBar (juce::Graphics& g, int x, int y, int width, int height, float sliderPos)
{
    g.setColour (outlineColour);
    g.drawRoundedRectangle (juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height), 5.0f, 2.0f);
    g.setColour (juce::Colours::orange);
    // The same marker turned on its side: sliderPos is its left edge.
    g.fillRoundedRectangle (sliderPos, (float) y, 2.0f, (float) height, 1.0f);
}

void OrvikUIFeel::drawVerticalLine (juce::Graphics& g, int x, int y, int width, int height, float sliderPos)
{
    g.setColour (outlineColour);
    g.drawRoundedRectangle (juce::Rectangle<int> (x, y, width, height).toFloat(), 1.0f, 1.0f);

    // Positions here count from zero, not from y, which relies on getSliderLayout placing the
    // slider area at the origin.
    const juce::Rectangle<int> centreLine (x, height / 2, width, 2);
    // Keeps the two-pixel thumb off the bottom edge: at height 100, a position of 99 becomes 97,
    // while 40 passes unchanged.
    const auto q = sliderPos >= (float) (height - 3) ? (float) (height - 3) : sliderPos;
    const juce::Rectangle<int> thumb (0, (int) q, width, 2);

    g.setColour (juce::Colours::yellow);
    g.fillRoundedRectangle (thumb.toFloat(), 5.0f);
    // Painted last, so at mid-travel the centre line covers the thumb: at height 100 and position
    // 50, both take rows 50 and 51.
    g.setColour (centreLineColour);
    g.fillRoundedRectangle (centreLine.toFloat(), 3.0f);
}

void OrvikUIFeel::drawHorizontalLine (juce::Graphics& g, int x, int y, int width, int height, float sliderPos)
{
    g.setColour (outlineColour);
    g.drawRoundedRectangle (juce::Rectangle<int> (x, y, width, height).toFloat(), 2.0f, 2.0f);

    const juce::Rectangle<int> centreLine (width / 2, y, 1, height);
    // The same limit along the width: at width 200, a position of 199 becomes 197.
    const auto q = sliderPos >= (float) (width - 3) ? (float) (width - 3) : sliderPos;
    const juce::Rectangle<int> thumb ((int) q, 0, 2, 20);

    g.setColour (juce::Colours::orange);
    g.fillRoundedRectangle (thumb.toFloat(), 2.0f);
    g.setColour (centreLineColour);
    g.fillRoundedRectangle (centreLine.toFloat(), 2.0f);
}

void OrvikUIFeel::drawVerticalRange (juce::Graphics& g, int x, int y, int width, int height,
                                     float minSliderPos, float maxSliderPos, const juce::Slider& slider)
{
    g.setColour (outlineColour);
    g.drawRoundedRectangle (juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height), 5.0f, 2.0f);

    // Vertical positions grow downwards, so the minimum has the larger one: 80 and 30 give a bar
    // from 30 that is 50 high. Equal positions still leave a one-pixel line.
    const auto barHeight = juce::jlimit (1.0f, (float) height, minSliderPos - maxSliderPos);
    // Keeps the bar's top two pixels clear of either edge. jlimit needs its limits in order, so
    // the height must be at least 4.
    const auto barTop = juce::jlimit (2.0f, (float) height - 2.0f, maxSliderPos);
    const juce::Rectangle<float> bar ((float) x, barTop, (float) width, barHeight);

    const auto base = slider.findColour (juce::Slider::backgroundColourId);
    // The gradient spans the whole slider, not the bar, so a given height keeps its colour as the
    // range moves. A grey base has no saturation, so withHue leaves it grey and just the
    // brightness changes.
    g.setGradientFill (juce::ColourGradient (base.darker (0.4f), (float) (width / 2), (float) height,
                                             base.withHue (0.5f), (float) (width / 2), 0.0f, false));
    g.fillRect (bar);
}

void OrvikUIFeel::drawHorizontalRange (juce::Graphics& g, int x, int y, int width, int height,
                                       float minSliderPos, float maxSliderPos, const juce::Slider& slider)
{
    g.setColour (outlineColour);
    g.drawRoundedRectangle (juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height), 2.0f, 2.0f);

    // Horizontal positions grow to the right, so the subtraction is the other way round from
    // drawVerticalRange. Positions 30 and 80 give a bar from 32 to 82.
    const juce::Rectangle<float> bar (minSliderPos + 2.0f, (float) y, maxSliderPos - minSliderPos, (float) height);

    const auto base = slider.findColour (juce::Slider::backgroundColourId);
    // Runs from dark at the left edge to the changed hue at the right, again fixed to the slider
    // rather than the bar.
    g.setGradientFill (juce::ColourGradient (base.darker (0.4f), 0.0f, (float) (height / 2),
                                             base.withHue (0.5f), (float) width, (float) (height / 2), false));
    g.fillRect (bar);
}

void OrvikUIFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                    float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                    juce::Slider&)
{
    // For an area of 100 by 100 the radius is about 47.6 and the centre (50, 55). A full circle
    // would reach below the area, but with JUCE's default angles the arc is open at the bottom and
    // its ends stop near y = 93.5.
    const auto radius = juce::jmin ((float) width / 2.1f, (float) height / 2.1f);
    const auto centreX = (float) x + (float) width * 0.5f;
    const auto centreY = (float) y + (float) height * 0.55f;
    const auto left = centreX - radius;
    const auto top = centreY - radius;
    const auto side = radius * 2.0f;
    // Angles are in radians, clockwise from the top. With a start of 1.2 pi and an end of 2.8 pi,
    // a proportion of 0.5 gives 2 pi, which points straight up.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // A tenth of 45% of the shorter side, capped at 1.5: a 20-pixel knob gets 0.9, and from about
    // 34 pixels up the width stays the same.
    const auto lineWidth = juce::jmin (15.0f, (float) juce::jmin (width, height) * 0.45f) * 0.1f;

    // Our own colours only: a slider's colours never change the knob.
    g.setColour (findColour (juce::Slider::trackColourId));
    juce::Path arc;
    // The last argument starts a new sub-path at the arc's first point; without it a line would
    // lead there from the path's origin.
    arc.addArc (left, top, side, side, rotaryStartAngle, rotaryEndAngle, true);
    g.strokePath (arc, juce::PathStrokeType (lineWidth));

    juce::Path pointer;
    // Built pointing up around the origin and covering the outer half of the radius. It must be
    // rotated before it is moved to the centre, or it would swing around the component's corner
    // instead.
    pointer.addRectangle (-1.0f, -radius, 2.0f, radius * 0.5f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centreX, centreY));

    g.setColour (findColour (juce::Slider::thumbColourId));
    g.fillPath (pointer);
}

juce::Label* OrvikUIFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    // Set after the base class has given the label its colours, so these win: no visible outline,
    // and white text whatever the slider's own text colour. The caller takes ownership of the
    // label.
    label->setColour (juce::Label::outlineColourId, juce::Colours::white.withAlpha (0.0f));
    label->setColour (juce::Label::textColourId, juce::Colours::white);
    return label;
}

juce::Slider::SliderLayout OrvikUIFeel::getSliderLayout (juce::Slider& slider)
{
    const auto w = slider.getLocalBounds().getWidth();
    const auto h = slider.getLocalBounds().getHeight();

    // Only the vertical bar and the inc/dec buttons show a value box; every
    // other style, rotary included, uses the whole component.
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 0, w, h };
    layout.textBoxBounds = {};

    const auto style = slider.getSliderStyle();

    // The box lies over the bar, whose bounds stay the full component: at height 100 it covers
    // rows 70 to 84.
    if (style == juce::Slider::LinearBarVertical)
        layout.textBoxBounds = { 0, (int) (h * 0.7), w, 15 };

    if (style == juce::Slider::IncDecButtons)
    {
        // Buttons take the upper half and the value the lower. Rounding down leaves a spare row at
        // odd heights: 41 gives 20 and 20.
        const auto half = (int) ((float) h * 0.5f);
        layout.sliderBounds = { 0, 0, w, half };
        layout.textBoxBounds = { 0, half, w, half };
    }

    return layout;
}

juce::Font OrvikUIFeel::getFont (float height) const
{
    // The one place that names the typeface and style, so a change here reaches buttons, menus,
    // labels and slider popups alike.
    return juce::Font ("Raleway", "Light", height);
}

//==============================================================================
void OrvikUIFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                              const juce::Rectangle<float>& body)
{
    // A dark tag with the knobs' green outline; the text comes on top.
    const auto area = body.reduced (0.5f);
    // The alpha of 0xE0 lets a little of what lies behind show through. The tip position is not
    // used, so the bubble has no arrow.
    g.setColour (juce::Colour (0xE0101018));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (green);
    // The half-pixel inset of the area keeps this one-pixel stroke, centred on the edge, inside
    // the body.
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
}

juce::Font OrvikUIFeel::getSliderPopupFont (juce::Slider&)
{
    return getFont (14.0f);
}

// The result is a bit mask of allowed sides; below is left out.
int OrvikUIFeel::getSliderPopupPlacement (juce::Slider&)
{
    // Above the knob where the window has room, else beside it.
    return juce::BubbleComponent::above | juce::BubbleComponent::left | juce::BubbleComponent::right;
}
