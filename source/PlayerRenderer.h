#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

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
class PlayerRenderer : public juce::AudioIODeviceCallback,
                       public juce::MidiInputCallback
{
public:
    PlayerRenderer() = default;

    // Only while the renderer is not registered as an audio callback.
    void setProcessor (juce::AudioProcessor* newProcessor);

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // Events from the MIDI inputs waiting for the audio thread; more are
    // dropped until it has taken them.
    static constexpr int maxWaitingEvents = 1024;

private:
    void takeWaitingEvents (int numSamples);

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
    bool prepared = false;
    int blockSize = 0;

    // Handed from the MIDI inputs' thread to the audio thread without a lock.
    juce::AbstractFifo waitingFifo { maxWaitingEvents };
    std::array<WaitingEvent, (size_t) maxWaitingEvents> waitingEvents;
    double lastCallbackMs = 0.0; // audio thread only

    juce::MidiBuffer blockMidi;
    juce::AudioBuffer<float> buffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerRenderer)
};
