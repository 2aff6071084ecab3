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

    // Room for every waiting event and a full JACK cycle's MIDI, so that the
    // audio thread never grows the buffer.
    constexpr int bytesPerWaitingEvent = (int) (sizeof (int32_t) + sizeof (uint16_t)) + 3;
    blockMidi.ensureSize ((size_t) (maxWaitingEvents * bytesPerWaitingEvent + JackAudioDevice::midiBytesPerCycle));
    lastCallbackMs = juce::Time::getMillisecondCounterHiRes();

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
    takeWaitingEvents (numSamples);

    // Merged by frame: the MIDI inputs' events are timed by their arrival,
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

// The device manager calls this on its MIDI inputs' thread, one call at a time.
void PlayerRenderer::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto size = message.getRawDataSize();

    if (size < 1 || size > 3)
        return;

    int start1, size1, start2, size2;
    waitingFifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 == 1)
    {
        auto& event = waitingEvents[(size_t) start1];
        event.arrivalMs = juce::Time::getMillisecondCounterHiRes();
        std::copy_n (message.getRawData(), size, event.bytes);
        event.size = size;
    }

    waitingFifo.finishedWrite (size1);
}

// The events that arrived since the last callback, spread over this block as
// they were spread over that time: a block late, in their own rhythm.
void PlayerRenderer::takeWaitingEvents (int numSamples)
{
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();
    const auto spanMs = juce::jmax (1.0e-3, nowMs - lastCallbackMs);

    int start1, size1, start2, size2;
    waitingFifo.prepareToRead (waitingFifo.getNumReady(), start1, size1, start2, size2);

    const auto take = [&] (int start, int count)
    {
        for (int i = start; i < start + count; ++i)
        {
            const auto& event = waitingEvents[(size_t) i];
            const auto position = (event.arrivalMs - lastCallbackMs) / spanMs * numSamples;
            blockMidi.addEvent (event.bytes, event.size, juce::jlimit (0, juce::jmax (0, numSamples - 1), (int) position));
        }
    };

    take (start1, size1);
    take (start2, size2);
    waitingFifo.finishedRead (size1 + size2);
    lastCallbackMs = nowMs;
}
