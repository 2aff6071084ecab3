#include "AudioFixtures.h"
#include "OrvikUIFeel.h"
#include "Pixels.h"

#include <gtest/gtest.h>

using namespace vexlo::looktest;

namespace
{
const juce::Colour green (0xff57886c);
const juce::Colour pink (0xffffc0cb);
const juce::Colour black = juce::Colours::black;

// What a stack of layers gives over an opaque background.
juce::Colour over (juce::Colour base, std::initializer_list<juce::Colour> layers)
{
    for (auto layer : layers)
        base = base.overlaidWith (layer);
    return base;
}

// A 100 x 40 text button without text, so that only the background shows.
struct Button
{
    Button()
    {
        button.setLookAndFeel (&lf);
        button.setSize (100, 40);
    }

    ~Button() { button.setLookAndFeel (nullptr); }

    juce::Image paint() { return render (button, black); }

    OrvikUIFeel lf;
    juce::TextButton button;
};

// Three points: on the outline at the top edge, inside, and the square
// corner that the rounded fills (corner 5) leave out.
constexpr int edgeX = 50, edgeY = 0, insideX = 50, insideY = 20, cornerX = 0, cornerY = 0;
} // namespace

// Each state's layers: a green outline under a 10 % green tint of the whole
// rectangle; pressed adds opaque pink, hovered (and pressed, which is also
// "over") half pink, toggled 80 % pink, each a rounded fill of corner 5.
TEST (TextButton, BackgroundLayersFollowTheButtonsState)
{
    const auto tint = green.withAlpha (0.1f);
    const auto idleEdge = over (black, { green, tint });
    const auto idleInside = over (black, { tint });

    struct Case
    {
        const char* name;
        juce::Button::ButtonState state;
        bool toggled;
        std::vector<juce::Colour> pinkLayers;
    };
    const Case cases[] = {
        { "idle", juce::Button::buttonNormal, false, {} },
        { "hovered", juce::Button::buttonOver, false, { pink.withAlpha (0.5f) } },
        { "pressed", juce::Button::buttonDown, false, { pink, pink.withAlpha (0.5f) } },
        { "toggled", juce::Button::buttonNormal, true, { pink.withAlpha (0.8f) } },
        { "toggled, hovered", juce::Button::buttonOver, true, { pink.withAlpha (0.5f), pink.withAlpha (0.8f) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Button b;
        b.button.setToggleState (c.toggled, juce::dontSendNotification);
        b.button.setState (c.state);
        const auto image = b.paint();

        auto edge = idleEdge, inside = idleInside;
        for (auto layer : c.pinkLayers)
        {
            edge = edge.overlaidWith (layer);
            inside = inside.overlaidWith (layer);
        }

        EXPECT_TRUE (pixelNear (image, edgeX, edgeY, edge));
        EXPECT_TRUE (pixelNear (image, insideX, insideY, inside));
        EXPECT_TRUE (pixelNear (image, 99, 20, edge));
        // The rounded fills leave the square corner to the outline and tint.
        const auto corner = image.getPixelAt (cornerX, cornerY);
        EXPECT_LT (corner.getRed(), 0x60) << hex (corner);
        EXPECT_GT (corner.getGreen(), 0x60) << hex (corner);
    }
}

// A button's own colour tints it but never reaches the outline.
TEST (TextButton, OwnColourChangesTheTintNotTheOutline)
{
    Button b;
    b.button.setColour (juce::TextButton::buttonColourId, juce::Colours::blue);
    const auto image = b.paint();

    EXPECT_TRUE (pixelNear (image, edgeX, edgeY, over (black, { green, juce::Colours::blue.withAlpha (0.1f) })));
    EXPECT_TRUE (pixelNear (image, insideX, insideY, over (black, { juce::Colours::blue.withAlpha (0.1f) })));
}

// The pressed look comes from the button's state, not from the flag or the
// colour the caller passes.
TEST (TextButton, PressedLookIsReadFromTheButton)
{
    Button idle;
    const auto drawnAsDown = render (100, 40, [&] (juce::Graphics& g) {
        idle.lf.drawButtonBackground (g, idle.button, juce::Colours::red, false, true);
    }, black);
    EXPECT_TRUE (pixelNear (drawnAsDown, insideX, insideY, over (black, { green.withAlpha (0.1f) })));

    Button pressed;
    pressed.button.setState (juce::Button::buttonDown);
    const auto drawnAsUp = render (100, 40, [&] (juce::Graphics& g) {
        pressed.lf.drawButtonBackground (g, pressed.button, juce::Colours::red, false, false);
    }, black);
    EXPECT_TRUE (pixelNear (drawnAsUp, insideX, insideY, pink));
}

TEST (TextButton, FontIsRalewayLightAtSevenTenthsOfTheHeight)
{
    OrvikUIFeel lf;
    juce::TextButton button;

    for (auto [height, expected] : { std::pair { 40, 28.0f }, { 25, 17.5f }, { 10, 7.0f } })
    {
        const auto font = lf.getTextButtonFont (button, height);
        EXPECT_EQ (font.getTypefaceName(), "Raleway");
        EXPECT_EQ (font.getTypefaceStyle(), "Light");
        EXPECT_FLOAT_EQ (font.getHeight(), expected) << "button height " << height;
    }
}

// Height of the ink of a text in a font, in pixels.
static float inkHeight (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path.getBounds().getHeight();
}

// The text as drawn: antique white, and its capitals about as tall as a 28
// pixel font makes them, so the size reaches the screen.
TEST (TextButton, TextIsDrawnInAntiqueWhiteAtTheButtonFontSize)
{
    OrvikUIFeel lf;
    juce::TextButton button ("HH");
    button.setLookAndFeel (&lf);
    button.setSize (200, 40);
    const auto image = render (button, black);
    button.setLookAndFeel (nullptr);

    // Brighter than the green outline (brightness 0.53) and its tint.
    const auto text = boundsWhere (image, [] (juce::Colour c) { return c.getBrightness() > 0.75f; });
    ASSERT_FALSE (text.isEmpty());

    juce::Colour brightest;
    for (int y = text.getY(); y < text.getBottom(); ++y)
        for (int x = text.getX(); x < text.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                brightest = image.getPixelAt (x, y);
    EXPECT_TRUE (colourNear (brightest, juce::Colours::antiquewhite, 6));

    EXPECT_NEAR ((float) text.getHeight(), inkHeight (lf.getTextButtonFont (button, 40), "HH"), 2.0f);
    EXPECT_GT (text.getHeight(), 14); // far above the 15-pixel label size
}

// Labels take the plug-in's font whatever their own.
TEST (Fonts, LabelAndPopupMenuAskForRalewayLight)
{
    OrvikUIFeel lf;
    juce::Label label ("label", "A");
    label.setFont (juce::Font ("Serif", 40.0f, juce::Font::bold));

    struct Case { const char* name; juce::Font font; float height; };
    const Case cases[] = { { "plain", lf.getFont(), 15.0f },
                           { "label", lf.getLabelFont (label), 15.0f },
                           { "popup menu", lf.getPopupMenuFont(), 16.0f } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.font.getTypefaceName(), "Raleway") << c.name;
        EXPECT_EQ (c.font.getTypefaceStyle(), "Light") << c.name;
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.name;
        EXPECT_FALSE (c.font.isBold()) << c.name;
    }
}

// A label whose own font is 40 high is drawn at 15 under the look-and-feel.
TEST (Fonts, LabelIsDrawnAtFifteenWhateverItsOwnFont)
{
    OrvikUIFeel lf;
    juce::Label label ("label", "HH");
    label.setFont (juce::Font (40.0f));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setLookAndFeel (&lf);
    label.setSize (200, 60);
    const auto image = render (label, black);
    label.setLookAndFeel (nullptr);

    const auto text = boundsWhere (image, [] (juce::Colour c) { return c.getBrightness() > 0.5f; });
    ASSERT_FALSE (text.isEmpty());

    EXPECT_NEAR ((float) text.getHeight(), inkHeight (lf.getFont(), "HH"), 2.0f);
    EXPECT_LT (text.getHeight(), 15);
}

TEST (PopupMenu, BackgroundIsOpaqueBlackOverTheWholeArea)
{
    OrvikUIFeel lf;
    const auto image = render (120, 80, [&] (juce::Graphics& g) { lf.drawPopupMenuBackground (g, 120, 80); },
                               juce::Colours::white);

    EXPECT_EQ (boundsWhere (image, [] (juce::Colour c) { return c != juce::Colours::black; }),
               juce::Rectangle<int>());
}

// A real menu window, painted by the framework with its items over our
// background. It opens inside a parent component rather than as a desktop
// window, which needs no window manager, and is painted at once: with no
// focused window in the process the framework closes menus within
// milliseconds.
TEST (PopupMenu, OpenMenuWindowHasOpaqueBlackBackground)
{
    OrvikUIFeel lf;
    juce::Component parent;
    parent.setSize (400, 300);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&lf);
    menu.addSectionHeader ("808's");
    menu.addItem (1, "First");
    menu.addItem (2, "Second");
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withParentComponent (&parent)
                            .withTargetScreenArea ({ 100, 100, 10, 10 }));

    juce::Component* window = nullptr;
    for (auto* child : parent.getChildren())
        if (child->getName() == "menu")
            window = child;

    ASSERT_NE (window, nullptr) << "no menu window opened";
    ASSERT_FALSE (window->getBounds().isEmpty());
    EXPECT_TRUE (window->isOpaque());

    const auto image = render (*window); // over transparency: any gap would show
    juce::PopupMenu::dismissAllActiveMenus();
    vexlo::test::pumpMessages (100);

    int blackPixels = 0, translucent = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            blackPixels += c == juce::Colours::black ? 1 : 0;
            translucent += c.getAlpha() != 255 ? 1 : 0;
        }

    EXPECT_EQ (translucent, 0);
    EXPECT_GT (blackPixels, image.getWidth() * image.getHeight() * 7 / 10);
    EXPECT_LT (blackPixels, image.getWidth() * image.getHeight()); // the items' text is on it
    for (auto [x, y] : { std::pair { 0, 0 }, { image.getWidth() - 1, 0 }, { 0, image.getHeight() - 1 },
                         { image.getWidth() - 1, image.getHeight() - 1 } })
        EXPECT_TRUE (pixelNear (image, x, y, juce::Colours::black, 0));
}

// The constructor's table, and a colour it leaves at the base's value.
TEST (ColourTable, ConstructorSetsThePalette)
{
    OrvikUIFeel lf;
    const std::pair<int, juce::uint32> table[] = {
        { juce::Slider::backgroundColourId, 0xff808080 },
        { juce::Slider::trackColourId, 0xff57886c },
        { juce::Slider::thumbColourId, 0xfff8c7cc },
        { juce::Slider::rotarySliderFillColourId, 0xff57886c },
        { juce::TextButton::textColourOnId, 0xfffaebd7 },
        { juce::TextButton::textColourOffId, 0xfffaebd7 },
        { juce::TextButton::buttonColourId, 0xff57886c },
        { juce::TextButton::buttonOnColourId, 0xffffc0cb },
        { juce::PopupMenu::backgroundColourId, 0xff000000 },
        { juce::SidePanel::backgroundColour, 0xff000000 },
        { juce::SidePanel::shadowBaseColour, 0xff000000 },
    };

    for (auto [id, argb] : table)
        EXPECT_EQ (lf.findColour (id).getARGB(), argb) << "colour id 0x" << juce::String::toHexString (id);

    juce::LookAndFeel_V4 base;
    for (int id : { (int) juce::Label::textColourId, (int) juce::Slider::textBoxTextColourId,
                    (int) juce::PopupMenu::highlightedBackgroundColourId })
        EXPECT_EQ (lf.findColour (id), base.findColour (id)) << "colour id 0x" << juce::String::toHexString (id);
}
