#include "ParameterIDs.h"
#include "PluginEditor.h"
#include "WindowFixtures.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vexlo::test;

namespace
{
// An editor made the way a host makes one, and shown (the host makes it
// visible), so that hit-testing finds the components under a point.
struct EditorFixture : ::testing::Test
{
    EditorFixture()
    {
        editor.reset (processor.createEditor());
        editor->setVisible (true);
    }

    // The editor refers to the processor it was created from, so it has to go first.
    ~EditorFixture() override
    {
        editor = nullptr;
    }

    // These three search the current editor on every call, so they still work after a test has
    // replaced it. A pointer kept from before the replacement does not.
    WaveThumbnail* view() { return childOfType<WaveThumbnail> (*editor); }
    ADSRComponent* panel() { return childOfType<ADSRComponent> (*editor); }
    VexloMenu* strip() { return childOfType<VexloMenu> (*editor); }

    // The panel's knobs from left to right.
    std::vector<juce::Slider*> knobs()
    {
        // Sorting by x makes the order independent of how the children were added. Index i then
        // matches entry i of parameterIDs, which the tests rely on throughout.
        auto found = childrenOfType<juce::Slider> (*panel());
        std::sort (found.begin(), found.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
        return found;
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        return *processor.getValueTree().getParameter (id);
    }

    // In the parameter's own units, such as 3.3 for DECAY, while setValueNotifyingHost takes the 0
    // to 1 form. Tests therefore convert when they write but not when they read.
    float parameterValue (const juce::String& id)
    {
        return processor.getValueTree().getRawParameterValue (id)->load();
    }

    // Drops files at a point of the window the way JUCE's window does: the
    // target is the first component, from the one under the point up through
    // its parents, that is a file drop target interested in these files.
    bool dropAt (const juce::StringArray& files, juce::Point<int> position)
    {
        // A point outside the window finds no component, so the loop is skipped and the drop is
        // refused. Only parents are climbed, never siblings: a component lying beneath the one
        // that was hit is not asked.
        for (auto* c = editor->getComponentAt (position); c != nullptr; c = c->getParentComponent())
        {
            if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*> (c); target != nullptr && target->isInterestedInFileDrag (files))
            {
                // The target expects its own coordinates: window point (300, 150) reaches the
                // view, which starts at x = 6, as (294, 150).
                const auto local = c->getLocalPoint (editor.get(), position);
                target->filesDropped (files, local.x, local.y);
                // True means that a target accepted the drop, not that a file loaded; tests check
                // the loaded path separately.
                return true;
            }
        }

        return false;
    }

    // Members are destroyed in reverse order, so the processor outlives the editor and the folder
    // with the test files outlives both.
    TempFolder temp;
    VexloAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

const juce::String parameterIDs[] { ParameterIDs::attack, ParameterIDs::decay, ParameterIDs::sustain,
                                    ParameterIDs::release };

// A left-button mouse event on a component, as JUCE builds it for a press
// that began at downPosition.
juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition,
                             int clicks = 1, int keys = 0)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | keys),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPosition, now, clicks,
                             position != downPosition);
}

// Presses the knob at its centre, drags it straight up by the given distance
// and lets go.
void dragUp (juce::Slider& knob, float distance)
{
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    knob.mouseDown (mouseEvent (knob, centre, centre));

    // Moves in steps of 5 pixels, as a real drag sends many events, and each one names the
    // original press point. Up is negative y. A distance of 50 gives ten drags; 12 would give
    // drags at 5 and 10, with the release at 12.
    for (float dy = 5.0f; dy <= distance; dy += 5.0f)
        knob.mouseDrag (mouseEvent (knob, centre.translated (0.0f, -dy), centre));

    knob.mouseUp (mouseEvent (knob, centre.translated (0.0f, -distance), centre));
}

// Drags a pressed knob from one height to another in steps of a pixel, with
// the given keys held.
void dragBetween (juce::Slider& knob, juce::Point<float> down, float fromY, float toY, int keys)
{
    const auto step = toY < fromY ? -1.0f : 1.0f;

    for (auto y = fromY + step; step * (toY - y) >= 0.0f; y += step)
        knob.mouseDrag (mouseEvent (knob, { down.x, y }, down, 1, keys));
}

// In JUCE's order: the double-click comes after the second release.
void doubleClick (juce::Slider& knob)
{
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    knob.mouseDown (mouseEvent (knob, centre, centre));
    knob.mouseUp (mouseEvent (knob, centre, centre));
    // From the second press on, the events carry a click count of 2.
    knob.mouseDown (mouseEvent (knob, centre, centre, 2));
    knob.mouseUp (mouseEvent (knob, centre, centre, 2));
    knob.mouseDoubleClick (mouseEvent (knob, centre, centre, 2));
}
} // namespace

TEST_F (EditorFixture, WindowIsAFixed600By400)
{
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_FALSE (editor->isResizable());
}

TEST_F (EditorFixture, ChildrenArePlacedByProportion)
{
    ASSERT_NE (view(), nullptr);
    ASSERT_NE (panel(), nullptr);
    ASSERT_NE (strip(), nullptr);
    // In a 600 by 400 window the strip is the top tenth, the view leaves one hundredth free at
    // each side, and the panel is the bottom quarter. The view keeps the full height, so the strip
    // and the panel both overlap it.
    EXPECT_EQ (strip()->getBounds(), juce::Rectangle<int> (0, 0, 600, 40));
    EXPECT_EQ (view()->getBounds(), juce::Rectangle<int> (6, 0, 588, 400));
    EXPECT_EQ (panel()->getBounds(), juce::Rectangle<int> (0, 300, 600, 100));
}

TEST_F (EditorFixture, UncoveredSideColumnsShowTheBackgroundGrey)
{
    processor.loadFile (writeSineFile (temp, "stereo.wav", { 0.9f, 0.9f }, 48000).getFullPathName());
    const auto image = snapshot (*editor);

    // Rows 40 to 299 lie between the strip and the panel, which span the whole width. The view
    // covers columns 6 to 593, so the outermost, a middle and the innermost column of each margin
    // are sampled.
    for (int y = 40; y < 300; ++y)
        for (int x : { 0, 3, 5, 594, 597, 599 })
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colour (13, 13, 13)) << x << ", " << y;

    // Just inside, the view's gradient begins.
    EXPECT_NE (image.getPixelAt (6, 150), juce::Colour (13, 13, 13));
    // 593 is the view's last column: 6 + 588 - 1.
    EXPECT_NE (image.getPixelAt (593, 150), juce::Colour (13, 13, 13));
}

TEST_F (EditorFixture, EnvelopePanelIsInFrontOfTheWaveformView)
{
    ASSERT_TRUE (panel()->isAlwaysOnTop());
    // A higher child index is nearer the front, so the order from back to front is view, strip,
    // panel.
    EXPECT_GT (editor->getIndexOfChildComponent (panel()), editor->getIndexOfChildComponent (view()));
    EXPECT_GT (editor->getIndexOfChildComponent (panel()), editor->getIndexOfChildComponent (strip()));
    EXPECT_GT (editor->getIndexOfChildComponent (strip()), editor->getIndexOfChildComponent (view()));

    for (auto point : { juce::Point<int> (10, 300), juce::Point<int> (100, 350), juce::Point<int> (300, 310),
                        juce::Point<int> (285, 360), juce::Point<int> (593, 399) })
    {
        auto* hit = editor->getComponentAt (point);
        // The hit may be the panel itself or something inside it: (285, 360) falls on the first
        // knob, which covers x 240 to 329 and y 320 to 399 of the window.
        EXPECT_TRUE (hit == panel() || panel()->isParentOf (hit)) << point.toString();
    }
}

//==============================================================================
struct DropCase
{
    juce::Point<int> position;
    const char* where;

    friend void PrintTo (const DropCase& c, std::ostream* os) { *os << c.where << " " << c.position.toString(); }
};

class DropOnWindow : public EditorFixture, public ::testing::WithParamInterface<DropCase> {};

// Wherever it lands, a drop is offered to the same target: files it would
// load are taken, and a list with none (a text file, a folder named like a
// sound) is refused and leaves the loaded sample alone. A file named like a
// sound that does not decode is taken and leaves silence.
TEST_P (DropOnWindow, EveryPartOfTheWindowTakesWhatWouldLoad)
{
    const auto first = writeSineFile (temp, "first.wav", { 0.5f }, 4800);
    const auto audio = writeSineFile (temp, "take.wav", { 0.5f, 0.5f }, 4800);
    const auto text = temp.file ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("x"));
    const auto folder = temp.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    processor.loadFile (first.getFullPathName());

    EXPECT_FALSE (dropAt ({ text.getFullPathName(), folder.getFullPathName() }, GetParam().position));
    EXPECT_EQ (processor.getLoadedSamplePath(), first.getFullPathName());

    // Named like a sound, so taken; it does not decode, and leaves silence.
    const auto broken = temp.file ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio"));
    EXPECT_TRUE (dropAt ({ broken.getFullPathName() }, GetParam().position));
    EXPECT_EQ (processor.getWaveForm().getNumSamples(), 0);

    EXPECT_TRUE (dropAt ({ text.getFullPathName(), audio.getFullPathName() }, GetParam().position));
    EXPECT_EQ (processor.getLoadedSamplePath(), audio.getFullPathName());
}

INSTANTIATE_TEST_SUITE_P (
    Points, DropOnWindow,
    ::testing::Values (DropCase { { 300, 150 }, "view centre" },
                       DropCase { { 6, 150 }, "view's left edge" },
                       DropCase { { 5, 150 }, "left background column" },
                       DropCase { { 594, 150 }, "right background column" },
                       DropCase { { 300, 0 }, "menu strip's top edge" },
                       DropCase { { 10, 20 }, "menu strip's left end" },
                       DropCase { { 590, 39 }, "menu strip's bottom right" },
                       DropCase { { 300, 300 }, "envelope panel's top edge" },
                       DropCase { { 100, 370 }, "envelope panel over the logo" },
                       DropCase { { 285, 360 }, "attack knob" },
                       DropCase { { 599, 399 }, "bottom right corner" }),
    [] (const auto& testInfo) { return juce::String (testInfo.param.where).replaceCharacters (" '", "__").toStdString(); });

TEST_F (EditorFixture, ADroppedListLoadsItsAudioFilesInOrderAndNamesTheLast)
{
    const auto a = writeSineFile (temp, "pad.aiff", { 0.5f }, 4800);
    const auto b = writeSineFile (temp, "take.flac", { 0.5f, 0.2f }, 4800);
    const auto text = temp.file ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("x"));

    // The text file stands both between the audio files and at the end, so the last entry of the
    // list is not the last audio file.
    ASSERT_TRUE (dropAt ({ a.getFullPathName(), text.getFullPathName(), b.getFullPathName(), text.getFullPathName() },
                         { 300, 150 }));
    EXPECT_EQ (processor.getLoadedSamplePath(), b.getFullPathName());

    snapshot (*editor);
    auto labels = childrenOfType<juce::Label> (*view());
    // The label shows the name without its extension: "take" for take.flac.
    EXPECT_TRUE (std::any_of (labels.begin(), labels.end(), [] (auto* l) { return l->getText() == "take" && l->isVisible(); }));
}

//==============================================================================
TEST_F (EditorFixture, KnobsAreLabelledAndLaidOutSideBySide)
{
    const auto sliders = knobs();
    ASSERT_EQ (sliders.size(), 4u);

    // Four columns of 90 pixels from x = 240 end at 600, the panel's right edge.
    const int xs[] { 240, 330, 420, 510 };
    const char* texts[] { "A", "D", "S", "R" };
    const auto labels = childrenOfType<juce::Label> (*panel());
    ASSERT_EQ (labels.size(), 4u);

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (texts[i]);
        EXPECT_EQ (sliders[(size_t) i]->getBounds(), juce::Rectangle<int> (xs[i], 20, 90, 80));
        EXPECT_EQ (sliders[(size_t) i]->getSliderStyle(), juce::Slider::RotaryVerticalDrag);

        // Each label is found through the slider it is attached to, so the order of the labels
        // among the children does not matter.
        auto label = std::find_if (labels.begin(), labels.end(),
                                   [&] (auto* l) { return l->getAttachedComponent() == sliders[(size_t) i]; });
        ASSERT_NE (label, labels.end());
        EXPECT_EQ ((*label)->getText(), texts[i]);
        // The label ends where its knob begins, at y = 20, with the same left edge and width.
        EXPECT_EQ ((*label)->getBottom(), 20);
        EXPECT_EQ ((*label)->getX(), xs[i]);
        EXPECT_EQ ((*label)->getWidth(), 90);
    }
}

TEST_F (EditorFixture, KnobsStartAtTheParametersValues)
{
    const auto sliders = knobs();
    ASSERT_EQ (sliders.size(), 4u);
    // Attack, decay, sustain and release, in real units. Nothing is pumped first: a new editor
    // must show these values from the start.
    const double defaults[] { 0.0, 2.0, 1.0, 0.0 };

    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ (sliders[(size_t) i]->getValue(), defaults[i]) << parameterIDs[i];
}

TEST_F (EditorFixture, DraggingAKnobUpSetsOnlyItsParameter)
{
    const auto sliders = knobs();
    ASSERT_EQ (sliders.size(), 4u);

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (parameterIDs[i]);
        // Start from the bottom of each range so an upward drag must raise it.
        for (const auto& id : parameterIDs)
            parameter (id).setValueNotifyingHost (0.0f);
        // The reset is repeated for each knob because the previous pass raised one parameter.
        // Pumping lets any updates it posted arrive before the drag, so that they cannot disturb
        // it.
        pumpMessages (20);

        dragUp (*sliders[(size_t) i], 50.0f);

        for (int j = 0; j < 4; ++j)
        {
            if (j == i)
            {
                EXPECT_GT (parameterValue (parameterIDs[j]), 0.0f);
                // The knob and its parameter must agree after the drag, not merely both have
                // moved.
                EXPECT_FLOAT_EQ (parameterValue (parameterIDs[j]), (float) sliders[(size_t) j]->getValue());
                // The parameter's own step of 0.01.
                EXPECT_NEAR (parameterValue (parameterIDs[j]) * 100.0f, std::round (parameterValue (parameterIDs[j]) * 100.0f), 1e-3f);
            }
            else
            {
                // Exact equality is meant: an untouched parameter is still at the bottom of its
                // range, which is 0 for all four.
                EXPECT_EQ (parameterValue (parameterIDs[j]), 0.0f) << parameterIDs[j];
            }
        }
    }
}

// The release knob dragged up by 100 pixels in two halves, with Shift held
// during none, the second or both: each held pixel moves a tenth as far, and
// pressing Shift midway carries on from where the knob stands.
TEST_F (EditorFixture, ShiftDragTurnsAKnobInFineSteps)
{
    auto& knob = *knobs()[3];
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    const auto shift = juce::ModifierKeys::shiftModifier;

    struct Case { int firstKeys, secondKeys; const char* name; };

    for (const auto& c : { Case { 0, 0, "plain" }, Case { 0, shift, "Shift from midway" }, Case { shift, shift, "Shift throughout" } })
    {
        SCOPED_TRACE (c.name);
        parameter ("RELEASE").setValueNotifyingHost (0.0f);
        pumpMessages (20);

        knob.mouseDown (mouseEvent (knob, centre, centre, 1, c.firstKeys));
        dragBetween (knob, centre, centre.y, centre.y - 50.0f, c.firstKeys);
        const auto midway = parameterValue ("RELEASE");
        dragBetween (knob, centre, centre.y - 50.0f, centre.y - 100.0f, c.secondKeys);
        knob.mouseUp (mouseEvent (knob, centre.translated (0.0f, -100.0f), centre, 1, c.secondKeys));

        // JUCE's knob covers its range in 250 pixels: 5 s.
        const auto perHalf = [] (int keys) { return keys != 0 ? 0.1f : 1.0f; };
        EXPECT_NEAR (midway, perHalf (c.firstKeys), 0.011f);
        EXPECT_NEAR (parameterValue ("RELEASE"), perHalf (c.firstKeys) + perHalf (c.secondKeys), 0.021f);
    }
}

// The popup beside a dragged knob shows its value in its unit.
TEST_F (EditorFixture, KnobValuesShowWithTheirUnitWhileDragged)
{
    struct Case { int knob; float value; const char* text; };

    for (const auto& c : { Case { 0, 0.5f, "0.50 s" }, Case { 1, 2.0f, "2.00 s" }, Case { 3, 5.0f, "5.00 s" },
                           Case { 2, 1.0f, "0.0 dB" }, Case { 2, 0.5f, "-6.0 dB" }, Case { 2, 0.0f, "-inf dB" } })
    {
        auto& knob = *knobs()[(size_t) c.knob];
        auto& param = parameter (parameterIDs[c.knob]);
        param.setValueNotifyingHost (param.convertTo0to1 (c.value));
        pumpMessages (20);
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), c.text);
    }

    auto& knob = *knobs()[0];
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    const auto popups = [this] {
        auto found = childrenOfType<juce::BubbleComponent> (*panel());
        return std::count_if (found.begin(), found.end(), [] (auto* b) { return b->isVisible(); });
    };

    EXPECT_EQ (popups(), 0);
    knob.mouseDown (mouseEvent (knob, centre, centre));
    dragBetween (knob, centre, centre.y, centre.y - 10.0f, 0);
    ASSERT_EQ (popups(), 1);

    // In the plug-in's look: a dark tag with the knobs' green outline and
    // light text.
    auto* popup = childrenOfType<juce::BubbleComponent> (*panel()).front();
    const auto image = popup->createComponentSnapshot (popup->getLocalBounds());
    int opaque = 0, dark = 0, green = 0, light = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);

            if (p.getAlpha() < 200)
                continue;

            ++opaque;
            dark += p.getBrightness() < 0.15f;
            green += colourDistance (p, juce::Colour (87, 136, 108)) < 40;
            light += p.getBrightness() > 0.8f;
        }

    EXPECT_GT (dark, opaque / 2);
    EXPECT_GT (green, image.getWidth());
    EXPECT_GT (light, 10);
    knob.mouseUp (mouseEvent (knob, centre.translated (0.0f, -10.0f), centre));
}

TEST_F (EditorFixture, AHostChangeMovesItsKnob)
{
    const auto sliders = knobs();
    ASSERT_EQ (sliders.size(), 4u);
    // Each differs from its parameter's default, so a knob that did not follow the host would be
    // noticed.
    const float values[] { 1.25f, 3.5f, 0.4f, 4.0f };

    // The host's automation arrives on a thread of its own.
    std::thread host ([&] {
        for (int i = 0; i < 4; ++i)
            parameter (parameterIDs[i]).setValueNotifyingHost (parameter (parameterIDs[i]).convertTo0to1 (values[i]));
    });
    // After the join all four changes have been made, but sliders belong to the message thread, so
    // they are compared only after messages have run.
    host.join();
    pumpMessages (100);

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (sliders[(size_t) i]->getValue(), values[i], 1e-4) << parameterIDs[i];
}

TEST_F (EditorFixture, DoubleClickReturnsAKnobToItsDefault)
{
    const auto sliders = knobs();
    ASSERT_EQ (sliders.size(), 4u);
    const float defaults[] { 0.0f, 2.0f, 1.0f, 0.0f };
    // All away from the defaults; otherwise a double-click that did nothing would pass.
    const float moved[] { 2.5f, 4.0f, 0.3f, 1.5f };

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (parameterIDs[i]);
        parameter (parameterIDs[i]).setValueNotifyingHost (parameter (parameterIDs[i]).convertTo0to1 (moved[i]));
        pumpMessages (20);
        // Confirms that the parameter really moved, so the later check proves a return.
        ASSERT_NEAR (parameterValue (parameterIDs[i]), moved[i], 1e-4f);

        doubleClick (*sliders[(size_t) i]);
        pumpMessages (20);

        EXPECT_NEAR (parameterValue (parameterIDs[i]), defaults[i], 1e-4f);
        EXPECT_NEAR (sliders[(size_t) i]->getValue(), defaults[i], 1e-4);
    }
}

// The plug-in's slider layout gives rotary knobs no
// value box, so each knob fills its whole 90 x 80 area.
TEST_F (EditorFixture, KnobsShowNoValueBox)
{
    for (auto* slider : knobs())
    {
        const auto layout = slider->getLookAndFeel().getSliderLayout (*slider);
        // The layout is asked for directly, then the slider's actual children are checked too, in
        // case a box exists despite an empty layout.
        EXPECT_EQ (layout.sliderBounds, slider->getLocalBounds());
        EXPECT_TRUE (layout.textBoxBounds.isEmpty());

        for (auto* child : slider->getChildren())
            EXPECT_TRUE (child->getBounds().isEmpty() || ! child->isVisible());
    }
}

TEST_F (EditorFixture, LogoIsDrawnInItsBox)
{
    const auto image = snapshot (*panel());
    const juce::Colour logoColour (0x97, 0xce, 0xb9);
    // In the panel's own coordinates, as the snapshot is of the panel alone. In the window the box
    // starts at y = 350.
    const juce::Rectangle<int> box (5, 50, 50, 40);

    int inside = 0, outside = 0;
    juce::Rectangle<int> drawn;

    // The left part of the panel holds nothing but the logo.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < 240; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            // A fully transparent pixel is one the panel did not paint, so alpha alone separates
            // the logo from the rest.
            if (pixel.getAlpha() == 0)
                continue;

            if (! box.contains (x, y))
            {
                ++outside;
                continue;
            }

            ++inside;
            drawn = drawn.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : drawn.getUnion ({ x, y, 1, 1 });

            // Only opaque pixels are compared: along the logo's soft edges partial alpha makes the
            // stored colour less exact.
            if (pixel.getAlpha() == 255)
            {
                EXPECT_LE (colourDistance (pixel, logoColour), 2) << x << ", " << y;
            }
        }

    EXPECT_EQ (outside, 0);
    EXPECT_GT (inside, 100);
    // Fitted by width and centred: nearly the box's full width.
    EXPECT_GE (drawn.getWidth(), 45);
    // The box runs from y = 50 to 90, so its centre is at 70; the tolerance allows for rounding.
    EXPECT_NEAR (drawn.getCentreY(), 70, 2);
}

TEST_F (EditorFixture, ClosingAndReopeningKeepsTheSampleAndTheParameters)
{
    const auto file = writeSineFile (temp, "take.wav", { 0.6f, 0.3f }, 48000);
    view()->filesDropped ({ file.getFullPathName() }, 0, 0);
    parameter ("DECAY").setValueNotifyingHost (parameter ("DECAY").convertTo0to1 (3.3f));
    parameter ("SUSTAIN").setValueNotifyingHost (parameter ("SUSTAIN").convertTo0to1 (0.25f));
    pumpMessages (20);

    // Only the window goes; the processor lives on, and the checks that follow read from it alone.
    editor = nullptr;

    EXPECT_EQ (processor.getLoadedSamplePath(), file.getFullPathName());
    EXPECT_EQ (processor.getWaveForm().getNumChannels(), 2);
    EXPECT_NEAR (parameterValue ("DECAY"), 3.3f, 1e-4f);
    EXPECT_NEAR (parameterValue ("SUSTAIN"), 0.25f, 1e-4f);

    editor.reset (processor.createEditor());
    // Fetched after the reopening, since the old sliders were destroyed with the old editor.
    // Indices 1 and 2 are decay and sustain.
    const auto sliders = knobs();
    ASSERT_EQ (sliders.size(), 4u);
    EXPECT_NEAR (sliders[1]->getValue(), 3.3, 1e-4);
    EXPECT_NEAR (sliders[2]->getValue(), 0.25, 1e-4);

    // The new view draws the still-loaded sample at once.
    const Traces viewImage (snapshot (*view()));
    // The two channels are counted in separate rows, so one wave cannot make up for the other
    // missing. The second range stops at 300, where the panel begins in the window.
    EXPECT_GT (traceRows (viewImage, 0, 180).pixels, 500);
    EXPECT_GT (traceRows (viewImage, 196, 300).pixels, 500);
}

//==============================================================================
namespace
{
// The chooser window the editor opened, if one is on the desktop.
juce::FileChooserDialogBox* openChooser()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (box->isVisible() && box->getName() == SampleChooser::title)
                return box;

    return nullptr;
}

template <typename Type>
void descendantsOfType (juce::Component& parent, std::vector<Type*>& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child))
            found.push_back (typed);

        descendantsOfType (*child, found);
    }
}

template <typename Type>
std::vector<Type*> descendantsOfType (juce::Component& parent)
{
    std::vector<Type*> found;
    descendantsOfType (parent, found);
    return found;
}

// JUCE runs zenity or kdialog instead of its own chooser window when either
// is on the PATH; with none it shows its own, which a test can drive.
struct ChooserFixture : EditorFixture
{
    ChooserFixture() : savedPath (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        ::setenv ("PATH", temp.file ("no-programs").getFullPathName().toRawUTF8(), 1);

        // On the desktop, so that clicks come through its window as a user's do.
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    }

    ~ChooserFixture() override
    {
        if (auto* box = openChooser())
            box->exitModalState (0);

        pumpMessages (20);
        ::setenv ("PATH", savedPath.toRawUTF8(), 1);
    }

    // A press and release at a point of the editor, through its window.
    void click (juce::Point<float> at, int buttonAndKeys = juce::ModifierKeys::leftButtonModifier, bool moved = false)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto keys = juce::ModifierKeys (buttonAndKeys & ~juce::ModifierKeys::allMouseButtonModifiers);
        const auto send = [&] (juce::Point<float> position, juce::ModifierKeys mods) {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    (++eventTime) * 100);
        };
        // As JUCE's X11 window keeps it from the events' key state.
        juce::ModifierKeys::currentModifiers = keys;
        send (at, keys);
        send (at, juce::ModifierKeys (buttonAndKeys));

        if (moved)
            for (int dy = 1; dy <= 20; ++dy)
                send (at.translated (0.0f, (float) dy), juce::ModifierKeys (buttonAndKeys));

        send (moved ? at.translated (0.0f, 20.0f) : at, keys);
        juce::ModifierKeys::currentModifiers = {};
        pumpMessages (20);
    }

    juce::int64 eventTime = juce::Time::currentTimeMillis();

    juce::String savedPath;
};
} // namespace

// A plain click on the waveform (on its "Drop or Load" label too) opens the
// chooser; a drag, a right click or a click with a key held does not.
TEST_F (ChooserFixture, AClickOnTheWaveformOpensTheChooser)
{
    const auto left = juce::ModifierKeys::leftButtonModifier;
    struct Case { juce::Point<float> at; int buttonAndKeys; bool moved; bool opens; const char* name; };

    // The "Drop or Load" label lies over the view's middle; the view's part
    // above the knob panel at (300, 280).
    for (const auto& c : { Case { { 300, 280 }, juce::ModifierKeys::rightButtonModifier, false, false, "right click" },
                           Case { { 300, 280 }, left | juce::ModifierKeys::shiftModifier, false, false, "Shift click" },
                           Case { { 300, 250 }, left, true, false, "drag" },
                           Case { { 300, 350 }, left, false, false, "click on the knob panel" },
                           Case { { 300, 20 }, left, false, false, "click on the menu strip" },
                           Case { { 300, 160 }, left, false, true, "click on the label" },
                           Case { { 300, 280 }, left, false, true, "click" } })
    {
        SCOPED_TRACE (c.name);
        click (c.at, c.buttonAndKeys, c.moved);

        EXPECT_EQ (openChooser() != nullptr, c.opens);

        if (auto* box = openChooser())
            box->exitModalState (0);

        pumpMessages (20);
    }
}

// The chooser starts in the loaded sample's folder, offers only what the
// instrument reads, and loads what is chosen as a drop would, name included.
TEST_F (ChooserFixture, TheChosenFileLoadsAsADropDoes)
{
    ASSERT_TRUE (temp.file ("first folder").createDirectory());
    ASSERT_TRUE (temp.file ("second folder").createDirectory());
    const auto first = writeSineFile (temp, "first folder/first.wav", { 0.5f }, 4800);
    const auto chosen = writeSineFile (temp, "second folder/Bass #2.flac", { 0.5f, 0.2f }, 4800);
    ASSERT_TRUE (dropAt ({ first.getFullPathName() }, { 300, 150 }));

    click ({ 300.0f, 150.0f });
    auto* box = openChooser();
    ASSERT_NE (box, nullptr);

    auto browsers = descendantsOfType<juce::FileBrowserComponent> (*box);
    ASSERT_EQ (browsers.size(), 1u);
    auto& browser = *browsers.front();
    EXPECT_EQ (browser.getRoot(), first.getParentDirectory());
    EXPECT_TRUE (browser.isFileSuitable (chosen));
    EXPECT_FALSE (browser.isFileSuitable (temp.file ("notes.txt")));

    browser.setRoot (chosen.getParentDirectory());
    browser.setFileName (chosen.getFileName());
    auto buttons = descendantsOfType<juce::TextButton> (*box);
    auto open = std::find_if (buttons.begin(), buttons.end(), [] (auto* b) { return b->getButtonText() == "Open"; });
    ASSERT_NE (open, buttons.end());
    (*open)->triggerClick();
    pumpMessages (50);

    EXPECT_EQ (openChooser(), nullptr);
    EXPECT_EQ (processor.getLoadedSamplePath(), chosen.getFullPathName());
    snapshot (*editor);
    auto labels = childrenOfType<juce::Label> (*view());
    EXPECT_TRUE (std::any_of (labels.begin(), labels.end(), [] (auto* l) { return l->getText() == "Bass #2" && l->isVisible(); }));
}

// A host may close the window while its chooser is open: the chooser goes
// with it, and nothing is loaded later.
TEST_F (ChooserFixture, ClosingTheEditorClosesItsChooser)
{
    click ({ 300.0f, 280.0f });
    ASSERT_NE (openChooser(), nullptr);

    editor = nullptr;
    pumpMessages (50);

    EXPECT_EQ (openChooser(), nullptr);
    EXPECT_EQ (processor.getLoadedSamplePath(), juce::String());
}
