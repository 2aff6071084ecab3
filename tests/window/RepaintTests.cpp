// The open window under Xvfb: which components repaint, counted through a
// component effect, which JUCE applies once each time it paints a component.
// Only the children carry one: an effect on the editor would paint all of
// them into its image at every repaint.
#include "PluginEditor.h"
#include "WindowFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace vexlo::test;

namespace
{
struct PaintCounter : juce::ImageEffectFilter
{
    void applyEffect (juce::Image& image, juce::Graphics& g, float, float alpha) override
    {
        ++paints;
        areas += g.getClipBounds().toString() + " ";
        reach = reach.isEmpty() ? g.getClipBounds() : reach.getUnion (g.getClipBounds());
        g.setOpacity (alpha);
        g.drawImageAt (image, 0, 0);
    }

    int paints = 0;
    juce::String areas; // what each paint covered, for the failure messages
    juce::Rectangle<int> reach; // all of it
};

// The host's audio thread, playing one held note in blocks at about the
// real-time pace.
struct HeldNote
{
    explicit HeldNote (juce::AudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this] {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);

            while (! stop)
            {
                processor.processBlock (block, midi);
                midi.clear();
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });
    }

    ~HeldNote()
    {
        stop = true;
        thread.join();
    }

    juce::AudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

struct OpenWindow : ::testing::Test
{
    OpenWindow()
    {
        processor.setPlayConfigDetails (0, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);

        editor.reset (processor.createEditor());
        view()->setComponentEffect (&viewPaints);
        panel()->setComponentEffect (&panelPaints);
        strip()->setComponentEffect (&stripPaints);

        editor->setVisible (true);
        editor->addToDesktop (0);
    }

    ~OpenWindow() override
    {
        editor = nullptr;
        processor.releaseResources();
    }

    WaveThumbnail* view() { return childOfType<WaveThumbnail> (*editor); }
    ADSRComponent* panel() { return childOfType<ADSRComponent> (*editor); }
    VexloMenu* strip() { return childOfType<VexloMenu> (*editor); }

    int totalPaints() const { return viewPaints.paints + panelPaints.paints + stripPaints.paints; }
    void resetCounts()
    {
        for (auto* counter : { &viewPaints, &panelPaints, &stripPaints })
        {
            counter->paints = 0;
            counter->areas.clear();
            counter->reach = {};
        }
    }

    // Loads a sample and lets the window paint it, until a quarter of a
    // second passes without a paint (the first paint of a new window can
    // take a while in a sanitizer build).
    void showSample (std::vector<float> amplitudes)
    {
        processor.loadFile (writeSineFile (temp, "sample.wav", std::move (amplitudes), 3 * 48000).getFullPathName());
        pumpMessages (250);
        bool painted = viewPaints.paints > 0;

        for (int attempt = 0; attempt < 20 && totalPaints() > 0; ++attempt)
        {
            resetCounts();
            pumpMessages (250);
            painted = painted || viewPaints.paints > 0;
        }

        ASSERT_TRUE (painted) << "the window shows the new sample";
        resetCounts();
    }

    TempFolder temp;
    VexloAudioProcessor processor;
    PaintCounter viewPaints, panelPaints, stripPaints;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST_F (OpenWindow, PaintsNothingWhileNothingChanges)
{
    showSample ({ 0.6f, 0.3f });

    pumpMessages (1000);

    EXPECT_EQ (viewPaints.paints, 0);
    EXPECT_EQ (panelPaints.paints, 0);
    EXPECT_EQ (stripPaints.paints, 0);
}

TEST_F (OpenWindow, MovingLevelsRepaintTheViewAlone)
{
    // The level trace is the wave times ten times the output level: about
    // 10 a^2 of the band for a sine of amplitude a. These stay clear of the
    // menu strip (above y = 40) and of the envelope panel (below y = 300);
    // a louder one is seen through the panel, which then repaints with it.
    showSample ({ 0.2f, 0.15f });

    {
        HeldNote note (processor);
        pumpMessages (1000);
    }

    EXPECT_GT (processor.getRMSValue (0), 0.0f) << "the note sounds";
    EXPECT_GT (viewPaints.paints, 0);
    EXPECT_EQ (panelPaints.paints, 0) << panelPaints.areas << "(the view's: " << viewPaints.areas << ")";
    EXPECT_EQ (stripPaints.paints, 0) << stripPaints.areas;
}

TEST_F (OpenWindow, ANewSampleAndATurnedKnobRepaint)
{
    showSample ({ 0.6f, 0.3f });

    processor.loadFile (writeSineFile (temp, "mono.wav", { 0.5f }, 4800).getFullPathName());
    pumpMessages (200);
    EXPECT_GT (viewPaints.paints, 0) << "a new sample is drawn";

    // A turned knob repaints itself.
    processor.getValueTree().getParameter ("SUSTAIN")->setValueNotifyingHost (0.25f);
    pumpMessages (200);
    EXPECT_GT (panelPaints.paints, 0);
}

// Counts what the look-and-feel is asked to draw of knobs and labels.
struct CountingFeel : OrvikUIFeel
{
    void drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float position, float start, float end,
                           juce::Slider& slider) override
    {
        ++knobs;
        OrvikUIFeel::drawRotarySlider (g, x, y, w, h, position, start, end, slider);
    }

    void drawLabel (juce::Graphics& g, juce::Label& label) override
    {
        ++labels;
        OrvikUIFeel::drawLabel (g, label);
    }

    int knobs = 0, labels = 0;
};

// Waits are bounded only so that a fault cannot hang the suite.
template <typename Done>
void pumpUntil (Done&& done)
{
    for (int waited = 0; ! done() && waited < 20000; waited += 5)
        pumpMessages (5);
}

// A loud note: the first level trace runs up under the file's name, the
// second down behind the knobs. Both are shown from kept images while the
// traces move beneath them; neither is laid out or drawn again.
TEST_F (OpenWindow, KnobsAndTextOverTheBandsAreNotDrawnAgainWhileTheTracesMove)
{
    showSample ({ 0.6f, 0.6f });
    view()->filesDropped ({ writeSineFile (temp, "Loud.wav", { 0.6f, 0.6f }, 3 * 48000).getFullPathName() }, 0, 0);
    pumpMessages (300);

    CountingFeel panelFeel, labelFeel;
    panel()->setLookAndFeel (&panelFeel);
    auto* nameLabel = childrenOfType<juce::Label> (*view()).front();
    ASSERT_EQ (nameLabel->getText(), "Loud");
    nameLabel->setLookAndFeel (&labelFeel);

    {
        HeldNote note (processor);
        pumpMessages (300); // the images are made again for the new look
        panelFeel.knobs = panelFeel.labels = labelFeel.labels = 0;
        resetCounts();
        pumpMessages (1000);
    }

    EXPECT_GT (viewPaints.paints, 10) << "the levels move";
    EXPECT_GT (viewPaints.reach.getBottom(), panel()->getY() + 20) << "the trace moves behind the knobs";
    EXPECT_LT (viewPaints.reach.getY(), nameLabel->getBottom() - 20) << "and under the name";
    // A component kept as an image is drawn through its effect only when
    // the image is made again.
    EXPECT_EQ (panelPaints.paints, 0);
    EXPECT_EQ (panelFeel.knobs, 0);
    EXPECT_EQ (panelFeel.labels, 0);
    EXPECT_EQ (labelFeel.labels, 0);

    panel()->setLookAndFeel (nullptr);
    nameLabel->setLookAndFeel (nullptr);
}

// A tone whose level is the same in every block: once it is shown, its
// frames would move nothing by a pixel, and none is drawn.
TEST_F (OpenWindow, AHeldSteadyNoteIsDrawnOnceAndThenNotAgain)
{
    processor.loadFile (writeSineFile (temp, "steady.wav", { 0.2f, 0.15f }, 3 * 48000, 48000.0, 480.0).getFullPathName());
    pumpMessages (300);

    HeldNote note (processor);
    pumpUntil ([&] { return viewPaints.paints > 0; });
    ASSERT_GT (viewPaints.paints, 0) << "the note is shown";
    pumpMessages (300);

    resetCounts();
    pumpMessages (1000);
    EXPECT_GT (processor.getRMSValue (0), 0.05f) << "the note still sounds";
    EXPECT_EQ (viewPaints.paints, 0) << viewPaints.areas;
    EXPECT_EQ (dynamic_cast<VexloAudioProcessorEditor&> (*editor).getRefreshRateHz(), 60) << "the view still looks at every tick";
}

// At rest the window stops looking for changes. What happens next wakes it
// and is shown at once: a note on the audio thread, or a sample loaded on a
// thread of the host's; then, once all is still again, it sleeps again.
TEST_F (OpenWindow, AsleepAtRestAndWokenByANoteOrANewSample)
{
    const auto& vexloEditor = dynamic_cast<VexloAudioProcessorEditor&> (*editor);
    const auto another = writeSineFile (temp, "another.wav", { 0.4f }, 48000).getFullPathName();

    struct Case
    {
        const char* what;
        std::function<void()> happen;
    };

    const Case cases[] {
        { "a note", [&] {
             {
                 HeldNote note (processor);
                 pumpUntil ([&] { return viewPaints.paints > 0; });
             }
             // The note ends and the host goes on with silent blocks.
             juce::AudioBuffer<float> block (2, 512);
             juce::MidiBuffer midi;
             midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
             for (int i = 0; i < 16; ++i, midi.clear())
                 processor.processBlock (block, midi);
         } },
        { "a sample loaded on another thread", [&] { std::thread ([&] { processor.loadFile (another); }).join(); } },
    };

    showSample ({ 0.2f, 0.15f });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        pumpUntil ([&] { return vexloEditor.getRefreshRateHz() == 0; });
        ASSERT_EQ (vexloEditor.getRefreshRateHz(), 0) << "asleep after the silence";
        resetCounts();

        c.happen();
        pumpUntil ([&] { return viewPaints.paints > 0; });
        EXPECT_GT (viewPaints.paints, 0) << "shown";
        EXPECT_EQ (vexloEditor.getRefreshRateHz(), 60) << "awake";
    }

    pumpUntil ([&] { return vexloEditor.getRefreshRateHz() == 0; });
    EXPECT_EQ (vexloEditor.getRefreshRateHz(), 0) << "asleep again once all is still";
}
