#include "PlayerRenderer.h"

#include "JackAudioDevice.h"

void PlayerRenderer::setProcessor (juce::AudioProcessor* newProcessor)
{
    if (processor != nullptr && prepared)
        processor->releaseResources();

    processor = newProcessor;
    prepared = false;
}

void PlayerRenderer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto sampleRate = device->getCurrentSampleRate();
    blockSize = device->getCurrentBufferSizeSamples();
    jackDevice = dynamic_cast<JackAudioDevice*> (device);

    sequencerMidi.reset (sampleRate);
    blockMidi.ensureSize ((size_t) midiBytesPerBlock);

    if (processor == nullptr)
        return;

    if (prepared)
        processor->releaseResources();

    // The instrument has no inputs and renders its own output layout; the
    // device's outputs take what they have room for.
    const auto numChannels = processor->getTotalNumOutputChannels();
    buffer.setSize (numChannels, blockSize);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    prepared = true;
}

void PlayerRenderer::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                       int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    blockMidi.clear();
    sequencerMidi.removeNextBlockOfMessages (blockMidi, numSamples);

    // Merged by frame: the sequencer's events are timed by their arrival,
    // JACK's by the frame they were sent for.
    if (jackDevice != nullptr)
        blockMidi.addEvents (jackDevice->getBlockMidi(), 0, numSamples, 0);

    const auto canRender = processor != nullptr && prepared && numSamples <= blockSize && ! processor->isSuspended();

    if (canRender)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
        block.clear();
        processor->processBlock (block, blockMidi);
    }

    for (int channel = 0; channel < numOutputs; ++channel)
    {
        if (outputs[channel] == nullptr)
            continue;

        if (canRender && channel < buffer.getNumChannels())
            juce::FloatVectorOperations::copy (outputs[channel], buffer.getReadPointer (channel), numSamples);
        else
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);
    }
}

void PlayerRenderer::audioDeviceStopped()
{
    if (processor != nullptr && prepared)
        processor->releaseResources();

    prepared = false;
    jackDevice = nullptr;
}

void PlayerRenderer::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    sequencerMidi.addMessageToQueue (message);
}
