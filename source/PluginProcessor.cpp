#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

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

// Every frame of an uncompressed file costs at least this many bytes, so the
// file's size bounds how many frames it can really hold.
bool isUncompressedFormat (const juce::AudioFormatReader& reader)
{
    const auto& name = reader.getFormatName();
    return name == "WAV file" || name == "AIFF file";
}

// A compressed stream can encode long silences in very few bytes, but not in
// arbitrarily few: this is far beyond any real codec's ratio while still
// bounding what a tiny file can make us allocate.
constexpr juce::int64 maxCompressedFramesPerByte = 4096;

// The sampler sound stores its length as an int and pads four samples.
constexpr juce::int64 maxSoundFrames = std::numeric_limits<int>::max() - 8;

// How many frames the reader can really deliver from a file of fileBytes.
// Headers are untrusted: a 1 KB WAV may claim gigabytes of audio. Uncompressed
// files are cut to what their bytes can hold; compressed ones to a generous
// ratio of their size. Returns 0 when the file yields no usable audio.
juce::int64 plausibleFrameCount (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    if (reader.lengthInSamples <= 0 || reader.numChannels <= 0
        || ! std::isfinite (reader.sampleRate) || reader.sampleRate <= 0.0)
        return 0;

    juce::int64 limit = maxSoundFrames;

    if (isUncompressedFormat (reader))
    {
        // JUCE's WAV and AIFF readers decode only these sample sizes, and
        // read whole frames through a buffer of 5760 bytes: a header giving
        // samples under 8 bits made them divide by zero, and frames larger
        // than that buffer made them loop for ever.
        constexpr juce::int64 readerBufferBytes = 480 * 3 * 4;
        const auto bits = (int) reader.bitsPerSample;

        if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
            return 0;

        const auto bytesPerFrame = (juce::int64) reader.numChannels * (bits / 8);

        if (bytesPerFrame > readerBufferBytes)
            return 0;

        limit = juce::jmin (limit, fileBytes / bytesPerFrame);
    }
    else if (fileBytes < maxSoundFrames / maxCompressedFramesPerByte)
    {
        limit = juce::jmin (limit, fileBytes * maxCompressedFramesPerByte);
    }

    return juce::jmin (reader.lengthInSamples, limit);
}

// Strict UTF-8: no overlong forms, surrogates, code points past U+10FFFF or
// sequences cut short. JUCE's strings size a copy by the re-encoded length
// but copy the raw bytes, so an overlong form overruns the copy.
bool isStrictUtf8 (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = (unsigned char) text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        juce::uint32 codePoint = 0;

        if (lead >= 0xc2 && lead <= 0xdf)      { length = 2; codePoint = lead & 0x1fu; }
        else if (lead >= 0xe0 && lead <= 0xef) { length = 3; codePoint = lead & 0x0fu; }
        else if (lead >= 0xf0 && lead <= 0xf4) { length = 4; codePoint = lead & 0x07u; }
        else return false;

        if (i + length > text.size())
            return false;

        for (size_t k = 1; k < length; ++k)
        {
            const auto next = (unsigned char) text[i + k];

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000)
            || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += length;
    }

    return true;
}

// JUCE's binary XML is a magic number, the text's length and the text (up to
// its first zero byte). JUCE's string and XML code trip on things a damaged
// state can hold: UTF-8 that is broken or overlong, which they read or copy
// past the end of their buffers, and a processing instruction ("<?...?>")
// followed by text inside an element, on which the parser loops for ever.
// Our own states hold none of these (their one processing instruction is the
// declaration at the start), so such states are refused, checked on the raw
// bytes before any JUCE string is made of them.
bool isSafeForXmlParser (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return false;

    const auto claimedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto textLength = juce::jmin (sizeInBytes - 8, claimedLength);

    if (textLength <= 0)
        return false;

    std::string_view text (static_cast<const char*> (data) + 8, (size_t) textLength);
    text = text.substr (0, text.find ('\0'));

    if (! isStrictUtf8 (text))
        return false;

    const auto start = text.find_first_not_of (" \t\r\n");
    auto body = start == std::string_view::npos ? std::string_view() : text.substr (start);

    if (body.substr (0, 2) == "<?")
    {
        const auto end = body.find ("?>", 2);
        body = end == std::string_view::npos ? std::string_view() : body.substr (end + 2);
    }

    return body.find ("<?") == std::string_view::npos;
}

// A decimal number, the whole text and nothing else, independent of the
// host's locale. JUCE's own parser overflows an int on a long exponent.
std::optional<double> parseNumber (const juce::String& text)
{
    auto digits = text.toStdString();

    if (! digits.empty() && digits.front() == '+')
        digits.erase (0, 1);

    double value = 0.0;
    const auto* end = digits.data() + digits.size();
    const auto [last, error] = std::from_chars (digits.data(), end, value);

    if (error != std::errc() || last != end)
        return std::nullopt;

    return value;
}

// +60 dBFS: no real recording comes near it, and three voices of it still
// give a finite level when squared.
constexpr float maxSampleMagnitude = 1000.0f;

// Whether any sample is NaN, infinite or beyond the ceiling: one pass the
// compiler can vectorise (x * 0 is NaN only for NaN and infinity), so that
// the usual, undamaged file costs little on top of its decoding.
bool needsRepair (const float* samples, int numSamples)
{
    constexpr int lanes = 8;
    float nonFinite[lanes] {}, peak[lanes] {};
    int i = 0;

    for (; i + lanes <= numSamples; i += lanes)
    {
        for (int lane = 0; lane < lanes; ++lane)
        {
            nonFinite[lane] += samples[i + lane] * 0.0f;
            peak[lane] = std::max (peak[lane], std::abs (samples[i + lane]));
        }
    }

    for (int lane = 0; lane < lanes; ++lane)
        if (! (nonFinite[lane] == 0.0f && peak[lane] <= maxSampleMagnitude))
            return true;

    for (; i < numSamples; ++i)
        if (! (std::abs (samples[i]) <= maxSampleMagnitude))
            return true;

    return false;
}

// A damaged floating-point file can hold NaNs, infinities and absurd values,
// which would reach the host's mix and overflow the levels the editor draws.
// NaNs and infinities become silence; the rest is limited to the ceiling.
void repairDamagedSamples (juce::AudioBuffer<float>& audio)
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        auto* samples = audio.getWritePointer (channel);

        if (! needsRepair (samples, audio.getNumSamples()))
            continue;

        for (int i = 0; i < audio.getNumSamples(); ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-maxSampleMagnitude, maxSampleMagnitude, samples[i])
                                                    : 0.0f;
    }
}
} // namespace

//==============================================================================
juce::SynthesiserVoice* VexloSynthesiser::findVoiceToSteal (juce::SynthesiserSound* sound, int midiChannel,
                                                            int midiNoteNumber) const
{
    if (voices.size() > maxStealableVoices)
        return juce::Synthesiser::findVoiceToSteal (sound, midiChannel, midiNoteNumber);

    // Candidates, oldest first; low and top are the lowest and highest notes
    // still held (not released), which are stolen only when nothing else is left.
    std::array<juce::SynthesiserVoice*, maxStealableVoices> usable {};
    int numUsable = 0;
    juce::SynthesiserVoice* low = nullptr;
    juce::SynthesiserVoice* top = nullptr;

    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (sound))
            continue;

        usable[(size_t) numUsable++] = voice;

        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote();

            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;

            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    std::sort (usable.begin(), usable.begin() + numUsable,
               [] (const juce::SynthesiserVoice* a, const juce::SynthesiserVoice* b) { return a->wasStartedBefore (*b); });

    if (top == low)
        top = nullptr;

    const auto oldestWhere = [&] (auto&& isWanted) -> juce::SynthesiserVoice* {
        const auto end = usable.begin() + numUsable;
        const auto found = std::find_if (usable.begin(), end, isWanted);
        return found != end ? *found : nullptr;
    };

    const auto isUnprotected = [&] (const juce::SynthesiserVoice* v) { return v != low && v != top; };

    if (auto* v = oldestWhere ([&] (auto* voice) { return voice->getCurrentlyPlayingNote() == midiNoteNumber; }))
        return v;

    if (auto* v = oldestWhere ([&] (auto* voice) { return isUnprotected (voice) && voice->isPlayingButReleased(); }))
        return v;

    if (auto* v = oldestWhere ([&] (auto* voice) { return isUnprotected (voice) && ! voice->isKeyDown(); }))
        return v;

    if (auto* v = oldestWhere (isUnprotected))
        return v;

    return top != nullptr ? top : low;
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

juce::AudioProcessorValueTreeState::ParameterLayout VexloAudioProcessor::createParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    for (const auto& definition : parameterDefinitions)
        parameters.push_back (std::make_unique<juce::AudioParameterFloat> (definition.id, definition.name,
                                                                            definition.minimum, definition.maximum,
                                                                            definition.defaultValue));

    return { parameters.begin(), parameters.end() };
}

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

//==============================================================================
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

namespace
{
// The buffer's getRMSLevel sums in double one sample at a time, which costs
// as much as a voice; eight float partial sums let the compiler use SIMD and
// are exact enough for a level meter.
float rmsLevel (const float* samples, int numSamples)
{
    if (numSamples <= 0)
        return 0.0f;

    constexpr int lanes = 8;
    float partial[lanes] {};
    int i = 0;

    for (; i + lanes <= numSamples; i += lanes)
        for (int lane = 0; lane < lanes; ++lane)
            partial[lane] += samples[i + lane] * samples[i + lane];

    float sum = 0.0f;
    for (auto p : partial)
        sum += p;

    for (; i < numSamples; ++i)
        sum += samples[i] * samples[i];

    return std::sqrt (sum / (float) numSamples);
}
} // namespace

void VexloAudioProcessor::storeLevels (const juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), maxLevelChannels);
    const auto numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < numChannels; ++channel)
        rmsValues[(size_t) channel].store (rmsLevel (buffer.getReadPointer (channel), numSamples), std::memory_order_release);

    if (rmsChannelCount.load() != numChannels)
        rmsChannelCount.store (numChannels, std::memory_order_release);
}

float VexloAudioProcessor::getRMSValue (int channel) const
{
    if (channel < 0 || channel >= rmsChannelCount.load())
        return 0.0f;

    return rmsValues[(size_t) channel].load();
}

//==============================================================================
void VexloAudioProcessor::loadFile (const juce::String& fullPath)
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++loadCount;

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

//==============================================================================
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

void VexloAudioProcessor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    shouldUpdate = true;
}

//==============================================================================
void VexloAudioProcessor::PendingSampleLoad::request (const juce::String& newPath)
{
    {
        const juce::ScopedLock sl (lock);
        path = newPath;
        pending = true;
        ++generation;
    }
    triggerAsyncUpdate();
}

void VexloAudioProcessor::PendingSampleLoad::cancel()
{
    cancelPendingUpdate();
    const juce::ScopedLock sl (lock);
    pending = false;
    path.clear();
    ++generation;
}

std::optional<juce::String> VexloAudioProcessor::PendingSampleLoad::pendingPath() const
{
    const juce::ScopedLock sl (lock);
    return pending ? std::optional<juce::String> (path) : std::nullopt;
}

void VexloAudioProcessor::PendingSampleLoad::handleAsyncUpdate()
{
    juce::String toLoad;
    juce::uint64 requestGeneration;
    {
        const juce::ScopedLock sl (lock);

        if (! pending)
            return;

        toLoad = path;
        requestGeneration = generation;
    }

    // The path stays pending while the file decodes, so a save made in the
    // meantime still names it; a newer request keeps its own.
    processor.loadFile (toLoad);

    const juce::ScopedLock sl (lock);

    if (generation == requestGeneration)
    {
        pending = false;
        path.clear();
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VexloAudioProcessor();
}
