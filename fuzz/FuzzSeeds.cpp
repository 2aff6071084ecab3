// Writes the fuzzers' seed corpora into a folder, from real files and states
// that the plug-in and JUCE's writers produce:
//   <folder>/load_file   audio files: every format, mono and stereo, odd
//                        lengths and sample rates
//   <folder>/samples     the files the saved states below refer to
//   <folder>/set_state   states saved by real instances
//   <folder>/render_midi MIDI files: JUCE's writer's and hand-made ones
//   <folder>/settings    the player's settings files, written by its own
//                        settings code, and damaged ones
// Usage: fuzz_seeds <folder>
#include "AudioFixtures.h"
#include "FuzzSupport.h"
#include "ParameterIDs.h"
#include "PlayerSettings.h"
#include "ProcessorFixtures.h"

#include <cstdio>
#include <string>

namespace
{
using vexlo::test::makeSine;
using vexlo::test::setValue;

bool writeSample (const juce::File& file, int channels, int frames, double rate, int bits)
{
    // A sine with a touch of noise so that lossy codecs have something to code.
    juce::Random rng (frames * 31 + channels);
    auto audio = makeSine (channels, frames, rate, rate / 37.0, 0.7f);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.addSample (c, i, 0.05f * (rng.nextFloat() - 0.5f));

    return file.hasFileExtension ("mp3") ? vexlo::test::writeMp3File (file, audio, rate)
                                         : vexlo::test::writeAudioFile (file, audio, rate, bits);
}

bool writeState (VexloAudioProcessor& p, const juce::File& file)
{
    const auto state = vexlo::test::stateOf (p);
    return file.replaceWithData (state.getData(), state.getSize());
}

// A state's text framed as JUCE frames it: magic, length, text, a zero byte.
bool writeStateText (const std::string& text, const juce::File& file)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return file.replaceWithData (out.getData(), out.getDataSize());
}
// MIDI files of every format and time division from JUCE's writer, with
// tempo changes, controllers and running status; then hand-made ones with
// what its writer never writes: system exclusive, a RIFF wrapper, a chunk of
// another type, long delta times, the slowest tempo and a missing end of track.
int writeMidiSeeds (const juce::File& folder)
{
    int written = 0;

    const auto track = [] (int channel, int firstNote, double tickScale)
    {
        juce::MidiMessageSequence t;
        t.addEvent (juce::MidiMessage::programChange (channel, 5), 0.0);
        t.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 127), 0.0);

        for (int i = 0; i < 8; ++i)
        {
            t.addEvent (juce::MidiMessage::noteOn (channel, firstNote + i, (juce::uint8) (40 + 10 * i)), i * 48 * tickScale);
            t.addEvent (juce::MidiMessage::noteOff (channel, firstNote + i), (i * 48 + 40) * tickScale);
        }

        t.addEvent (juce::MidiMessage::pitchWheel (channel, 12000), 100 * tickScale);
        t.addEvent (juce::MidiMessage::channelPressureChange (channel, 90), 120 * tickScale);
        t.updateMatchedPairs();
        return t;
    };

    for (int variant = 0; variant < 3; ++variant)
    {
        juce::MidiFile file;
        juce::MidiMessageSequence tempo;
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (300000), 96.0);
        tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0.0);

        // 0xe728: SMPTE time, 25 frames of 40 ticks a second (JUCE's
        // setSmpteTimeFormat shifts a negative number).
        file.setTicksPerQuarterNote (variant == 2 ? (short) 0xe728 : variant == 0 ? 96 : 480);

        file.addTrack (tempo);
        file.addTrack (track (1, 48, variant == 1 ? 5.0 : 1.0));
        file.addTrack (track (10, 60, 1.5));

        juce::MemoryOutputStream out;

        if (file.writeTo (out, variant == 0 ? 1 : 0)
            && folder.getChildFile ("juce-" + juce::String (variant) + ".mid").replaceWithData (out.getData(), out.getDataSize()))
            ++written;
    }

    const auto header = [] (int format, int tracks, int division)
    {
        return std::string ("MThd\0\0\0\6", 8) + char (0) + char (format) + char (0) + char (tracks)
               + char (division >> 8) + char (division & 0xff);
    };
    const auto chunk = [] (const char* tag, const std::string& body)
    {
        const auto n = (juce::uint32) body.size();
        return std::string (tag, 4) + char (n >> 24) + char (n >> 16) + char (n >> 8) + char (n) + body;
    };
    const std::string end ("\0\xff\x2f\0", 4);
    const std::string notes ("\0\x90\x3c\x64\x60\x3c\0\0\x40\x50\x60\x80\x40\0", 14); // running status
    const std::string sysex ("\0\xf0\x05\x7e\x7f\x09\x01\xf7\0\xf7\x02\x01\x02", 13);

    const std::pair<const char*, std::string> made[] {
        { "running-status-sysex", header (0, 1, 96) + chunk ("MTrk", sysex + notes + end) },
        { "other-chunk", header (1, 2, 96) + chunk ("XFIH", "hello") + chunk ("MTrk", notes + end) + chunk ("MTrk", notes) },
        { "long-delta", header (0, 1, 96) + chunk ("MTrk", std::string ("\x8f\xff\xff\x7f\x90\x3c\x64", 7) + end) },
        { "slowest-tempo", header (0, 1, 1) + chunk ("MTrk", std::string ("\0\xff\x51\x03\xff\xff\xff", 7) + notes + end) },
        { "smpte-29.97", header (0, 1, 0xe302) + chunk ("MTrk", notes + end) },
    };

    for (const auto& [name, bytes] : made)
        written += folder.getChildFile (juce::String (name) + ".mid").replaceWithData (bytes.data(), bytes.size()) ? 1 : 0;

    // The first hand-made file again, inside a RIFF RMID wrapper (sizes little-endian).
    const auto littleEndian = [] (size_t n) { return std::string { char (n), char (n >> 8), char (n >> 16), char (n >> 24) }; };
    const auto& smf = made[0].second;
    const auto body = std::string ("RMID") + "data" + littleEndian (smf.size()) + smf;
    const auto riff = std::string ("RIFF") + littleEndian (body.size()) + body;
    written += folder.getChildFile ("riff.rmi").replaceWithData (riff.data(), riff.size()) ? 1 : 0;

    return written;
}

// Settings as the player keeps them, written by its own code, then the same
// file cut short in the places a killed writer or a full disk leaves it.
int writeSettingsSeeds (const juce::File& folder, const juce::File& sample)
{
    VexloAudioProcessor p;
    p.loadFile (sample.getFullPathName());
    setValue (p, "ATTACK", 0.3f);
    const auto state = vexlo::test::stateOf (p);

    const auto file = folder.getChildFile ("written.settings");
    {
        PlayerSettings::File settings (file);
        juce::XmlElement alsa ("DEVICESETUP");
        alsa.setAttribute ("deviceType", "ALSA");
        alsa.setAttribute ("audioOutputDeviceName", "Built-in Audio Analog Stereo");
        alsa.setAttribute ("audioInputDeviceName", "");
        alsa.setAttribute ("audioDeviceRate", 48000.0);
        alsa.setAttribute ("audioDeviceBufferSize", 512);
        alsa.createNewChildElement ("MIDIINPUT")->setAttribute ("name", "Keystation 49: MIDI 1 20:0");
        alsa.createNewChildElement ("MIDIINPUT")->setAttribute ("identifier", "20-0");
        settings.setValue ("audioSetup", &alsa);
        settings.setValue ("shouldMuteInput", true);
        settings.setValue ("filterState", state.toBase64Encoding());
        settings.setValue ("lastSampleFolder", sample.getParentDirectory().getFullPathName() + "/a&b<c>\"d\x01" "e");
        settings.setValue ("windowX", 120);
        settings.setValue ("windowY", 80);
    }

    const auto text = file.loadFileAsString().toStdString();

    if (text.empty())
        return 0;

    const auto afterState = text.find ("\"", text.find ("name=\"filterState\" val=\"") + 26);
    const std::pair<const char*, std::string> damaged[] {
        { "half", text.substr (0, text.size() / 2) },
        { "cut-after-state", text.substr (0, afterState + 4) },
        { "open-reference", text.substr (0, afterState) + "&#x" },
        { "jack", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
                  "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"JACK server\"/>\n"
                  "  </VALUE>\n</PROPERTIES>\n" },
        { "doctype", "<!DOCTYPE PROPERTIES [<!ENTITY a \"aaaa\">]><PROPERTIES><VALUE name=\"x\" val=\"&a;\"/></PROPERTIES>" },
    };

    int written = 1;

    for (const auto& [name, bytes] : damaged)
        written += folder.getChildFile (juce::String (name) + ".settings").replaceWithData (bytes.data(), bytes.size());

    return written;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }

    vexlo::fuzz::initialise();

    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto loadCorpus = root.getChildFile ("load_file");
    const auto samples = root.getChildFile ("samples");
    const auto stateCorpus = root.getChildFile ("set_state");
    const auto midiCorpus = root.getChildFile ("render_midi");
    const auto settingsCorpus = root.getChildFile ("settings");

    for (const auto& folder : { loadCorpus, samples, stateCorpus, midiCorpus, settingsCorpus })
        if (! folder.createDirectory())
            return 1;

    struct Format
    {
        const char* extension;
        int bits;
    };

    const Format formats[] { { "wav", 16 }, { "wav", 24 }, { "wav", 32 }, { "wav", 8 }, { "aif", 16 },
                             { "aif", 24 }, { "flac", 16 }, { "flac", 24 }, { "ogg", 16 }, { "mp3", 16 } };
    const int lengths[] { 1, 3, 257, 1001 };
    const double rates[] { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0 };

    int written = 0, index = 0;

    for (const auto& format : formats)
    {
        for (int channels = 1; channels <= 2; ++channels)
        {
            for (int variant = 0; variant < 2; ++variant, ++index)
            {
                const auto frames = lengths[(size_t) (index % 4)];
                const auto rate = rates[(size_t) (index % 6)];
                const auto name = juce::String (format.extension) + "-" + juce::String (format.bits) + "bit-"
                                  + juce::String (channels) + "ch-" + juce::String (frames) + "f-"
                                  + juce::String ((int) rate) + "." + format.extension;

                if (! writeSample (loadCorpus.getChildFile (name), channels, frames, rate, format.bits))
                {
                    std::fprintf (stderr, "could not write %s\n", name.toRawUTF8());
                    return 1;
                }

                ++written;
            }
        }
    }

    // States: fresh, with moved parameters, and with a sample of each format
    // loaded (the files stay in samples/ for the fuzzer to reach).
    {
        VexloAudioProcessor fresh;
        written += writeState (fresh, stateCorpus.getChildFile ("fresh.state"));
    }

    const float envelopes[][4] { { 0.0f, 0.0f, 0.0f, 0.0f }, { 5.0f, 5.0f, 1.0f, 5.0f }, { 0.01f, 1.3f, 0.42f, 2.5f } };

    for (size_t i = 0; i < std::size (envelopes); ++i)
    {
        VexloAudioProcessor p;
        for (size_t j = 0; j < std::size (ParameterIDs::envelope); ++j)
            setValue (p, ParameterIDs::envelope[j], envelopes[i][j]);
        written += writeState (p, stateCorpus.getChildFile ("envelope-" + juce::String ((int) i) + ".state"));
    }

    for (const auto* extension : { "wav", "aif", "flac", "ogg", "mp3" })
    {
        const auto sample = samples.getChildFile (juce::String ("sample.") + extension);

        if (! writeSample (sample, 2, 2000, 44100.0, 16))
            return 1;

        VexloAudioProcessor p;
        p.loadFile (sample.getFullPathName());
        setValue (p, ParameterIDs::release, 0.2f);

        if (p.getLoadedSamplePath().isEmpty())
        {
            std::fprintf (stderr, "could not load %s\n", sample.getFullPathName().toRawUTF8());
            return 1;
        }

        written += writeState (p, stateCorpus.getChildFile (juce::String ("with-") + extension + ".state"));
    }

    // A sample whose name holds a control character and a byte that is not
    // UTF-8, as the plug-in saves it.
    {
        const auto plain = samples.getChildFile ("odd.wav");
        const auto odd = samples.getFullPathName().toStdString() + "/odd\x01\xe9.wav";

        if (! writeSample (plain, 1, 2000, 44100.0, 16) || std::rename (plain.getFullPathName().toRawUTF8(), odd.c_str()) != 0)
            return 1;

        VexloAudioProcessor p;
        p.loadFileAt (FileSystemPath::fromBytes (odd));
        setValue (p, "ATTACK", 0.3f);

        if (p.getLoadedSamplePath().isEmpty())
        {
            std::fprintf (stderr, "could not load %s\n", odd.c_str());
            return 1;
        }

        written += writeState (p, stateCorpus.getChildFile ("odd-name.state"));
    }

    // Hand-made states holding XML's other tokens: references of each kind,
    // comments, CDATA, processing instructions, a DTD, a zero byte and a
    // reference left open, around a real sample's path.
    const auto samplePath = samples.getChildFile ("sample.wav").getFullPathName().toStdString();
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string decay = "<PARAM id=\"DECAY\" value=\"1.5\"/>";
    const std::pair<const char*, std::string> texts[] {
        { "references", declaration + "<Parameters samplePath=\"" + samplePath
                            + "\"><PARAM id=\"ATTACK\" value=\"&#x30;.&#53;\"/>" + decay
                            + "<PARAM id=\"SUSTAIN\" value=\"0&#46;5\"/></Parameters>" },
        { "escaped-path", "<Parameters samplePath=\"/tmp/a&amp;b&quot;c&lt;d&gt;e&apos;f&#233;&#x1F3B9;.wav\">" + decay
                              + "</Parameters>" },
        { "comments-cdata", declaration + "<!-- saved --><Parameters><![CDATA[ ]]>" + decay + "<!-- -->\n</Parameters>" },
        { "processing-instruction", "<Parameters><?x y?>" + decay + "</Parameters>" },
        { "doctype", "<!DOCTYPE Parameters [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;\">]><Parameters samplePath=\"/&b;\">"
                         + decay + "</Parameters>" },
        { "zero-byte", "<Parameters>" + decay + std::string (1, '\0') + "<?x?>text</Parameters>" },
        { "open-reference", "<Parameters samplePath=\"" + samplePath + "&#x" },
        { "loading-mark", "<Parameters sampleLoading=\"1\" samplePath=\"" + samplePath + "\">" + decay + "</Parameters>" },
        { "path-bytes", "<Parameters samplePath=\"/tmp/Caf\xef\xbf\xbd \xef\xbf\xbd.wav\" samplePathBytes=\"/tmp/Caf%E9 %01%25.wav\">"
                            + decay + "</Parameters>" },
    };

    for (const auto& [name, text] : texts)
        written += writeStateText (text, stateCorpus.getChildFile (juce::String ("xml-") + name + ".state"));

    written += writeMidiSeeds (midiCorpus);

    const auto settingsSeeds = writeSettingsSeeds (settingsCorpus, samples.getChildFile ("sample.wav"));

    if (settingsSeeds == 0)
    {
        std::fprintf (stderr, "could not write the settings seeds\n");
        return 1;
    }

    written += settingsSeeds;
    std::printf ("wrote %d seeds under %s\n", written, root.getFullPathName().toRawUTF8());
    return 0;
}
