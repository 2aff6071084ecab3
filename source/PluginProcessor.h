#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

// Defined where the CLAP wrapper is built (not in the Windows build).
#if HAS_CLAP_JUCE_EXTENSIONS
 #include <clap-juce-extensions/clap-juce-extensions.h>
#endif

#include "LevelMeter.h"
#include "SoundKeeper.h"
#include "VexloSynthesiser.h"
#include "WakeSignal.h"

#include <array>
#include <atomic>

// The instrument: one sample played across the keyboard by a three-voice
// sampler whose amplitude envelope follows four automatable parameters.
// The CLAP wrapper reads what the CLAP host may send it from the capabilities
// base; the other formats ignore it.
class VexloAudioProcessor : public juce::AudioProcessor,
                            public juce::ValueTree::Listener
#if HAS_CLAP_JUCE_EXTENSIONS
                          , public clap_juce_extensions::clap_juce_audio_processor_capabilities
#endif
{
public:
    VexloAudioProcessor();
    ~VexloAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    // Silences every voice at once: the host has stopped processing, or the
    // player's audio device has gone, and no note-off will come.
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // setStateInformation, telling whether the bytes were a state of ours:
    // false when they were refused and nothing changed.
    bool restoreState (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // CLAP hosts may send notes as CLAP note events as well as MIDI; the
    // wrapper turns both into the same MIDI. MIDI stays the preferred dialect.
#if HAS_CLAP_JUCE_EXTENSIONS
    bool supportsNoteDialectClap (bool isInput) override { return isInput; }
    bool prefersNoteDialectClap (bool) override { return false; }

    // The CLAP can tell its host that a state was refused.
    bool supportsCheckedStateLoad() override { return true; }
    bool loadStateChecked (const void* data, int sizeInBytes) override { return restoreState (data, sizeInBytes); }
#endif

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameters();
    juce::AudioProcessorValueTreeState& getValueTree() { return valueTree; }

    // Copies the four envelope parameters into the loaded sound.
    void updateADSR();

    // Replaces the sampler's sound with the audio file at fullPath, decoded
    // on the calling thread: any thread but the audio thread. Loads from
    // several threads run one after the other.
    void loadFile (const juce::String& fullPath);

    // The same for a path as the file system spells it, which need not be
    // UTF-8.
    void loadFileAt (const FileSystemPath& fullPath);

    // The loaded sound, counted: it stays valid however long the caller
    // holds it, even if another thread loads a new one meanwhile. nullptr
    // when none. Any thread but the audio thread.
    SamplerSoundPtr getSound() const;

    // The loaded sound's audio, or an empty buffer when there is none.
    // Message thread; valid until the next call (the processor holds that
    // sound for the caller until then).
    juce::AudioBuffer<float>& getWaveForm();

    // RMS level of an output channel over its latest samples (LevelMeter:
    // the last 4096 at least, or the last block if longer); 0 for a channel
    // the blocks did not have. Safe on any thread.
    float getRMSValue (int channel) const;

    std::atomic<int>& getSampleCount() { return sampleCount; }

    // Notified whenever there is something new to show: a sounding level or
    // a new sound. A window that stops looking for changes arms it.
    WakeSignal& getWakeSignal() noexcept { return wakeSignal; }

    // Decodes the files loadFile accepts; the editor asks it which file
    // extensions are worth dropping.
    const juce::AudioFormatManager& getFormatManager() const { return formatManager; }

    // Full path of the sample last loaded with success, readable (see
    // FileSystemPath); empty when none.
    juce::String getLoadedSamplePath() const;

    // Full path of a sample a restored state named but that could not be
    // read, readable; the state saved next still names it. Empty when the
    // restored sample loaded, or another load has been made since.
    juce::String getMissingSamplePath() const;

    // Tells its listeners, later on the message thread, that loadFile has
    // run: a player keeps the sample in its settings at once.
    juce::ChangeBroadcaster& getSampleChanges() noexcept { return sampleChanges; }

    static constexpr int maxLevelChannels = LevelMeter::maxChannels;
    static constexpr int rootNote = 60;

private:
    // Lets the real-time tests tell the synthesiser's own locks from any other.
    friend struct VexloAudioProcessorTestPeer;

    juce::ADSR::Parameters readEnvelopeParameters() const;
    void installSound (SamplerSoundPtr sound, const FileSystemPath& path);
    void advancePlayhead (const juce::MidiBuffer& midi, int numSamples);

    // Levels of the output, handed to the editor without locks.
    LevelMeter levelMeter;

    WakeSignal wakeSignal;

    VexloSynthesiser synthesiser;
    const int numVoices { 3 };
    juce::ADSR::Parameters adsrParameters;
    juce::AudioFormatManager formatManager;
    juce::AudioProcessorValueTreeState valueTree;
    std::atomic<bool> shouldUpdate { false };

    // Playhead: whether a note is held, and how far a note at the last
    // played pitch has advanced through the sample.
    std::atomic<bool> isNotePlayed { false };
    std::atomic<int> sampleCount { 0 };
    int playheadNote { rootNote };  // audio thread only
    double playheadRatio { 1.0 };   // 2^((playheadNote - rootNote) / 12)
    bool playheadPlaying { false }; // what isNotePlayed and sampleCount were last given
    int playheadCount { 0 };
    int playheadStepBlock { -1 };   // the block size playheadStep is for
    juce::int64 playheadStep { 0 };

    // Keeps one load at a time; never taken by the audio thread or a paint.
    juce::CriticalSection loadLock;
    SoundKeeper soundKeeper;
    SamplerSoundPtr waveFormSound; // message thread only: what getWaveForm last returned
    juce::ChangeBroadcaster sampleChanges;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VexloAudioProcessor)
};
