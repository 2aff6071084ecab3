#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

// Plays the standalone player's processor on the audio device, with the MIDI
// of the inputs that the device manager has open (ALSA's sequencer) and,
// when the device is the player's JACK client, the MIDI that arrived on its
// midi_in port in the same cycle, each event at its own frame.
//
// It takes the place of JUCE's AudioProcessorPlayer, which can only take MIDI
// timed by its arrival on the message clock. Register it with the device
// manager for audio and for MIDI input after setProcessor(), and remove it
// before the processor goes.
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

    static constexpr int midiBytesPerBlock = 16384;

private:
    juce::AudioProcessor* processor = nullptr;
    class JackAudioDevice* jackDevice = nullptr; // the device, when it is JACK
    bool prepared = false;
    int blockSize = 0;

    juce::MidiMessageCollector sequencerMidi;
    juce::MidiBuffer blockMidi;
    juce::AudioBuffer<float> buffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerRenderer)
};
