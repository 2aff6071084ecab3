#include "PluginEditor.h"

VexloAudioProcessorEditor::VexloAudioProcessorEditor (VexloAudioProcessor& p)
    : juce::AudioProcessorEditor (&p), audioProcessor (p)
{
    startTimerHz (60);
    setSize (600, 400);
}

VexloAudioProcessorEditor::~VexloAudioProcessorEditor()
{
    stopTimer();
}

void VexloAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0.1f, 0.0f, 0.05f, 1.0f));
}

void VexloAudioProcessorEditor::resized() {}

void VexloAudioProcessorEditor::timerCallback()
{
    repaint();
}
