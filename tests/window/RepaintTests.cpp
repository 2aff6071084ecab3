// The open window under Xvfb: which components repaint, counted through a
// component effect, which JUCE applies once each time it paints a component.
// Only the children carry one: an effect on the editor would paint all of
// them into its image at every repaint.
#include "PluginEditor.h"
#include "WindowFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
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
        g.setOpacity (alpha);
        g.drawImageAt (image, 0, 0);
    }

    int paints = 0;
    juce::String areas; // what each paint covered, for the failure messages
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

// After a long silence the window looks less often; the first tick that sees
// the note shows it and brings the full rate back, which stays while the
// levels move. Waits are bounded only so that a fault cannot hang the suite.
TEST_F (OpenWindow, ANoteAfterALongSilenceShowsAtOnce)
{
    const auto& vexloEditor = dynamic_cast<VexloAudioProcessorEditor&> (*editor);
    const auto pumpUntil = [] (auto&& done)
    {
        for (int waited = 0; ! done() && waited < 20000; waited += 5)
            pumpMessages (5);
    };

    showSample ({ 0.2f, 0.15f });
    pumpUntil ([&] { return vexloEditor.getRefreshRateHz() == 20; });
    ASSERT_EQ (vexloEditor.getRefreshRateHz(), 20) << "the idle rate after a second of silence";
    ASSERT_EQ (viewPaints.paints, 0);

    HeldNote note (processor);
    pumpUntil ([&] { return viewPaints.paints > 0; });

    EXPECT_GT (viewPaints.paints, 0) << "the note is shown";
    EXPECT_EQ (vexloEditor.getRefreshRateHz(), 60) << "by the tick that brings the full rate back";

    pumpMessages (1000);
    EXPECT_EQ (vexloEditor.getRefreshRateHz(), 60) << "while the levels move";
}
