/*
 * Turns a command line into one offline render and a printed report. main checks the raw
 * arguments, parse fills an Options, and run checks the paths, reads or builds the phrase, limits
 * its length, fits its events into blocks and opens the WAV stream. renderThroughJuce or
 * renderThroughClap then loads the plug-in, sets its envelope before its sample, and passes each
 * rendered block to that stream. Failures come back as a false or empty result with a shared error
 * string, while usage mistakes are thrown as UsageError. The exit status is 0 for success, 1 for a
 * failed job and 2 for a command line parse refuses.
 */
#if VEXLO_HOST_CLAP
 #include "ClapKit.h"
#endif
#include "BlockSchedule.h"
#include "DemoSample.h"
#include "HostKit.h"
#include "MidiPhrase.h"
#include "ParameterIDs.h"
#include "WavStream.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>

// vexlo-render: loads a Vexlo VST3, LV2 or CLAP the way a DAW does, hands it
// a sample through its saved state, sets its envelope through the host's
// parameter interface, and renders MIDI offline into a 24-bit WAV file,
// block by block, so that its memory does not grow with the length.
namespace
{
// How long a render may last unless --max-length says otherwise, and the
// most that option allows.
constexpr double defaultMaxSeconds = 3600.0;
// At the highest --rate this is 86400 * 384000 = 33,177,600,000 frames, more than 32 bits hold,
// which is why frame totals are juce::int64.
constexpr double largestMaxSeconds = 86400.0;

// What --help prints: written for a musician who has just installed Vexlo.
juce::String usage()
{
    // The text is cut in two around the build's default plug-in path, the same macro Options
    // starts from. The ranges and defaults in it are typed by hand, so a change in parse or
    // Options has to be made here too.
    return juce::String (
               "vexlo-render plays Vexlo without a DAW: it loads the Vexlo plug-in, gives it\n"
               "one of your samples, plays a MIDI file (or a short built-in phrase) on it and\n"
               "writes what you would hear into a WAV file. Nothing comes out of the speakers:\n"
               "the sound is rendered as fast as the computer can, straight into the file.\n"
               "\n"
               "Examples:\n"
               "  vexlo-render --sample kick.wav --out phrase.wav\n"
               "  vexlo-render --sample pad.flac --midi song.mid --release 0.5 --out song.wav\n"
               "  vexlo-render --make-demo-sample bass.wav\n"
               "\n"
               "What to play:\n"
               "  --sample FILE      the sound to play: a WAV, AIFF, FLAC, Ogg Vorbis or MP3\n"
               "                     file. Note 60 (middle C) plays it at its own pitch, every\n"
               "                     other note higher or lower. Without it, silence.\n"
               "  --midi FILE        a standard MIDI file (.mid) to play. Without it, a short\n"
               "                     built-in phrase: notes over two octaves, a chord and a\n"
               "                     long low note.\n"
               "\n"
               "The envelope (the knobs A, D, S and R in Vexlo's window):\n"
               "  --attack SECONDS   how long a note takes to rise to full level (0 to 5)\n"
               "  --decay SECONDS    how long it then falls to the sustain level (0 to 5)\n"
               "  --sustain LEVEL    the level held while the key is down, from 0 (silent)\n"
               "                     to 1 (full)\n"
               "  --release SECONDS  how long a note fades after the key is let go (0 to 5)\n"
               "                     Each one left out keeps the plug-in's own setting.\n"
               "\n"
               "The file it writes:\n"
               "  --out FILE         the WAV file to write (24-bit)\n"
               "  --rate HZ          its sample rate, 8000 to 384000 (default 48000)\n"
               "  --tail SECONDS     how long to go on after the last note ends, so that its\n"
               "                     release can fade out, 0 to 60 (default 2)\n"
               "  --max-length SECONDS\n"
               "                     the longest render it makes, tail included, 1 to 86400\n"
               "                     (default 3600, one hour); a longer MIDI file is refused\n"
               "                     rather than filling the disk\n"
               "\n"
               "Rarely needed:\n"
               "  --plugin PATH      which Vexlo to load: a VST3 or LV2 bundle or a .clap\n"
               "                     file (default: ")
           + juce::String (VEXLO_DEFAULT_PLUGIN)
           + ")\n"
             "  --block SAMPLES    how many samples the plug-in makes at a time, as a DAW's\n"
             "                     buffer size, 1 to 8192 (default 512)\n"
             "  --make-demo-sample FILE\n"
             "                     write the synthesised 808-style bass hit that the demo\n"
             "                     plays into FILE, and stop (--rate sets its sample rate)\n"
             "  --help             show this text\n";
}

// Thrown by parse and its argument helpers and caught in main, which puts " (see --help)" after
// the message; the message therefore carries no closing punctuation.
struct UsageError
{
    juce::String message;
};

// An empty optional has a meaning of its own: no sample renders silence, no midi plays the
// built-in phrase. After parse, at least one of out and demoSample is set.
struct Options
{
    juce::File plugin { juce::String (VEXLO_DEFAULT_PLUGIN) };
    std::optional<juce::File> sample, midi, out, demoSample;
    // Holds just the envelope options that were given, so the plug-in keeps its own setting for
    // the others. Giving one twice replaces the first value.
    std::map<juce::String, float> envelope; // parameter ID -> real value
    double sampleRate = 48000.0;
    int blockSize = 512;
    double tailSeconds = 2.0;
    double maxSeconds = defaultMaxSeconds;
};

// Relative paths are resolved against the working directory, since juce::File itself expects
// absolute ones; getChildFile takes an absolute path as it stands.
juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// getDoubleValue reads as far as it can and reports no error, so "0.5s" would pass as 0.5 and
// "abc" as 0. The character set refuses both, and nan and inf as well; asking for a digit refuses
// a lone "-" or "e".
double numberArgument (const juce::String& option, const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE")
        || ! (trimmed.containsAnyOf ("0123456789")))
        throw UsageError { option + " needs a number, not \"" + text + "\"" };

    return trimmed.getDoubleValue();
}

double rangedArgument (const juce::String& option, const juce::String& text, double low, double high)
{
    const auto value = numberArgument (option, text);

    // Both ends are allowed. The test is a negated "inside" rather than an "outside" so that a
    // NaN, which fails every comparison, is refused too.
    if (! (value >= low && value <= high))
        throw UsageError { option + " " + text + " is out of range " + juce::String (low) + " to "
                           + juce::String (high) };

    return value;
}

// The range is checked before the cast, so the double is known to fit an int. What counts is the
// value, not the spelling: "4.8e4" is accepted as 48000, "512.5" is refused.
int wholeArgument (const juce::String& option, const juce::String& text, int low, int high)
{
    const auto value = rangedArgument (option, text, low, high);

    if (value != std::floor (value))
        throw UsageError { option + " needs a whole number, not \"" + text + "\"" };

    return (int) value;
}

// Reads the arguments left to right and throws UsageError at the first bad one; when an option is
// repeated, the last value stands. Each option known here takes a value, --help having been dealt
// with in main.
Options parse (const juce::StringArray& args)
{
    Options options;
    // Lets the four envelope options share one branch below, keyed by the parameter ID the plug-in
    // is asked for.
    const std::map<juce::String, juce::String> envelopeOptions {
        { "--attack", ParameterIDs::attack }, { "--decay", ParameterIDs::decay },
        { "--sustain", ParameterIDs::sustain }, { "--release", ParameterIDs::release }
    };

    for (int i = 0; i < args.size(); ++i)
    {
        // Bound to the element, not to the index, so it still names the option in messages after
        // value() has moved i on.
        const auto& option = args[i];

        // Takes the next argument and steps i past it, so a branch may call it just once. It
        // doesn't look at the text, which lets "-1" reach the number checks instead of being taken
        // for an option.
        auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw UsageError { option + " needs a value" };
            return args[++i];
        };

        if (option == "--plugin")
            options.plugin = fileArgument (value());
        else if (option == "--sample")
            options.sample = fileArgument (value());
        else if (option == "--midi")
            options.midi = fileArgument (value());
        else if (option == "--out")
            options.out = fileArgument (value());
        else if (option == "--make-demo-sample")
            options.demoSample = fileArgument (value());
        else if (option == "--rate")
            options.sampleRate = wholeArgument (option, value(), 8000, 384000);
        else if (option == "--block")
            options.blockSize = wholeArgument (option, value(), 1, 8192);
        else if (option == "--tail")
            options.tailSeconds = rangedArgument (option, value(), 0.0, 60.0);
        else if (option == "--max-length")
            options.maxSeconds = rangedArgument (option, value(), 1.0, largestMaxSeconds);
        else if (auto it = envelopeOptions.find (option); it != envelopeOptions.end())
            options.envelope[it->second] = (float) numberArgument (option, value()); // range from the plug-in
        else
            throw UsageError { "unknown option \"" + option + "\"" };
    }

    // Writing the demo sample is a job of its own and needs no --out; any other job does, and run
    // relies on this check when it dereferences out.
    if (! options.demoSample && ! options.out)
        throw UsageError { "missing --out FILE" };

    return options;
}

// A few notes across two octaves, a three-note chord and one low note held
// long and released late: timestamps in seconds.
juce::MidiMessageSequence builtInPhrase()
{
    juce::MidiMessageSequence phrase;
    // Adds both ends of a note on channel 1. addEvent inserts by timestamp, so notes may overlap
    // and be given in any order.
    auto note = [&phrase] (int number, double start, double length, juce::uint8 velocity) {
        phrase.addEvent (juce::MidiMessage::noteOn (1, number, velocity), start);
        phrase.addEvent (juce::MidiMessage::noteOff (1, number), start + length);
    };

    // Each of the first four notes lasts 0.35 s and the next starts 0.4 s after it, leaving 0.05 s
    // of release between them.
    note (48, 0.0, 0.35, 112);
    note (55, 0.4, 0.35, 100);
    note (60, 0.8, 0.35, 104);
    note (67, 1.2, 0.35, 96);
    note (72, 1.6, 0.50, 110);

    // Softer, so the three voices together stay below full scale.
    for (auto n : { 60, 64, 67 })
        note (n, 2.3, 0.9, 72);

    // Its note-off at 3.5 + 2.3 = 5.8 s is the phrase's last event, so with the default tail of 2
    // s the render lasts about 7.8 s.
    note (48, 3.5, 2.3, 120);

    // Links each note-on to its note-off. addEvent doesn't do this, so it has to follow the last
    // note.
    phrase.updateMatchedPairs();
    return phrase;
}

// Takes a linear gain: 0.5 gives "-6.0 dBFS". Zero has no logarithm and is shown as -inf; a tiny
// gain above zero stops at -200.0.
juce::String decibels (float gain)
{
    return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain, -200.0f), 1) + " dBFS"
                       : juce::String ("-inf dBFS");
}

// The index counts from 0 but people count from 1, so the sole channel of a mono file is "channel
// 1".
juce::String channelName (int channel, int numChannels)
{
    if (numChannels == 2)
        return channel == 0 ? "left" : "right";

    return "channel " + juce::String (channel + 1);
}

// Needs no plug-in and returns the exit status. The same rate goes to the synthesis and to the
// file header, or the hit would play back at the wrong pitch and length.
int makeDemoSample (const Options& options)
{
    const auto sample = vexlo::demo::makeBassHit (options.sampleRate);
    juce::String error;

    if (! vexlo::host::writeWav (*options.demoSample, sample, options.sampleRate, 24, error))
    {
        std::cerr << "vexlo-render: error: " << error << "\n";
        return 1;
    }

    std::cout << "demo sample  " << options.demoSample->getFullPathName() << " ("
              << juce::String (sample.getNumSamples() / options.sampleRate, 2) << " s, "
              << (int) options.sampleRate << " Hz, 24-bit mono)\n";
    return 0;
}

// What a render gives, whichever format played it.
struct Rendered
{
    // Taken from what the plug-in says of itself, and checked by isVexlo. Both render functions
    // fill this struct by position, so the order of its fields matters.
    juce::String name, version, vendor;
    juce::StringArray envelope; // as the host shows it
    double elapsed = 0.0; // wall-clock seconds of the render and the writing
};

// What a render plays and for how long.
struct Playing
{
    // A reference, not a copy: run's schedule owns the events and must outlive the render.
    const juce::MidiMessageSequence& events; // on the frames they play at
    // Includes the tail. run compares it with the number of samples written to tell whether the
    // plug-in really played.
    juce::int64 totalSamples;
};

// For example, the name "Release" with the text "0.50" gives "release 0.50 s"; sustain is a level
// and gets no unit.
juce::String envelopeEntry (const juce::String& id, const juce::String& name, const juce::String& valueText)
{
    return name.toLowerCase() + " " + valueText + (id == ParameterIDs::sustain ? "" : " s");
}

// Both strings must match exactly. It is called straight after loading, before any parameter or
// sample is handed to the plug-in.
bool isVexlo (const Rendered& rendered, const Options& options, juce::String& error)
{
    if (rendered.name == "Vexlo" && rendered.vendor == "kelvor-audio")
        return true;

    error = options.plugin.getFullPathName() + " is not a Vexlo plug-in (it holds \"" + rendered.name + "\" by \""
            + rendered.vendor + "\")";
    return false;
}

// Shared by the check in run and by both render functions, so that the user reads the same words
// wherever the sample is turned down.
juce::String sampleNotLoaded (const juce::File& sample)
{
    return "the plug-in could not load the sample " + sample.getFullPathName() + " (not an audio file it can read)";
}

// False for a file of a format JUCE reads (WAV, AIFF, FLAC, Ogg Vorbis)
// that holds no audio it can read, and for anything but a regular file (a
// FIFO would never end its read); other files are for the plug-in to try.
bool readsAsAudio (const juce::File& sample)
{
#if ! JUCE_WINDOWS
    // stat follows symbolic links, so a link to a regular file is accepted.
    struct stat info {};

    if (::stat (sample.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
#endif

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The extension alone decides whether the file is judged here, and which extensions are known
    // depends on the formats built into JUCE.
    if (formats.findFormatForFileExtension (sample.getFileExtension()) == nullptr)
        return true;

    // Text saved as kick.wav gives no reader, and a WAV header with no audio behind it gives a
    // length of 0; both are refused.
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (sample));
    return reader != nullptr && reader->lengthInSamples > 0;
}

// A VST3 or LV2 bundle, through JUCE's hosting of its format.
std::optional<Rendered> renderThroughJuce (const Options& options, const Playing& playing,
                                           const vexlo::host::RenderSettings& settings, vexlo::render::WavStream& wav,
                                           juce::String& error)
{
    // From here to the render, an empty result always comes with error set, which run prints.
    auto plugin = vexlo::host::loadPlugin (options.plugin, options.sampleRate, options.blockSize, error);

    if (plugin.instance == nullptr)
        return std::nullopt;

    Rendered rendered { plugin.description.name, plugin.description.version, plugin.description.manufacturerName, {}, 0.0 };

    if (! isVexlo (rendered, options, error))
        return std::nullopt;

    auto& instance = *plugin.instance;

    // The values come straight from the command line with no range check so far; setParameter's
    // refusal ends the render with its error.
    for (const auto& [id, value] : options.envelope)
        if (! vexlo::host::setParameter (instance, id, value, error))
            return std::nullopt;

    // The path that comes back is compared with the one asked for, and any difference counts as a
    // failed load.
    if (options.sample && vexlo::host::loadSampleThroughState (instance, *options.sample) != options.sample->getFullPathName())
    {
        error = sampleNotLoaded (*options.sample);
        return std::nullopt;
    }

    // Read back from the plug-in after everything is set, so the report shows what it holds and
    // not what was asked. A parameter that isn't found is left out.
    for (const auto* id : ParameterIDs::envelope)
        if (auto* p = vexlo::host::findParameter (instance, id))
            rendered.envelope.add (envelopeEntry (id, p->getName (32), p->getText (p->getValue(), 32)));

    // Started after loading, so the speed reported covers the render and the writing inside its
    // callback. steady_clock can't jump when the system time is changed.
    const auto started = std::chrono::steady_clock::now();
    // The callback reports nothing back; run learns how the writing went from samplesWritten and
    // finish.
    vexlo::host::render (instance, playing.events, settings, playing.totalSamples,
                         [&wav] (const juce::AudioBuffer<float>& block, int length) { wav.write (block, length); });
    rendered.elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return rendered;
}

#if VEXLO_HOST_CLAP
// A CLAP module, through our own CLAP host.
std::optional<Rendered> renderThroughClap (const Options& options, const Playing& playing,
                                           const vexlo::host::RenderSettings& settings, vexlo::render::WavStream& wav,
                                           juce::String& error)
{
    namespace clap = vexlo::host::clap;
    // Unlike the JUCE loader, this one isn't given the sample rate and block size; they reach the
    // plug-in's host through settings in clap::render.
    auto plugin = clap::loadPlugin (options.plugin, error);

    if (plugin.instance == nullptr)
        return std::nullopt;

    Rendered rendered { plugin.descriptor->name, plugin.descriptor->version, plugin.descriptor->vendor, {}, 0.0 };

    if (! isVexlo (rendered, options, error))
        return std::nullopt;

    auto& instance = *plugin.instance;

    for (const auto& [id, value] : options.envelope)
        if (! clap::setParameter (instance, id, value, error))
            return std::nullopt;

    // The same test as in renderThroughJuce: anything but the full path that was asked for is a
    // failure.
    if (options.sample && clap::loadSampleThroughState (instance, *options.sample) != options.sample->getFullPathName())
    {
        error = sampleNotLoaded (*options.sample);
        return std::nullopt;
    }

    // May be null if the plug-in doesn't offer the extension; the envelope line is then empty and
    // the render goes on.
    const auto* params = instance.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);

    for (const auto* id : ParameterIDs::envelope)
    {
        double value = 0.0;
        char text[64] {};

        // The order of the conditions matters: info is dereferenced only once it is known to hold
        // a value, and params is called only once it is known not to be null. A parameter that
        // fails at any step is left out of the report.
        if (const auto info = clap::findParameter (instance, id);
            info.has_value() && params != nullptr && instance.parameterValue (info->id, value)
            && params->value_to_text (&instance.plugin(), info->id, value, text, sizeof (text)))
            rendered.envelope.add (envelopeEntry (id, info->name, text));
    }

    // Timed over the same span as in renderThroughJuce, so the speeds of the formats can be
    // compared.
    const auto started = std::chrono::steady_clock::now();
    clap::render (instance, playing.events, settings, playing.totalSamples,
                  [&wav] (const juce::AudioBuffer<float>& block, int length) { wav.write (block, length); });
    rendered.elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return rendered;
}
#endif

// A length for people: seconds, minutes or hours.
juce::String describeLength (double seconds)
{
    const auto inUnits = [] (double amount, const char* unit) {
        // Zeros go first and stop at the point, then the point goes: "1.0" becomes "1", "10.0"
        // stays "10" and "1.5" is untouched.
        const auto rounded = juce::String (amount, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return rounded + " " + unit + (rounded == "1" ? "" : "s");
    };

    // The unit is chosen before rounding, so 59.96 s reads "60 seconds" and not "1 minute".
    if (seconds >= 3600.0)
        return inUnits (seconds / 3600.0, "hour");

    if (seconds >= 60.0)
        return inUnits (seconds / 60.0, "minute");

    return inUnits (seconds, "second");
}

juce::String tooLong (const juce::String& midiSource, double seconds, double maxSeconds)
{
    return midiSource + " would render " + describeLength (seconds) + " with the tail, more than the "
           + describeLength (maxSeconds) + " allowed (--max-length SECONDS raises it)";
}

// Returns the exit status and needs options.out to be set. Paths, MIDI, length and sample are
// checked before the output is opened or a plug-in loaded, so that a simple mistake is reported at
// once.
int run (const Options& options)
{
    auto fail = [] (const juce::String& message) {
        std::cerr << "vexlo-render: error: " << message << "\n";
        return 1;
    };

    const auto& out = *options.out;

    if (out.isDirectory())
        return fail ("cannot write " + out.getFullPathName() + ": it is a folder");

    if (! out.getParentDirectory().isDirectory())
        return fail ("cannot write " + out.getFullPathName() + ": no such folder");

    // A new file needs a writable folder; one that exists must be writable itself as well.
    if (! out.getParentDirectory().hasWriteAccess() || (out.exists() && ! out.hasWriteAccess()))
        return fail ("cannot write " + out.getFullPathName() + ": permission denied");

    juce::String error;
    vexlo::render::MidiPhrase phrase;
    juce::String midiSource = "built-in phrase";

    if (options.midi)
    {
        // The error already names the file, so it is passed on as it is.
        if (! vexlo::render::readMidiPhrase (*options.midi, phrase, error))
            return fail (error);

        midiSource = options.midi->getFullPathName();
    }
    else
    {
        phrase.events = builtInPhrase();
        // With no file to give a length, the last note-off stands for it.
        phrase.seconds = phrase.events.getEndTime();
    }

    // Checked before any time becomes a sample count: a file's times may
    // reach millions of hours.
    if (phrase.seconds + options.tailSeconds > options.maxSeconds)
        return fail (tooLong (midiSource, phrase.seconds + options.tailSeconds, options.maxSeconds));

    // Comes before the audio check so that a mistyped path is reported as missing, not as
    // unreadable.
    if (options.sample && ! options.sample->existsAsFile())
        return fail ("no sample file at " + options.sample->getFullPathName());

    // A sample the plug-in cannot read keeps its place in a state, so the
    // state cannot tell; the formats JUCE reads here are checked first.
    if (options.sample && ! readsAsAudio (*options.sample))
        return fail (sampleNotLoaded (*options.sample));

    // A block takes a limited number of events, so crowded ones may be moved later than the file
    // has them.
    const auto schedule = vexlo::render::scheduleInBlocks (phrase.events, options.sampleRate, options.blockSize);
    // The tail counts from whichever is later, the phrase's end or the last moved event, so a
    // delayed note-off still gets its whole release. For a 10 s phrase whose last event lands on
    // frame 480480 at 48000 Hz, that is 10.01 + 2 = 12.01 s.
    const auto endSeconds = juce::jmax (phrase.seconds, (double) schedule.latestFrame / options.sampleRate)
                            + options.tailSeconds;

    // Checked again because moved events can lengthen the render: 3598 s with a 2 s tail just
    // passes the first check, and 0.01 s more fails here.
    if (endSeconds > options.maxSeconds)
        return fail (tooLong (midiSource, endSeconds, options.maxSeconds));

    // Rounded up so that a part of a frame at the end is kept: 2.0001 s at 8000 Hz is 16000.8,
    // giving 16001 frames. The length check above keeps the product well inside 64 bits.
    const Playing playing { schedule.events, (juce::int64) std::ceil (endSeconds * options.sampleRate) };

    // numChannels keeps its default, and the WAV file and the report below both take it from here
    // so that they agree with the render.
    vexlo::host::RenderSettings settings;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    settings.tailSeconds = options.tailSeconds;

    vexlo::render::WavStream wav;

    if (! wav.open (out, options.sampleRate, settings.numChannels, 24, error))
        return fail (error);

#if VEXLO_HOST_CLAP
    // The file extension alone picks the host; anything but .clap goes through JUCE.
    const auto rendered = options.plugin.hasFileExtension ("clap") ? renderThroughClap (options, playing, settings, wav, error)
                                                                   : renderThroughJuce (options, playing, settings, wav, error);
#else
    const auto rendered = renderThroughJuce (options, playing, settings, wav, error);
#endif

    if (! rendered.has_value())
        return fail (error);

    // The render calls return no status that is looked at, so a count short of the total is the
    // sign that the plug-in didn't run.
    if (wav.samplesWritten() != playing.totalSamples)
        return fail ("the plug-in " + options.plugin.getFullPathName() + " would not start processing");

    // Success is reported only after this, since a file that can't be completed is a failed
    // render.
    if (! wav.finish (error))
        return fail (error);

    const auto elapsed = rendered->elapsed;
    const auto seconds = (double) wav.samplesWritten() / options.sampleRate;

    // Added to the source's name at this late point so that it shows in the report's MIDI line and
    // not in the length errors above. mostLateBy is in frames: 480 at 48000 Hz is 10.0 ms.
    if (schedule.lateEvents > 0)
        midiSource << " (" << schedule.lateEvents << " events up to "
                   << juce::String (1000.0 * (double) schedule.mostLateBy / options.sampleRate, 1)
                   << " ms late: a block holds at most " << vexlo::render::maxEventsPerBlock << ")";

    std::cout << "plug-in   " << rendered->name << " " << rendered->version << " by " << rendered->vendor << ", "
              << options.plugin.getFullPathName() << "\n"
              << "sample    " << (options.sample ? options.sample->getFullPathName() : juce::String ("none"))
              << "\n"
              << "envelope  " << rendered->envelope.joinIntoString (", ") << "\n"
              << "MIDI      " << midiSource << "\n"
              << "output    " << out.getFullPathName() << " (" << (int) options.sampleRate << " Hz, 24-bit, "
              << settings.numChannels << " channels)\n"
              << "duration  " << juce::String (seconds, 2) << " s (" << wav.samplesWritten()
              << " samples, blocks of " << options.blockSize << ")\n";

    for (int c = 0; c < settings.numChannels; ++c)
    {
        // The stream gives both figures, so the finished file isn't read back. A left peak of 0.5
        // prints as "peak -6.0 dBFS (0.500)".
        const auto peak = wav.peak (c);
        const auto rms = wav.rms (c);
        std::cout << channelName (c, settings.numChannels).paddedRight (' ', 10) << "peak "
                  << decibels (peak) << " (" << juce::String (peak, 3) << "), RMS " << decibels (rms) << " ("
                  << juce::String (rms, 3) << ")\n";
    }

    // The lower bound on elapsed keeps the division defined if the clock shows no time passed. 7.8
    // s of audio made in 0.1 s is 78x.
    std::cout << "render    " << juce::String (elapsed, 3) << " s for " << juce::String (seconds, 2)
              << " s of audio, " << juce::roundToInt (seconds / juce::jmax (elapsed, 1.0e-9))
              << "x real time\n";
    return 0;
}
#if ! JUCE_WINDOWS
// The name with each byte that is not part of a UTF-8 character shown as
// U+FFFD.
std::string readableName (const char* name)
{
    std::string readable;

    for (const auto* p = name; *p != 0;)
    {
        const auto lead = (unsigned char) *p;
        // The lead byte's top bits tell how many bytes the character claims; 0 marks a byte that
        // can't start one.
        const int length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
        auto whole = length > 0;

        // Stops at the first byte that isn't a continuation. The closing zero isn't one either, so
        // a character cut off at the end of the name never leads to reading past it.
        for (int k = 1; whole && k < length; ++k)
            whole = ((unsigned char) p[k] & 0xc0) == 0x80;

        if (whole && juce::CharPointer_UTF8::isValidString (p, length))
        {
            readable.append (p, (size_t) length);
            p += length;
        }
        else
        {
            readable += "\xef\xbf\xbd";
            // Steps over one byte, not the length claimed. In a Latin-1 "caf\xe9.wav", 0xe9 claims
            // three bytes but "." doesn't continue it, so that byte alone is replaced and ".wav"
            // survives.
            ++p;
        }
    }

    return readable;
}
#endif
} // namespace

int main (int argc, char** argv)
{
    const auto args = vexlo::host::commandLineArguments (argc, argv);

#if ! JUCE_WINDOWS
    // A name that is not UTF-8 (a Latin-1 one from an old sample CD) has no
    // juce::String, and so no juce::File, to name it by.
    for (int i = 1; i + 1 < argc; ++i)
    {
        // Works on the raw argv, before any name becomes a juce::String. A --sample with nothing
        // after it ends the loop unseen and is left to parse, which says that it needs a value.
        if (std::string (argv[i]) != "--sample"
            || juce::CharPointer_UTF8::isValidString (argv[i + 1], (int) std::strlen (argv[i + 1])))
            continue;

        std::cerr << "vexlo-render: error: cannot open the sample \"" << readableName (argv[i + 1])
                  << "\": its name is not UTF-8 (rename it to render it)\n";
        return 1;
    }
#endif

    // Looked for before parsing, so help is shown wherever it stands, even beside a wrong option
    // or with no --out.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage();
        return 0;
    }

    Options options;

    try
    {
        options = parse (args);
    }
    catch (const UsageError& e)
    {
        std::cerr << "vexlo-render: error: " << e.message << " (see --help)\n";
        return 2;
    }

    // Plug-in hosting needs JUCE's message manager, which this starts and, on leaving main, shuts
    // down. It must stay alive until run has returned and its plug-in is gone; help and usage
    // errors end before it.
    juce::ScopedJuceInitialiser_GUI juceInit;
    // When both --make-demo-sample and --out are given, the demo sample is written and nothing is
    // rendered.
    return options.demoSample ? makeDemoSample (options) : run (options);
}
