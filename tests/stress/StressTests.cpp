// The processor shared by a host's threads at full speed: an audio thread
// renders 64-sample blocks with notes while the message thread loads files,
// restores states, opens the editor and moves parameters, and a host thread
// restores states and automates. Run under ThreadSanitizer to find races;
// the checks here find lost parameter changes and levels out of range.
// VEXLO_STRESS_SECONDS sets how long the threads run (default 3).
#include "AudioFixtures.h"
#include "ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace vexlo::test;

namespace
{
constexpr int blockSize = 64;

double stressSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("VEXLO_STRESS_SECONDS", "3");
    return juce::jmax (0.1, text.getDoubleValue());
}

bool isLevel (float level) { return level >= 0.0f && level <= 1.0f; }

// What the editor does to the processor while it is open: built, painted
// from the processor's waveform and levels, and closed again. The window's
// own components join here as they are built.
void openPaintAndCloseEditor (VexloAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    pumpMessages (1); // its timers fire
    const auto frame = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (frame.getWidth(), editor->getWidth());

    // Closed the way the plug-in wrapper closes it.
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

// Full-scale sines at a few rates and formats; the processor plays one note
// at a time at full velocity with no release, so every true level is <= 1.
struct Samples
{
    Samples()
    {
        const std::pair<const char*, double> sampleFiles[] { { "a.wav", 48000.0 }, { "b.flac", 44100.0 },
                                                        { "c.aif", 96000.0 }, { "d.wav", 22050.0 } };

        for (const auto& [name, sampleRate] : sampleFiles)
        {
            const auto file = temp.file (name);
            writeAudioFile (file, makeSine (2, (int) (0.5 * sampleRate), sampleRate, 330.0, 1.0f), sampleRate, 24);
            paths.add (file.getFullPathName());
        }

        missing = temp.file ("missing.wav").getFullPathName();
    }

    TempFolder temp;
    juce::StringArray paths;
    juce::String missing;
};
} // namespace

TEST (Stress, AudioMessageAndHostThreadsShareTheProcessor)
{
    Samples samples;
    VexloAudioProcessor processor;
    auto& parameters = processor.getValueTree();
    setValue (parameters, "RELEASE", 0.0f);

    // Saved states of real instances, each with a sample and no release.
    std::vector<juce::MemoryBlock> states;
    for (const auto& path : samples.paths)
    {
        VexloAudioProcessor source;
        source.loadFile (path);
        setValue (source.getValueTree(), "ATTACK", 0.01f * (float) states.size());
        setValue (source.getValueTree(), "SUSTAIN", 0.5f);
        states.push_back (stateOf (source));
    }

    processor.loadFile (samples.paths[0]);
    processor.setPlayConfigDetails (0, 2, hostRate, blockSize);
    processor.prepareToPlay (hostRate, blockSize);

    std::atomic<bool> stopAudio { false }, stopHost { false };
    std::atomic<int> badAudioLevels { 0 }, badSamples { 0 }, blocks { 0 };

    // The final measurement: the message thread asks for a fresh note and
    // the audio thread reports the level it settles at.
    std::atomic<bool> measureRequested { false };
    std::atomic<float> measuredLevel { -1.0f };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        juce::Random rng (1);
        int note = -1, blocksUntilChange = 1, measuringBlock = -1;
        float measuredSum = 0.0f;

        while (! stopAudio)
        {
            midi.clear();

            if (measureRequested && measuringBlock < 0)
            {
                if (note >= 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
                note = 60;
                midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 1);
                measuringBlock = 0;
                measuredSum = 0.0f;
            }
            else if (measuringBlock < 0 && --blocksUntilChange <= 0)
            {
                // One note at a time: the old one stops before the new one starts.
                const auto position = rng.nextInt (blockSize - 1);

                if (note >= 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), position);

                note = rng.nextInt (3) == 0 ? -1 : 36 + rng.nextInt (48);

                if (note >= 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), position + 1);

                blocksUntilChange = 1 + rng.nextInt (40);
            }

            processor.processBlock (buffer, midi);
            ++blocks;

            // A host's audio thread waits for the device between blocks, which
            // is when the message thread gets the synthesiser's lock; a thread
            // rendering back to back would starve it (badly so under TSan).
            // This still runs many times faster than real time.
            std::this_thread::sleep_for (std::chrono::microseconds (100));

            for (int c = 0; c < 2; ++c)
            {
                if (! isLevel (processor.getRMSValue (c)))
                    ++badAudioLevels;

                if (buffer.getMagnitude (c, 0, blockSize) > 1.0001f || ! std::isfinite (buffer.getRMSLevel (c, 0, blockSize)))
                    ++badSamples;
            }

            // Ten blocks in (13 ms), the envelope is at its sustain level.
            if (measuringBlock >= 0 && ++measuringBlock > 10 && measuringBlock <= 30)
            {
                measuredSum += buffer.getRMSLevel (0, 0, blockSize);

                if (measuringBlock == 30)
                    measuredLevel = measuredSum / 20.0f;
            }
        }
    });

    std::thread host ([&] {
        juce::Random rng (2);
        auto lastRestore = 0.0;

        while (! stopHost)
        {
            // Each restore from here makes the message thread decode a file;
            // one every 50 ms leaves it time for everything else (the message
            // loop delivers them back to back while they keep coming).
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (now - lastRestore > 50.0)
            {
                const auto& state = states[(size_t) rng.nextInt ((int) states.size())];
                processor.setStateInformation (state.getData(), (int) state.getSize());
                lastRestore = now;
            }

            setValue (parameters, "DECAY", rng.nextFloat() * 2.0f);
            setValue (parameters, "SUSTAIN", rng.nextFloat());
            std::this_thread::sleep_for (std::chrono::milliseconds (rng.nextInt (5)));
        }
    });

    // The message thread: loads, restores, the editor, parameters and levels.
    juce::Random rng (3);
    int badMessageLevels = 0, rounds = 0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;

    // At least the set time, and at least a minimum of work on both threads
    // however slow the machine (or the sanitizer) makes them.
    while (juce::Time::getMillisecondCounterHiRes() < deadline || rounds < 100 || blocks.load() < 1000)
    {
        switch (rng.nextInt (6))
        {
            case 0: processor.loadFile (rng.nextInt (8) == 0 ? samples.missing : samples.paths[rng.nextInt (samples.paths.size())]); break;
            case 1: { const auto& s = states[(size_t) rng.nextInt ((int) states.size())]; processor.setStateInformation (s.getData(), (int) s.getSize()); break; }
            case 2: openPaintAndCloseEditor (processor); break;
            case 3: setValue (parameters, "ATTACK", rng.nextFloat() * 0.05f); break;
            case 4: { juce::AudioBuffer<float> copy (processor.getWaveForm()); stateOf (processor); break; }
            default: break;
        }

        for (int c = 0; c < 2; ++c)
            badMessageLevels += isLevel (processor.getRMSValue (c)) ? 0 : 1;

        pumpMessages (1); // the parameter tree's timer and pending restores run
        ++rounds;

    }

    stopHost = true;
    host.join();
    pumpMessages (50); // a restore the host left pending lands now

    // The last change: it must reach the next notes, with the audio thread
    // still running and every earlier change already racing through.
    processor.loadFile (samples.paths[0]);
    setValue (parameters, "ATTACK", 0.0f);
    setValue (parameters, "DECAY", 0.0f);
    setValue (parameters, "SUSTAIN", 0.3f);
    setValue (parameters, "RELEASE", 0.0f);
    pumpMessages (100);
    measureRequested = true;

    while (measuredLevel.load() < 0.0f)
        pumpMessages (5);

    stopAudio = true;
    audio.join();

    EXPECT_EQ (badAudioLevels.load(), 0);
    EXPECT_EQ (badMessageLevels, 0);
    EXPECT_EQ (badSamples.load(), 0);

    // Sustain 0.3 of a full-scale sine: 0.3 / sqrt 2.
    EXPECT_NEAR (measuredLevel.load(), 0.3f / std::sqrt (2.0f), 0.01f);

    std::cout << "[ stress   ] " << stressSeconds() << " s: " << blocks.load() << " audio blocks, " << rounds
              << " message-thread rounds" << std::endl;
}

namespace
{
// Pixels of the waveform's light-green trace in a frame of the editor.
int tracePixels (const juce::Image& frame)
{
    int count = 0;

    for (int y = 0; y < frame.getHeight(); ++y)
    {
        for (int x = 0; x < frame.getWidth(); ++x)
        {
            const auto c = frame.getPixelAt (x, y);
            count += (c.getGreen() > 150 && c.getRed() < 130 && c.getBlue() < 130) ? 1 : 0;
        }
    }

    return count;
}
} // namespace

// A host restores on its own thread, replacing the sound, while the open
// window paints it on the message thread. Each paint must draw from a sound
// that stays alive and unchanged until it is done (ASan and TSan report it if
// not); once the host stops, the window shows what it restored last.
TEST (Stress, HostThreadRestoresWhileTheEditorPaints)
{
    Samples samples;
    VexloAudioProcessor processor;

    std::vector<juce::MemoryBlock> states;
    for (const auto& path : samples.paths)
    {
        VexloAudioProcessor source;
        source.loadFile (path);
        states.push_back (stateOf (source));
    }

    juce::MemoryBlock missingState;
    juce::XmlElement missing ("Parameters");
    missing.setAttribute ("samplePath", samples.missing);
    juce::AudioProcessor::copyXmlToBinary (missing, missingState);
    states.push_back (missingState);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> restores { 0 };
    std::thread host ([&] {
        juce::Random rng (4);

        while (! stop)
        {
            const auto& state = states[(size_t) rng.nextInt ((int) states.size())];
            processor.setStateInformation (state.getData(), (int) state.getSize());
            ++restores;
        }
    });

    int paints = 0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;

    while (juce::Time::getMillisecondCounterHiRes() < deadline || paints < 200 || restores.load() < 50)
    {
        const auto frame = editor->createComponentSnapshot (editor->getLocalBounds());
        ASSERT_EQ (frame.getWidth(), editor->getWidth());
        ++paints;
    }

    stop = true;
    host.join();

    std::thread ([&] { processor.setStateInformation (states[0].getData(), (int) states[0].getSize()); }).join();
    EXPECT_GT (tracePixels (editor->createComponentSnapshot (editor->getLocalBounds())), 500);

    std::thread ([&] { processor.setStateInformation (missingState.getData(), (int) missingState.getSize()); }).join();
    EXPECT_EQ (tracePixels (editor->createComponentSnapshot (editor->getLocalBounds())), 0);

    processor.editorBeingDeleted (editor.get());
    editor.reset();

    std::cout << "[ stress   ] " << paints << " paints, " << restores.load() << " host-thread restores" << std::endl;
}

// Instances come and go with their editors; LeakSanitizer (ASan build) and
// JUCE's leak detector (debug build) report anything left behind at exit.
TEST (Stress, TwoHundredInstancesComeAndGoWithTheirEditors)
{
    Samples samples;

    for (int cycle = 0; cycle < 200; ++cycle)
    {
        auto processor = std::make_unique<VexloAudioProcessor>();
        processor->loadFile (samples.paths[cycle % samples.paths.size()]);

        {
            BlockRenderer renderer (*processor, hostRate, blockSize);
            const auto out = renderer.render (blockSize * 4, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } });
            ASSERT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.1f) << "cycle " << cycle;
        }

        openPaintAndCloseEditor (*processor);
        processor.reset();
    }

    pumpMessages (10); // nothing of the instances may still be waiting to run
}
