// VexloScreenshot OUTPUT.png
//
// Opens the plug-in's editor the way a host does, drops a stereo sample on
// its waveform view, plays a note through the processor and writes the
// window as it is drawn to OUTPUT.png. Run it under xvfb-run.

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "WaveThumbnail.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Two seconds of a plucked, slightly detuned chord, wider on the right.
juce::AudioBuffer<float> makePluck()
{
    const int numSamples = (int) (2.0 * sampleRate);
    juce::AudioBuffer<float> buffer (2, numSamples);
    const double partials[] { 220.0, 330.0, 440.0, 660.0, 880.0 };

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* out = buffer.getWritePointer (channel);
        const auto detune = channel == 0 ? 1.0 : 1.004;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            double v = 0.0;

            for (size_t k = 0; k < std::size (partials); ++k)
                v += std::sin (juce::MathConstants<double>::twoPi * partials[k] * detune * t) / (double) (k + 1);

            const auto swell = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 1.5 * t + channel);
            out[i] = (float) (0.45 * v * std::exp (-1.6 * t) * (0.6 + 0.4 * swell));
        }
    }

    return buffer;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 24, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// Delivers a file drop at a point of the window as the window itself would:
// to the first interested drop target from the component under the point up.
bool dropOnWindow (juce::Component& window, const juce::File& file, juce::Point<int> position)
{
    const juce::StringArray files { file.getFullPathName() };

    for (auto* c = window.getComponentAt (position); c != nullptr; c = c->getParentComponent())
    {
        if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*> (c); target != nullptr && target->isInterestedInFileDrag (files))
        {
            const auto local = c->getLocalPoint (&window, position);
            target->filesDropped (files, local.x, local.y);
            return true;
        }
    }

    return false;
}

int run (const juce::File& output)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vexlo-screenshot-", "");
    folder.createDirectory();
    const auto sample = folder.getChildFile ("Glass Pluck.wav");

    if (! writeWav (sample, makePluck()))
    {
        std::cerr << "could not write the sample\n";
        folder.deleteRecursively();
        return 1;
    }

    VexloAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setVisible (true);

    auto ok = dropOnWindow (*editor, sample, { 300, 150 });

    // A quarter of a second of a held middle C, so that the level traces move.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);

    for (int done = 0; done < (int) (0.25 * sampleRate); done += blockSize)
    {
        processor.processBlock (block, midi);
        midi.clear();
    }

    // The levels as the editor's next tick would read them: a snapshot
    // paints what the window showed at its last tick.
    for (auto* child : editor->getChildren())
        if (auto* view = dynamic_cast<WaveThumbnail*> (child))
            view->refresh();

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    output.deleteFile();

    if (auto stream = output.createOutputStream())
    {
        juce::PNGImageFormat png;
        ok = png.writeImageToStream (image, *stream) && ok;
    }
    else
    {
        ok = false;
    }

    editor = nullptr;
    processor.releaseResources();
    folder.deleteRecursively();

    if (! ok)
        std::cerr << "could not render " << output.getFullPathName() << "\n";

    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: VexloScreenshot OUTPUT.png\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return run (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
}
