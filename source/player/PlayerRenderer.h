#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Plays the standalone player's processor on the audio device, with the MIDI
// of the inputs that the device manager has open (ALSA's sequencer) and,
// when the device is the player's JACK client, the MIDI that arrived on its
// midi_in port in the same cycle, each event at its own frame.
//
// It takes the place of JUCE's AudioProcessorPlayer, which can only take MIDI
// timed by its arrival on the message clock, and whose audio callback takes
// locks. Here the audio callback allocates nothing and takes no lock of its
// own: the MIDI inputs' events come through a lock-free FIFO. Register it
// with the device manager for audio and for MIDI input after setProcessor(),
// and remove it before the processor goes.
//
// A JACK server may change its block size or its rate while the device
// runs, or come back at another rate. Cycles longer than the processor was
// prepared for are rendered in pieces of the prepared size, each with its
// own events, so that none is silent; meanwhile, told by the JACK device,
// the message thread prepares the processor for the server's new size and
// rate, and hands it back to the audio thread through a lock that the audio
// thread only ever tries. Nothing runs on the message thread while nothing
// changes. A cycle that cannot be rendered (the processor is being
// prepared, or is not yet prepared for the server's new rate) is silent and
// its events play at the start of the next one. When the device stops, every
// voice is let go, so that no note plays on when it starts again.
class PlayerRenderer : public juce::AudioIODeviceCallback,
                       public juce::MidiInputCallback,
                       private juce::ChangeListener
{
public:
    PlayerRenderer() = default;
    ~PlayerRenderer() override;

    // Only while the renderer is not registered as an audio callback.
    void setProcessor (juce::AudioProcessor* newProcessor);

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // Prepares the processor for the JACK server's size and rate, or with
    // another device for those of the latest cycle, when it was prepared for
    // others. Any thread but the audio thread; the renderer calls it itself
    // when the JACK device says they changed.
    void prepareForCurrentCycles();

    // What the processor was last prepared for; 0 when it is not prepared.
    // On the thread that prepares it.
    int getPreparedBlockSize() const noexcept { return prepared ? preparedBlockSize : 0; }
    double getPreparedSampleRate() const noexcept { return prepared ? preparedRate : 0.0; }

    // Events from the MIDI inputs waiting for the audio thread; more are
    // dropped until it has taken them.
    static constexpr int maxWaitingEvents = 1024;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void releaseProcessor();
    void prepare (double sampleRate, int blockSize);
    bool render (float* const* outputs, int numOutputs, int numSamples, double sampleRate);
    void takeWaitingEvents (int numSamples);
    void takeCarriedEvents();
    void carryEvents();
    void waitForACycleToEnd() const;

    // A channel message from a MIDI input and the time it arrived; longer
    // messages (system exclusive) mean nothing to the instrument.
    struct WaitingEvent
    {
        double arrivalMs = 0.0;
        juce::uint8 bytes[3] {};
        int size = 0;
    };

    juce::AudioProcessor* processor = nullptr;
    class JackAudioDevice* jackDevice = nullptr; // the device, when it is JACK
    double deviceRate = 0.0;

    // The processor's preparation and the buffer it renders into: changed
    // only by other threads, holding renderLock, and used by the audio
    // thread only when its tryEnter succeeds.
    juce::SpinLock renderLock;
    bool prepared = false;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    juce::AudioBuffer<float> buffer;

    // What the audio thread saw of the latest cycle, and how many cycles it
    // has finished, for the thread that prepares.
    std::atomic<int> cycleBlockSize { 0 };
    std::atomic<double> cycleRate { 0.0 };
    std::atomic<juce::uint32> finishedCycles { 0 };

    // Handed from the MIDI inputs' thread to the audio thread without a lock.
    juce::AbstractFifo waitingFifo { maxWaitingEvents };
    std::array<WaitingEvent, (size_t) maxWaitingEvents> waitingEvents;
    double lastCallbackMs = 0.0; // audio thread only

    // Audio thread only, their room reserved before the device starts.
    juce::MidiBuffer blockMidi, pieceMidi, carriedMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerRenderer)
};
