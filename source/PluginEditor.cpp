#include "PluginEditor.h"

VexloAudioProcessorEditor::VexloAudioProcessorEditor (VexloAudioProcessor& p)
    : juce::AudioProcessorEditor (&p), SampleDropTarget (static_cast<juce::Component&> (*this)), audioProcessor (p)
{
    setLookAndFeel (&uiFeel);

    waveThumbnail = std::make_unique<WaveThumbnail> (audioProcessor);
    addAndMakeVisible (*waveThumbnail);

    // Drops anywhere in the window, and files chosen from a click on the
    // waveform, are loaded and named by the waveform view.
    setHandlers ([this] (const juce::StringArray& files) { return waveThumbnail->isInterestedInFileDrag (files); },
                 [this] (const juce::StringArray& files) { waveThumbnail->filesDropped (files, 0, 0); });
    sampleChooser = std::make_unique<SampleChooser> (*waveThumbnail, audioProcessor, [this] (const juce::File& file) {
        waveThumbnail->filesDropped (juce::StringArray (file.getFullPathName()), 0, 0);
    });

    // In front of the waveform view, and of the menu strip added after it.
    adsrComponent = std::make_unique<ADSRComponent> (audioProcessor);
    addAndMakeVisible (*adsrComponent);
    adsrComponent->setAlwaysOnTop (true);

    libraryMenu = std::make_unique<VexloMenu> (audioProcessor);
    addAndMakeVisible (*libraryMenu);

    // Attached for the window's life: JUCE ticks the blanks whether anyone
    // listens or not, and a sleeping window's listener returns at once.
    vBlank = juce::VBlankAttachment (this, [this] { onVBlank(); });
    startLooking();

    // Last: the first resized() needs every child.
    setSize (600, 400);
}

VexloAudioProcessorEditor::~VexloAudioProcessorEditor()
{
    vBlank = juce::VBlankAttachment();
    audioProcessor.getWakeSignal().disarm();
    sampleChooser = nullptr;

    // uiFeel goes after this body; nothing may still point at it by then.
    // The children inherit the default look for their last moments.
    setLookAndFeel (nullptr);
}

void VexloAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0.1f, 0.0f, 0.05f, 1.0f));
}

void VexloAudioProcessorEditor::resized()
{
    libraryMenu->setBoundsRelative (0.0f, 0.0f, 1.0f, 0.1f);
    waveThumbnail->setBoundsRelative (0.01f, 0.0f, 0.98f, 1.0f);
    adsrComponent->setBoundsRelative (0.0f, 0.75f, 1.0f, 0.25f);
}

void VexloAudioProcessorEditor::onVBlank()
{
    // Sixty looks a second on any display: a faster one's blanks are skipped
    // until the next look is due, give or take a fraction of a frame, so that
    // a 60 Hz display's blanks, which come a little early or late, are all
    // taken. After a stall the looks start again from now, without a burst.
    constexpr auto lookIntervalMs = 1000.0 / refreshRateHz;
    constexpr auto earlyMs = 2.0;

    if (! looking)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (now + earlyMs < nextLookMs)
        return;

    nextLookMs = std::max (nextLookMs + lookIntervalMs, now);
    look();
}

void VexloAudioProcessorEditor::look()
{
    // Nothing is repainted wholesale: the waveform view repaints what changed
    // in it, the menu's label when its text changes; knobs and their labels
    // repaint themselves when their values change. One look serves both.
    const auto moved = waveThumbnail->refresh();
    libraryMenu->showChosenName();

    // Half a second with nothing to show and no note sounding: sleep.
    ticksUnchanged = moved ? 0 : ticksUnchanged + 1;

    if (ticksUnchanged > refreshRateHz / 2 && isSilent())
        sleep();
}

bool VexloAudioProcessorEditor::isSilent() const
{
    for (int channel = 0; channel < VexloAudioProcessor::maxLevelChannels; ++channel)
        if (audioProcessor.getRMSValue (channel) != 0.0f)
            return false;

    return true;
}

void VexloAudioProcessorEditor::startLooking()
{
    looking = true;
    nextLookMs = juce::Time::getMillisecondCounterHiRes();
}

void VexloAudioProcessorEditor::sleep()
{
    // Where nothing can wake the window it goes on looking: the blanks come
    // whether it looks or not.
    if (! audioProcessor.getWakeSignal().arm ([this] { wake(); }))
    {
        ticksUnchanged = 0;
        return;
    }

    looking = false;

    // A level or a sound that came between the last look and the arming
    // signalled no one: look once more.
    if (! isSilent() || waveThumbnail->refresh())
        wake();
}

void VexloAudioProcessorEditor::wake()
{
    audioProcessor.getWakeSignal().disarm();
    ticksUnchanged = 0;
    startLooking();

    // What woke the window is shown now, not a tick later.
    waveThumbnail->refresh();
    libraryMenu->showChosenName();
}
