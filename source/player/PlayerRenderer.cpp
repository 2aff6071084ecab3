#include "PlayerRenderer.h"

#include "JackAudioDevice.h"

#include <thread>

namespace
{
// A MidiBuffer keeps each event's frame and size beside its bytes.
constexpr int overheadPerEvent = (int) (sizeof (int32_t) + sizeof (uint16_t));

// Room for every waiting event and a full JACK cycle's MIDI.
constexpr int bytesPerCycle = PlayerRenderer::maxWaitingEvents * (overheadPerEvent + 3) + JackAudioDevice::midiBytesPerCycle;

// The room reserved in each buffer: what a cycle carries over, and the
// cycle's own events after them.
constexpr int carriedRoom = bytesPerCycle;
constexpr int blockRoom = 2 * bytesPerCycle;

// Adds the event where the buffer has room for it: the audio thread never
// grows a buffer.
void addWithinRoom (juce::MidiBuffer& midi, int room, const juce::uint8* bytes, int size, int position)
{
    if (midi.data.size() + overheadPerEvent + size <= room)
        midi.addEvent (bytes, size, position);
}
} // namespace

PlayerRenderer::~PlayerRenderer()
{
    if (jackDevice != nullptr)
        jackDevice->removeChangeListener (this);
}

void PlayerRenderer::setProcessor (juce::AudioProcessor* newProcessor)
{
    {
        const juce::SpinLock::ScopedLockType lock (renderLock);

        if (processor != nullptr && prepared)
            processor->releaseResources();

        processor = newProcessor;
        prepared = false;
    }
}

void PlayerRenderer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    deviceRate = device->getCurrentSampleRate();

    if (jackDevice != nullptr)
        jackDevice->removeChangeListener (this);

    jackDevice = dynamic_cast<JackAudioDevice*> (device);

    if (jackDevice != nullptr)
        jackDevice->addChangeListener (this);

    // The events of a cycle that could not be rendered come first in the
    // next one, then the waiting events and the JACK cycle's.
    carriedMidi.ensureSize ((size_t) carriedRoom);
    blockMidi.ensureSize ((size_t) blockRoom);
    pieceMidi.ensureSize ((size_t) blockRoom);
    carriedMidi.clear();
    lastCallbackMs = juce::Time::getMillisecondCounterHiRes();

    const auto blockSize = device->getCurrentBufferSizeSamples();
    cycleRate = deviceRate;
    cycleBlockSize = blockSize;

    releaseProcessor();

    // A JACK device waiting for its server has neither yet.
    if (deviceRate > 0.0 && blockSize > 0)
        prepare (deviceRate, blockSize);
}

void PlayerRenderer::prepare (double sampleRate, int blockSize)
{
    if (processor == nullptr)
        return;

    // The instrument has no inputs and renders its own output layout; the
    // device's outputs take what they have room for. The new buffer is made
    // before the lock is taken and the old one freed after.
    juce::AudioBuffer<float> newBuffer (processor->getTotalNumOutputChannels(), blockSize);

    {
        const juce::SpinLock::ScopedLockType lock (renderLock);
        std::swap (buffer, newBuffer);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        prepared = true;
        preparedRate = sampleRate;
        preparedBlockSize = blockSize;
    }
}

void PlayerRenderer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    prepareForCurrentCycles();
}

// A JACK server tells its new size before its cycles take it, or after
// (PipeWire); either way the server's own figures are the ones to prepare
// for.
void PlayerRenderer::prepareForCurrentCycles()
{
    const auto serverSize = jackDevice != nullptr ? jackDevice->getCurrentBufferSizeSamples() : 0;
    const auto serverRate = jackDevice != nullptr ? jackDevice->getCurrentSampleRate() : 0.0;
    const auto blockSize = serverSize > 0 ? serverSize : cycleBlockSize.load();
    const auto sampleRate = serverRate > 0.0 ? serverRate : cycleRate.load();

    if (processor == nullptr || blockSize <= 0 || sampleRate <= 0.0)
        return;

    if (prepared && blockSize == preparedBlockSize && sampleRate == preparedRate)
        return;

    waitForACycleToEnd();
    prepare (sampleRate, blockSize);
}

// A cycle that has just ended leaves a whole period before the next one:
// time to prepare without the audio thread finding the processor taken. A
// device that has stopped calling is not waited for long.
void PlayerRenderer::waitForACycleToEnd() const
{
    const auto seen = finishedCycles.load();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 100.0;

    while (finishedCycles.load() == seen && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::yield();
}

void PlayerRenderer::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                       int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    blockMidi.clear();
    takeCarriedEvents();
    takeWaitingEvents (numSamples);

    // Merged by frame: the MIDI inputs' events are timed by their arrival,
    // JACK's by the frame they were sent for.
    if (jackDevice != nullptr)
        blockMidi.addEvents (jackDevice->getBlockMidi(), 0, numSamples, 0);

    // A JACK server that came back may run at another rate.
    const auto sampleRate = jackDevice != nullptr ? jackDevice->getCurrentSampleRate() : deviceRate;
    cycleRate = sampleRate;
    cycleBlockSize = numSamples;

    auto rendered = false;

    if (renderLock.tryEnter())
    {
        rendered = render (outputs, numOutputs, numSamples, sampleRate);
        renderLock.exit();
    }

    if (! rendered)
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputs[channel], numSamples);

        carryEvents();
    }

    finishedCycles.fetch_add (1);
}

// Holding renderLock.
bool PlayerRenderer::render (float* const* outputs, int numOutputs, int numSamples, double sampleRate)
{
    if (processor == nullptr || ! prepared || sampleRate != preparedRate || processor->isSuspended())
        return false;

    const auto numChannels = buffer.getNumChannels();

    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const auto length = juce::jmin (preparedBlockSize, numSamples - start);
        pieceMidi.clear();
        pieceMidi.addEvents (blockMidi, start, length, -start);

        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, length);
        piece.clear();
        processor->processBlock (piece, pieceMidi);

        for (int channel = 0; channel < numOutputs; ++channel)
        {
            if (outputs[channel] == nullptr)
                continue;

            if (channel < numChannels)
                juce::FloatVectorOperations::copy (outputs[channel] + start, piece.getReadPointer (channel), length);
            else
                juce::FloatVectorOperations::clear (outputs[channel] + start, length);
        }
    }

    return true;
}

void PlayerRenderer::takeCarriedEvents()
{
    for (const auto event : carriedMidi)
        addWithinRoom (blockMidi, blockRoom, event.data, event.numBytes, 0);

    carriedMidi.clear();
}

// The events of a cycle that was not rendered, for the next one, as long as
// there is a processor to play them.
void PlayerRenderer::carryEvents()
{
    if (processor == nullptr)
        return;

    for (const auto event : blockMidi)
        addWithinRoom (carriedMidi, carriedRoom, event.data, event.numBytes, 0);
}

void PlayerRenderer::audioDeviceStopped()
{
    releaseProcessor();

    if (jackDevice != nullptr)
        jackDevice->removeChangeListener (this);

    jackDevice = nullptr;
}

// Every voice let go at once, with no release: whatever was held when the
// device stopped has no note-off coming.
void PlayerRenderer::releaseProcessor()
{
    const juce::SpinLock::ScopedLockType lock (renderLock);

    if (processor != nullptr)
        processor->reset();

    if (processor != nullptr && prepared)
        processor->releaseResources();

    prepared = false;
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
            addWithinRoom (blockMidi, blockRoom, event.bytes, event.size, juce::jlimit (0, juce::jmax (0, numSamples - 1), (int) position));
        }
    };

    take (start1, size1);
    take (start2, size2);
    waitingFifo.finishedRead (size1 + size2);
    lastCallbackMs = nowMs;
}
