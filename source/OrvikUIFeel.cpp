#include "OrvikUIFeel.h"

// Placeholder bodies: the base's drawing until the look is built.
OrvikUIFeel::OrvikUIFeel() = default;
OrvikUIFeel::~OrvikUIFeel() = default;

void OrvikUIFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool h, bool d)
{
    LookAndFeel_V4::drawButtonBackground (g, b, c, h, d);
}

juce::Font OrvikUIFeel::getTextButtonFont (juce::TextButton& b, int h) { return LookAndFeel_V4::getTextButtonFont (b, h); }
void OrvikUIFeel::drawPopupMenuBackground (juce::Graphics& g, int w, int h) { LookAndFeel_V4::drawPopupMenuBackground (g, w, h); }
juce::Font OrvikUIFeel::getPopupMenuFont() { return LookAndFeel_V4::getPopupMenuFont(); }
juce::Font OrvikUIFeel::getLabelFont (juce::Label& l) { return LookAndFeel_V4::getLabelFont (l); }

void OrvikUIFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float p, float mn, float mx,
                                    juce::Slider::SliderStyle st, juce::Slider& s)
{
    LookAndFeel_V4::drawLinearSlider (g, x, y, w, h, p, mn, mx, st, s);
}

void OrvikUIFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float p, float a0, float a1,
                                    juce::Slider& s)
{
    LookAndFeel_V4::drawRotarySlider (g, x, y, w, h, p, a0, a1, s);
}

juce::Label* OrvikUIFeel::createSliderTextBox (juce::Slider& s) { return LookAndFeel_V4::createSliderTextBox (s); }
juce::Slider::SliderLayout OrvikUIFeel::getSliderLayout (juce::Slider& s) { return LookAndFeel_V4::getSliderLayout (s); }
juce::Font OrvikUIFeel::getFont (float height) const { return juce::Font ("Raleway", "Light", height); }
