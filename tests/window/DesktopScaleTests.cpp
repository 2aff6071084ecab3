/*
 * Checks how desktop settings become a window scale. Two parsers take text, one a block of X
 * resources and the other a single GDK scale value, and give an optional that is empty when the
 * text holds no usable number. A third function compares the scale already in effect with the
 * requested one and gives the factor still missing.
 */
#include "DesktopScale.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
// The X resources as xrdb leaves them in RESOURCE_MANAGER, and the scale
// read from them: nothing where the database sets no usable Xft.dpi.
struct ResourceCase
{
    const char* resources;
    double scale; // 0: none
    // Becomes the suffix of the test's name, so it must be unique here and hold only letters,
    // digits and underscores.
    const char* name;

    // GoogleTest finds this by argument-dependent lookup; without it, a failure would print the
    // struct's raw bytes.
    friend void PrintTo (const ResourceCase& c, std::ostream* os) { *os << '"' << c.resources << '"'; }
};

class XftDpi : public ::testing::TestWithParam<ResourceCase> {};

TEST_P (XftDpi, GivesTheScaleOfItsDotsPerInch)
{
    const auto scale = DesktopScale::fromResources (GetParam().resources);

    // Zero means an empty optional, so it is tested apart: value_or (0.0) alone would also accept
    // a returned scale of 0.
    if (GetParam().scale == 0.0)
        EXPECT_FALSE (scale.has_value());
    else
        EXPECT_DOUBLE_EQ (scale.value_or (0.0), GetParam().scale);
}

// The scale is the dpi over 96: 144 gives 1.5, while 48 would give 0.5 and is refused.
INSTANTIATE_TEST_SUITE_P (
    Resources, XftDpi,
    ::testing::Values (ResourceCase { "Xft.dpi:\t192\n", 2.0, "twice" },
                       ResourceCase { "Xft.dpi: 144\n", 1.5, "one_and_a_half" },
                       ResourceCase { "Xft.antialias:\t1\nXft.dpi:\t96\nXft.hinting:\t1\n", 1.0, "among_others" },
                       ResourceCase { "*dpi: 192\n", 2.0, "by_a_wildcard" },
                       ResourceCase { "Xft.dpi: 120.5\n", 120.5 / 96.0, "fractional" },
                       ResourceCase { "Xcursor.size: 48\n", 0.0, "not_set" },
                       ResourceCase { "", 0.0, "empty" },
                       ResourceCase { "Xft.dpi: lots\n", 0.0, "not_a_number" },
                       ResourceCase { "Xft.dpi: 48\n", 0.0, "below_96" },
                       ResourceCase { "Xft.dpi: 100000\n", 0.0, "absurdly_high" },
                       ResourceCase { "Xft.dpi: nan\n", 0.0, "nan" },
                       ResourceCase { "Xft.dpi: 192", 2.0, "no_final_newline" },
                       ResourceCase { "Xft.dpi: \\\n192\n", 2.0, "continued_line" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (GdkScale, TakesWholeNumbersFromOneToFour)
{
    struct Case { const char* value; double scale; };

    // The whole text must be a number in range: "2x" gives none, not its leading 2.
    for (const auto& c : { Case { "2", 2.0 }, Case { "1", 1.0 }, Case { "4", 4.0 }, Case { "0", 0.0 }, Case { "5", 0.0 },
                           Case { "1.5", 0.0 }, Case { "2x", 0.0 }, Case { "", 0.0 }, Case { "-2", 0.0 } })
    {
        SCOPED_TRACE (c.value);
        const auto scale = DesktopScale::fromGdkScale (c.value);
        EXPECT_EQ (scale.value_or (0.0), c.scale);
    }

    EXPECT_FALSE (DesktopScale::fromGdkScale (nullptr).has_value());
}

// What JUCE found already is not applied twice; never less than 1.
TEST (DesktopScaleBeyondJuce, IsTheRestOfTheRequestedScale)
{
    struct Case { double juce, requested, extra; };

    // With 2 found and 1 requested the quotient 0.5 is raised to 1; a found scale of 0 can't
    // divide and also gives 1.
    for (const auto& c : { Case { 1.0, 2.0, 2.0 }, Case { 2.0, 2.0, 1.0 }, Case { 1.0, 1.5, 1.5 }, Case { 2.0, 1.0, 1.0 },
                           Case { 0.0, 2.0, 1.0 }, Case { 1.0, 1.0, 1.0 } })
        EXPECT_DOUBLE_EQ (DesktopScale::beyond (c.juce, c.requested), c.extra) << c.juce << " " << c.requested;
}
} // namespace
