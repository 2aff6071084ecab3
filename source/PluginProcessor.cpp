#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "SampleDecoder.h"
#include "SavedState.h"
#include "LevelSum.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Identifier samplePathAttribute { "samplePath" };

// Present only while a restored sample still waits for the message thread, so
// that a host can tell when the restore has finished; ignored when restoring.
const juce::Identifier sampleLoadingAttribute { "sampleLoading" };

struct ParameterDefinition
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
};

constexpr ParameterDefinition parameterDefinitions[] = {
    { "ATTACK",  "Attack",  0.0f, 5.0f, 0.0f },
    { "DECAY",   "Decay",   0.0f, 5.0f, 2.0f },
    { "SUSTAIN", "Sustain", 0.0f, 1.0f, 1.0f },
    { "RELEASE", "Release", 0.0f, 5.0f, 0.0f },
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
    const auto state = valueTree.copyState();
    std::unique_ptr<juce::XmlElement> xml (state.createXml());

    if (xml == nullptr)
        return;

    // A restore still waiting for the message thread counts as the sample,
    // so saving straight after restoring loses nothing.
    const auto pending = pendingSampleLoad.pendingPath();
    const auto path = pending.value_or (getLoadedSamplePath());

    if (path.isNotEmpty())
        xml->setAttribute (samplePathAttribute, path);

    if (pending.has_value())
        xml->setAttribute (sampleLoadingAttribute, 1);

    copyXmlToBinary (*xml, destData);
}

void VexloAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    if (! isSafeForXmlParser (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (valueTree.state.getType().toString()))
        return;

    restoreParameters (*xml);

    if (! xml->hasAttribute (samplePathAttribute))
        return;

    const auto path = xml->getStringAttribute (samplePathAttribute);

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        pendingSampleLoad.cancel();
        loadFile (path);
    }
    else
    {
        pendingSampleLoad.request (path);
    }
}

// Sets each of our parameters found in the saved tree; anything unknown,
// unparsable or out of range is ignored or clamped rather than trusted.
void VexloAudioProcessor::restoreParameters (const juce::XmlElement& state)
{
    for (const auto* child : state.getChildIterator())
    {
        if (! child->hasTagName ("PARAM"))
            continue;

        auto* parameter = valueTree.getParameter (child->getStringAttribute ("id"));
        const auto valueText = child->getStringAttribute ("value").trim();

        if (parameter == nullptr || valueText.isEmpty() || ! valueText.containsOnly ("0123456789.-+eE"))
            continue;

        const auto value = parseNumber (valueText);

        if (! value.has_value() || ! std::isfinite (*value))
            continue;

        // Clamped while still a double: a double past float's range does not
        // convert to float at all.
        const auto& range = valueTree.getParameterRange (parameter->getParameterID());
        const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, *value);
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (clamped)));
    }
}

//==============================================================================
VexloAudioProcessor::VexloAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTree (*this, nullptr, "Parameters", createParameters())
{
    formatManager.registerBasicFormats();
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
}

void VexloAudioProcessor::releaseResources() {}

juce::ADSR::Parameters VexloAudioProcessor::readEnvelopeParameters() const
{
    return { valueTree.getRawParameterValue ("ATTACK")->load(),
             valueTree.getRawParameterValue ("DECAY")->load(),
             valueTree.getRawParameterValue ("SUSTAIN")->load(),
             valueTree.getRawParameterValue ("RELEASE")->load() };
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
    juce::ScopedNoDenormals noDenormals;

    const auto totalNumInputChannels = getTotalNumInputChannels();
    const auto totalNumOutputChannels = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = totalNumInputChannels; channel < totalNumOutputChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (shouldUpdate)
        updateADSR();

    advancePlayhead (midiMessages, numSamples);

    synthesiser.renderNextBlock (buffer, midiMessages, 0, numSamples);

    storeLevels (buffer);
}

void VexloAudioProcessor::advancePlayhead (const juce::MidiBuffer& midi, int numSamples)
{
    // A local copy, so each block stores the shared flag once.
    auto notePlayed = isNotePlayed.load();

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
    if (notePlayed != isNotePlayed.load())
        isNotePlayed.store (notePlayed, std::memory_order_release);

    if (! notePlayed)
    {
        if (sampleCount.load() != 0)
            sampleCount.store (0, std::memory_order_release);

        return;
    }

    const auto advanced = (double) sampleCount.load() + (double) (juce::int64) (numSamples * playheadRatio);
    sampleCount.store ((int) juce::jmin (advanced, (double) std::numeric_limits<int>::max()), std::memory_order_release);
}

void VexloAudioProcessor::storeLevels (const juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), maxLevelChannels);
    const auto numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < numChannels; ++channel)
        rmsValues[(size_t) channel].store (rmsLevel (buffer.getReadPointer (channel), numSamples), std::memory_order_release);

    if (rmsChannelCount.load() != numChannels)
        rmsChannelCount.store (numChannels, std::memory_order_release);
}

//==============================================================================
void VexloAudioProcessor::loadFile (const juce::String& fullPath)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Keep our own reference to the old sound so that, if it is the last one,
    // it is freed here rather than inside the synthesiser's lock.
    juce::SynthesiserSound::Ptr previousSound = synthesiser.getNumSounds() > 0 ? synthesiser.getSound (0) : nullptr;
    synthesiser.clearSounds();
    previousSound = nullptr;

    {
        const juce::ScopedLock sl (samplePathLock);
        samplePath.clear();
    }

    const juce::File file (fullPath);
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));

    if (reader == nullptr)
        return;

    const auto frames = plausibleFrameCount (*reader, file.getSize());

    if (frames <= 0)
        return;

    reader->lengthInSamples = frames;
    const auto maxSampleLength = (double) frames / reader->sampleRate;

    juce::BigInteger allNotes;
    allNotes.setRange (0, 128, true);

    auto sound = std::make_unique<juce::SamplerSound> ("Sample", *reader, allNotes, rootNote, 0.1, 0.1, maxSampleLength);

    if (sound->getAudioData() == nullptr || sound->getAudioData()->getNumSamples() <= 4)
        return;

    // Integer samples always convert to within full scale; only a reader of
    // floating-point data can hand over damaged values.
    if (reader->usesFloatingPointData)
        repairDamagedSamples (*sound->getAudioData());

    // The audio thread may start a note on the sound as soon as it is added,
    // before updateADSR below gets the lock: it must not play the creation
    // envelope's 0.1 s attack and release even then.
    sound->setEnvelopeParameters (readEnvelopeParameters());

    synthesiser.addSound (sound.release());
    updateADSR();

    const juce::ScopedLock sl (samplePathLock);
    samplePath = file.getFullPathName();
}

juce::AudioBuffer<float>& VexloAudioProcessor::getWaveForm()
{
    static juce::AudioBuffer<float> dummybuffer;

    const auto index = synthesiser.getNumSounds() - 1;

    if (index >= 0)
        if (auto* sound = dynamic_cast<juce::SamplerSound*> (synthesiser.getSound (index).get()))
            if (auto* data = sound->getAudioData())
                return *data;

    return dummybuffer;
}

juce::String VexloAudioProcessor::getLoadedSamplePath() const
{
    const juce::ScopedLock sl (samplePathLock);
    return samplePath;
}

float VexloAudioProcessor::getRMSValue (int channel) const
{
    if (channel < 0 || channel >= rmsChannelCount.load())
        return 0.0f;

    return rmsValues[(size_t) channel].load();
}
