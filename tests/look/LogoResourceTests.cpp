#include "BinaryData.h"
#include "Pixels.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vexlo::looktest;

namespace
{
const juce::Colour logoColour (0xff97ceb9);

juce::File logoFile() { return juce::File (VEXLO_LOGO_FILE); }

std::unique_ptr<juce::Drawable> parseLogo()
{
    auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (BinaryData::LOGO_SVG_svg));
    return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
}
} // namespace

TEST (LogoResource, TableHoldsTheOneLogoUnderItsNames)
{
    EXPECT_EQ (BinaryData::namedResourceListSize, 1);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "LOGO_SVG_svg");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "LOGO_SVG.svg");
}

// The embedded bytes are the file's, followed by one zero byte that the size
// does not count.
TEST (LogoResource, DataIsTheFileFollowedByAZeroByte)
{
    juce::MemoryBlock file;
    ASSERT_TRUE (logoFile().loadFileAsData (file)) << logoFile().getFullPathName();

    int size = -1;
    const char* data = BinaryData::getNamedResource ("LOGO_SVG_svg", size);

    ASSERT_EQ (data, BinaryData::LOGO_SVG_svg);
    ASSERT_EQ (size, (int) file.getSize());
    EXPECT_EQ (size, BinaryData::LOGO_SVG_svgSize);
    EXPECT_EQ (std::memcmp (data, file.getData(), file.getSize()), 0);
    EXPECT_EQ (data[size], '\0');
    EXPECT_EQ (std::strlen (data), (size_t) size); // readable as zero-terminated text
}

// Lookup by the hash of the name's bytes alone (31 * hash + signed byte).
TEST (LogoResource, GetNamedResourceAnswersByHash)
{
    struct Case { const char* label; const char* name; bool found; };
    const Case cases[] = {
        { "resource name", "LOGO_SVG_svg", true },
        { "file name", "LOGO_SVG.svg", false },
        { "null name", nullptr, false },
        { "empty name", "", false },
        { "other name", "LOGO_SVG", false },
        // Same hash: +1 on one byte, -31 on the next.
        { "colliding name", "LOGO_SVG_swH", true },
        // Same hash only when bytes above 0x7F count as negative (0xEB = -21).
        { "colliding name with a high byte", "LOGO_SVG_sz\xEB", true },
    };

    for (const auto& c : cases)
    {
        int size = 12345;
        const char* data = BinaryData::getNamedResource (c.name, size);
        EXPECT_EQ (data, c.found ? BinaryData::LOGO_SVG_svg : nullptr) << c.label;
        EXPECT_EQ (size, c.found ? BinaryData::LOGO_SVG_svgSize : 0) << c.label;
    }
}

// The file-name lookup answers only for the list's own entries: it compares
// pointers, so a copy of the name, or no name at all, gives nothing.
TEST (LogoResource, OriginalFilenameAnswersForTheListsOwnEntries)
{
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[0]), "LOGO_SVG.svg");

    const char copy[] = "LOGO_SVG_svg";
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (copy), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (nullptr), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("LOGO_SVG.svg"), nullptr);
}

TEST (LogoResource, IsAnA4LandscapeSvgWithoutText)
{
    auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (BinaryData::LOGO_SVG_svg));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("svg"));
    EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 297 210");
    EXPECT_EQ (xml->getStringAttribute ("width"), "297mm");
    EXPECT_EQ (xml->getStringAttribute ("height"), "210mm");
    EXPECT_TRUE (juce::String::fromUTF8 (BinaryData::LOGO_SVG_svg).startsWith ("<?xml version=\"1.0\""));

    int elements = 0;
    std::function<void (const juce::XmlElement&)> visit = [&] (const juce::XmlElement& e) {
        ++elements;
        EXPECT_FALSE (e.hasTagName ("text") || e.hasTagName ("tspan") || e.hasTagName ("image")) << e.getTagName();
        EXPECT_FALSE (e.hasAttribute ("stroke-width")) << "stroked shape in " << e.getTagName();
        for (auto* child : e.getChildIterator())
            visit (*child);
    };
    visit (*xml);
    EXPECT_GT (elements, 1);
}

// The drawing fills the page: its bounds keep the page's 297 : 210 shape.
TEST (LogoResource, ParsesToADrawableWithThePagesProportions)
{
    auto logo = parseLogo();
    ASSERT_NE (logo, nullptr);

    const auto bounds = logo->getDrawableBounds();
    ASSERT_FALSE (bounds.isEmpty());
    EXPECT_NEAR (bounds.getWidth() / bounds.getHeight(), 297.0f / 210.0f, 0.03f);
}

// Fitted into the envelope panel's 50 x 40 box: the drawing spans the box's
// width centred in its height, in the one pale green, and is mostly lines.
TEST (LogoResource, RendersInPaleGreenAcrossTheLogoBox)
{
    auto logo = parseLogo();
    ASSERT_NE (logo, nullptr);

    const auto image = render (50, 40, [&] (juce::Graphics& g) {
        logo->setTransformToFit ({ 0.0f, 0.0f, 50.0f, 40.0f }, juce::RectanglePlacement::centred);
        logo->drawAt (g, 0.0f, 0.0f, 1.0f);
    });

    const auto ink = boundsWhere (image, [] (juce::Colour c) { return c.getAlpha() > 0; });
    EXPECT_LE (ink.getX(), 1);
    EXPECT_GE (ink.getRight(), 49);
    // 50 / 1.41 = 35.4 high, centred: rows 2 to 37.
    EXPECT_NEAR (ink.getY(), 2, 1);
    EXPECT_NEAR (ink.getBottom(), 38, 1);

    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() > 0)
                ++inked;
            if (c.getAlpha() > 128)
            {
                EXPECT_TRUE (hueOf (c, logoColour, 4)) << "at (" << x << ", " << y << ")";
            }
        }

    // A line drawing: some ink in every part, far from a filled block.
    EXPECT_GT (inked, 50 * 40 / 10);
    EXPECT_LT (inked, 50 * 40 / 2);
    for (auto quarter : { juce::Rectangle<int> (0, 0, 25, 20), { 25, 0, 25, 20 }, { 0, 20, 25, 20 }, { 25, 20, 25, 20 } })
        EXPECT_FALSE (boundsWhere (image.getClippedImage (quarter), [] (juce::Colour c) { return c.getAlpha() > 64; })
                          .isEmpty())
            << "no ink in " << quarter.toString();
}
