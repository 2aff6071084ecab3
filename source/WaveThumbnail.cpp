#include "WaveThumbnail.h"

WaveThumbnail::WaveThumbnail (VexloAudioProcessor& p)
    : audioProcessor (p)
{
    startTimerHz (60);
    setLookAndFeel (&uiFeel);

    fileNameLabel = std::make_unique<juce::Label> ("", "");
    fileNameLabel->setAlwaysOnTop (true);
    fileNameLabel->setFont (juce::Font (40.0f, juce::Font::plain));
    addAndMakeVisible (*fileNameLabel);

    dropLabel = std::make_unique<juce::Label> ("Drop or Load", "");
    dropLabel->setAlwaysOnTop (true);
    dropLabel->setFont (juce::Font (40.0f, juce::Font::plain));
    addAndMakeVisible (*dropLabel);
}

WaveThumbnail::~WaveThumbnail()
{
    // uiFeel goes after this body; nothing may still point at it by then.
    setLookAndFeel (nullptr);
}

void WaveThumbnail::paint (juce::Graphics& g)
{
    const auto centreColour = juce::Colour (20, 25, 35).brighter (0.2f);
    const auto edgeColour = juce::Colour (14, 15, 25).brighter (0.2f);
    const auto centre = getLocalBounds().getCentre().toFloat();

    g.setGradientFill (juce::ColourGradient (centreColour, centre.x, centre.y,
                                             edgeColour, 0.0f, (float) getHeight(), true));
    g.fillAll();

    // Held for the whole paint: a host may load another sound on its own
    // thread meanwhile, and this one must not be freed while it is read.
    static const juce::AudioBuffer<float> noAudio;
    const auto sound = audioProcessor.getSound();
    const auto* audio = sound != nullptr ? sound->getAudioData() : nullptr;
    const auto& waveform = audio != nullptr ? *audio : noAudio;

    if (waveform.getNumSamples() <= 0)
    {
        dropLabel->setText ("Drop or Load", juce::dontSendNotification);
        dropLabel->setVisible (true);
        return;
    }

    dropLabel->setVisible (false);
    fileNameLabel->setText (fileName, juce::dontSendNotification);

    if (waveform.getNumChannels() > 1)
        drawStereo (g, waveform);
    else
        drawMono (g, waveform);
}

void WaveThumbnail::resized()
{
    fileNameLabel->setBoundsRelative (0.7f, 0.0f, 0.3f, 0.2f);
    dropLabel->setBoundsRelative (0.3f, 0.2f, 0.4f, 0.4f);
}

void WaveThumbnail::decimate (const juce::AudioBuffer<float>& waveform, int channel)
{
    audioPoints.clear();

    const auto width = getWidth();

    if (width <= 0)
        return;

    const auto numSamples = waveform.getNumSamples();
    const auto step = juce::jmax (1, numSamples / width);
    const auto* samples = waveform.getReadPointer (channel);

    for (int i = 0; i < numSamples; i += step)
        audioPoints.push_back (samples[i]);
}

void WaveThumbnail::drawMono (juce::Graphics& g, const juce::AudioBuffer<float>& waveform)
{
    decimate (waveform, 0);

    if (audioPoints.empty())
        return;

    g.setColour (juce::Colours::lightgreen);

    const auto height = (float) getHeight();
    juce::Path wave;
    wave.startNewSubPath (0.0f, (float) (getHeight() / 2));

    for (size_t k = 0; k < audioPoints.size(); ++k)
        wave.lineTo ((float) k, juce::jmap (audioPoints[k], -1.0f, 1.0f, height, 0.0f));

    g.strokePath (wave, juce::PathStrokeType (0.5f));
}

void WaveThumbnail::drawStereo (juce::Graphics& g, const juce::AudioBuffer<float>& waveform)
{
    const auto height = (float) getHeight();
    const auto bandHalf = (float) (getHeight() / 5);

    for (int channel = 0; channel < waveform.getNumChannels(); ++channel)
    {
        juce::Path wave, level;

        decimate (waveform, channel);

        if (audioPoints.empty())
            return;

        g.setColour (juce::Colours::lightgreen);

        const auto centreY = height * (channel == 0 ? 0.25f : 0.65f);
        wave.startNewSubPath (0.0f, centreY);
        level.startNewSubPath (0.0f, centreY);

        const auto levelScale = audioProcessor.getRMSValue (channel) * 10.0f;
        const auto lower = centreY + bandHalf;
        const auto upper = centreY - bandHalf;

        for (size_t k = 0; k < audioPoints.size(); ++k)
        {
            const auto v = audioPoints[k];
            wave.lineTo ((float) k, juce::jmap (v, -1.0f, 1.0f, lower, upper));
            level.lineTo ((float) k, juce::jmap (juce::jlimit (-1.0f, 1.0f, v * levelScale), -1.0f, 1.0f, lower, upper));
        }

        g.strokePath (wave, juce::PathStrokeType (0.5f));

        g.setColour (juce::Colours::aquamarine.brighter (0.4f));
        g.strokePath (level, juce::PathStrokeType (0.75f));
    }
}

bool WaveThumbnail::isInterestedInFileDrag (const juce::StringArray& files)
{
    const auto& formats = audioProcessor.getFormatManager();

    for (const auto& path : files)
    {
        // The path's own last extension, in any case, against what we can decode.
        const auto extension = juce::File::createFileWithoutCheckingPath (path).getFileExtension();

        if (extension.length() > 1 && formats.findFormatForFileExtension (extension) != nullptr)
            return true;
    }

    return false;
}

void WaveThumbnail::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        if (! isInterestedInFileDrag (juce::StringArray (path)))
            continue;

        fileName = juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension();
        audioProcessor.loadFile (path);
    }

    repaint();
}

void WaveThumbnail::timerCallback()
{
    repaint();
}
