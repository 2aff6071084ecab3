// The processor's own members, in four groups: its identity towards the host;
// its parameters and saved state (the state's format and guards live in
// SavedState); the engine that renders blocks and measures their levels; and
// the loading of a sample (decoded by SampleDecoder) with the accessors the
// editor reads. The synthesiser's voice stealer is in VexloSynthesiser; who
// holds a sound besides the synthesiser, and when a replaced one is freed, is
// SoundKeeper's.

#include "PluginProcessor.h"
#include "LevelSum.h"
#include "ParameterIDs.h"
#include "PluginEditor.h"
#include "SampleDecoder.h"
#include "SavedState.h"

#include <cmath>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

namespace
{
// Flushes denormals to zero for its scope. The control register is written
// only when the host has not set the flags already, and then restored; the
// calls stay inline, so a small block pays a few cycles at most.
class FlushDenormals
{
public:
#if JUCE_USE_SSE_INTRINSICS
    FlushDenormals() noexcept : saved (_mm_getcsr())
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved | flushBits);
    }

    ~FlushDenormals()
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved);
    }

private:
    static constexpr unsigned int flushBits = 0x8040; // flush to zero, denormals are zero
    const unsigned int saved;
#else
private:
    juce::ScopedNoDenormals noDenormals;
#endif
};
} // namespace

namespace
{
struct ParameterDefinition
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
};

constexpr ParameterDefinition parameterDefinitions[] = {
    { ParameterIDs::attack,  "Attack",  0.0f, 5.0f, 0.0f },
    { ParameterIDs::decay,   "Decay",   0.0f, 5.0f, 2.0f },
    { ParameterIDs::sustain, "Sustain", 0.0f, 1.0f, 1.0f },
    { ParameterIDs::release, "Release", 0.0f, 5.0f, 0.0f },
};
} // namespace

//==============================================================================
const juce::String VexloAudioProcessor::getName() const { return JucePlugin_Name; }

bool VexloAudioProcessor::acceptsMidi() const { return true; }
bool VexloAudioProcessor::producesMidi() const { return false; }
bool VexloAudioProcessor::isMidiEffect() const { return false; }
double VexloAudioProcessor::getTailLengthSeconds() const { return 0.0; }

int VexloAudioProcessor::getNumPrograms() { return 1; }
int VexloAudioProcessor::getCurrentProgram() { return 0; }
void VexloAudioProcessor::setCurrentProgram (int) {}

// VST3 validators reject a program without a name.
const juce::String VexloAudioProcessor::getProgramName (int index) { return index == 0 ? "Default" : juce::String(); }
void VexloAudioProcessor::changeProgramName (int, const juce::String&) {}

bool VexloAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

bool VexloAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* VexloAudioProcessor::createEditor()
{
    return new VexloAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VexloAudioProcessor();
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout VexloAudioProcessor::createParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    for (const auto& definition : parameterDefinitions)
        parameters.push_back (std::make_unique<juce::AudioParameterFloat> (definition.id, definition.name,
                                                                            definition.minimum, definition.maximum,
                                                                            definition.defaultValue));

    return { parameters.begin(), parameters.end() };
}

void VexloAudioProcessor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    shouldUpdate = true;
}

void VexloAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A sample still being restored on another thread counts already, so a
    // save made meanwhile loses nothing.
    SavedState::write (valueTree, soundKeeper.getPathToSave(), destData);
}

void VexloAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool VexloAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto path = SavedState::read (valueTree, data, sizeInBytes);

    if (! path.has_value())
        return false;

    if (path->isEmpty())
        return true;

    // Decoded here, on whichever thread the host restores: a host may render,
    // freeze or bounce as soon as this returns, with no message loop running.
    const juce::ScopedLock loading (loadLock);
    soundKeeper.setRestoringPath (*path);
    loadFileAt (*path);
    soundKeeper.finishRestoring();
    return true;
}

//==============================================================================
VexloAudioProcessor::VexloAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTree (*this, nullptr, "Parameters", createParameters())
{
    SampleDecoder::registerFormats (formatManager);
    valueTree.state.addListener (this);

    for (int i = 0; i < numVoices; ++i)
        synthesiser.addVoice (new juce::SamplerVoice());
}

VexloAudioProcessor::~VexloAudioProcessor()
{
    valueTree.state.removeListener (this);
}

void VexloAudioProcessor::prepareToPlay (double sampleRate, int)
{
    synthesiser.setCurrentPlaybackSampleRate (sampleRate);
    updateADSR();

    // No block runs now: the next one starts a fresh level window.
    levelMeter.reset();
}

void VexloAudioProcessor::releaseResources() {}

void VexloAudioProcessor::reset() { synthesiser.allNotesOff (0, false); }

juce::ADSR::Parameters VexloAudioProcessor::readEnvelopeParameters() const
{
    return { valueTree.getRawParameterValue (ParameterIDs::attack)->load(),
             valueTree.getRawParameterValue (ParameterIDs::decay)->load(),
             valueTree.getRawParameterValue (ParameterIDs::sustain)->load(),
             valueTree.getRawParameterValue (ParameterIDs::release)->load() };
}

void VexloAudioProcessor::updateADSR()
{
    // Cleared first, so a change arriving while we read is seen next block.
    shouldUpdate = false;

    // The synthesiser's lock keeps the sound list steady and keeps voices
    // from reading a sound's envelope while we write it. The audio thread
    // takes it only after a parameter change, between blocks.
    const juce::ScopedLock sl (synthesiser.getLock());

    adsrParameters = readEnvelopeParameters();

    for (int i = 0; i < synthesiser.getNumSounds(); ++i)
        if (auto* sound = dynamic_cast<juce::SamplerSound*> (synthesiser.getSound (i).get()))
            sound->setEnvelopeParameters (adsrParameters);
}

void VexloAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const auto totalNumInputChannels = getTotalNumInputChannels();
    const auto totalNumOutputChannels = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = totalNumInputChannels; channel < totalNumOutputChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (shouldUpdate)
        updateADSR();

    advancePlayhead (midiMessages, numSamples);

    // The voices' arithmetic is where denormals can come from; with the
    // flags set there, no sample the meter reads is one. Writing the control
    // register waits for the arithmetic before it, so the scope ends with the
    // voices: the meter's sums after it need not wait twice. With no voice
    // sounding and no MIDI the synthesiser has nothing to do: an idle host's
    // blocks skip it, its lock and the flags.
    if (! midiMessages.isEmpty() || synthesiser.anyVoiceActive())
    {
        const FlushDenormals flushDenormals;
        synthesiser.renderNextBlock (buffer, midiMessages, 0, numSamples);
    }

    if (levelMeter.add (buffer))
        wakeSignal.notify();
}

void VexloAudioProcessor::advancePlayhead (const juce::MidiBuffer& midi, int numSamples)
{
    // The audio thread's own copies, so that each block loads no shared value.
    auto notePlayed = playheadPlaying;

    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();

        if (message.isNoteOn())
        {
            notePlayed = true;

            if (message.getNoteNumber() != playheadNote)
            {
                playheadNote = message.getNoteNumber();
                playheadRatio = std::pow (2.0, (playheadNote - rootNote) / 12.0);
                playheadStepBlock = -1;
            }
        }
        else if (message.isNoteOff())
        {
            notePlayed = false;
        }
    }

    // The audio thread publishes the playhead and the levels with release
    // stores (sequentially consistent ones are a full fence each, several per
    // block): every value stands alone, and its readers need nothing else
    // ordered with it. The flag is stored only when it changes.
    if (notePlayed != playheadPlaying)
    {
        playheadPlaying = notePlayed;
        isNotePlayed.store (notePlayed, std::memory_order_release);
    }

    if (! notePlayed)
    {
        if (playheadCount != 0)
            sampleCount.store (playheadCount = 0, std::memory_order_release);

        return;
    }

    // A block's advance at the note's pitch, truncated, as long as the block
    // size and the note stay the same.
    if (numSamples != playheadStepBlock)
    {
        playheadStepBlock = numSamples;
        playheadStep = (juce::int64) (numSamples * playheadRatio);
    }

    playheadCount = (int) juce::jmin ((juce::int64) playheadCount + playheadStep, (juce::int64) std::numeric_limits<int>::max());
    sampleCount.store (playheadCount, std::memory_order_release);
}

//==============================================================================
void VexloAudioProcessor::loadFile (const juce::String& fullPath)
{
    loadFileAt (FileSystemPath::fromText (fullPath));
}

void VexloAudioProcessor::loadFileAt (const FileSystemPath& fullPath)
{
    const juce::ScopedLock loading (loadLock);

    // The old sound goes first, whether or not the new file can be read.
    installSound (nullptr, {});

    const ReachableFile file (fullPath);
    const auto name = juce::File (file.getPath().getReadableText()).getFileName();
    auto sound = SampleDecoder::createSound (formatManager, file.getFile(), rootNote, name);

    if (sound != nullptr)
        installSound (sound.release(), file.getPath());

    sampleChanges.sendChangeMessage();
}

void VexloAudioProcessor::installSound (SamplerSoundPtr sound, const FileSystemPath& path)
{
    if (sound != nullptr)
    {
        // The audio thread may start a note on the sound as soon as it is
        // added, before updateADSR below gets the lock: it must not play the
        // creation envelope's 0.1 s attack and release even then.
        sound->setEnvelopeParameters (readEnvelopeParameters());
    }

    {
        const juce::ScopedLock sl (synthesiser.getLock());
        synthesiser.clearSounds();

        if (sound != nullptr)
            synthesiser.addSound (sound.get());
    }

    // The keeper still held the old sound while the synthesiser let it go,
    // and keeps it until the voices playing it have let go too.
    soundKeeper.replace (sound, path);
    updateADSR();
    wakeSignal.notify();
}

SamplerSoundPtr VexloAudioProcessor::getSound() const
{
    return soundKeeper.getSound();
}

juce::AudioBuffer<float>& VexloAudioProcessor::getWaveForm()
{
    static juce::AudioBuffer<float> dummybuffer;

    waveFormSound = getSound();

    if (waveFormSound != nullptr)
        if (auto* data = waveFormSound->getAudioData())
            return *data;

    return dummybuffer;
}

juce::String VexloAudioProcessor::getLoadedSamplePath() const
{
    return soundKeeper.getPath().getReadableText();
}

juce::String VexloAudioProcessor::getMissingSamplePath() const
{
    return soundKeeper.getMissingPath().getReadableText();
}

float VexloAudioProcessor::getRMSValue (int channel) const
{
    return levelMeter.get (channel);
}
