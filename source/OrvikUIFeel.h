#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in's look: its colour table and font, and its own drawing of
// sliders, text buttons and popup menus.
class OrvikUIFeel : public juce::LookAndFeel_V4
{
public:
    OrvikUIFeel();
    ~OrvikUIFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // The popup that shows a knob's value while it is dragged or hovered.
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;

    // The plug-in's one typeface at the given height.
    juce::Font getFont (float height = 15.0f) const;

private:
    // One drawing per linear style: a bar with a line at the value, a line
    // with a thumb, or a filled range between the minimum and maximum.
    static void drawVerticalBar (juce::Graphics&, int x, int y, int width, int height, float sliderPos);
    static void drawHorizontalBar (juce::Graphics&, int x, int y, int width, int height, float sliderPos);
    static void drawVerticalLine (juce::Graphics&, int x, int y, int width, int height, float sliderPos);
    static void drawHorizontalLine (juce::Graphics&, int x, int y, int width, int height, float sliderPos);
    static void drawVerticalRange (juce::Graphics&, int x, int y, int width, int height,
                                   float minSliderPos, float maxSliderPos, const juce::Slider&);
    static void drawHorizontalRange (juce::Graphics&, int x, int y, int width, int height,
                                     float minSliderPos, float maxSliderPos, const juce::Slider&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvikUIFeel)
};
