#pragma once

#include "OrvikUIFeel.h"
#include "PluginProcessor.h"
#include "ThinTraceRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The waveform of the loaded sample over a dark gradient, with a level trace
// per channel of a stereo sample. It loads and names the audio files dropped
// on its window (the window's drop target asks it, see SampleDropTarget).
//
// Only the level traces move while a note sounds, so the rest is kept as an
// image at the display's physical pixels. Each paint puts that and the live
// traces together in a frame of the same pixels, the traces through a
// renderer made for thin lines, and shows the frame with JUCE's image calls.
// The editor's tick refreshes the view, which repaints only what changed.
class WaveThumbnail : public juce::Component,
                      public juce::Timer
{
public:
    explicit WaveThumbnail (VexloAudioProcessor&);
    ~WaveThumbnail() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Loads the files of a drop in turn, each named in the top-right label;
    // those the filter refuses are skipped.
    void filesDropped (const juce::StringArray& files, int x, int y);
    // True when the list holds a file, not a folder, whose extension one of
    // the instrument's formats reads.
    bool isInterestedInFileDrag (const juce::StringArray& files);

    // Reads what the view should show now and repaints the parts that differ
    // from what it shows. The editor calls it on its tick; the view's own
    // timer, when its owner starts it, does the same. True when it repainted.
    bool refresh();

    void timerCallback() override;

    // Draws the whole view from the processor's data, with no cached image
    // and the level traces through JUCE's strokePath: what paint must look
    // like, pixel for pixel but for the live traces' anti-aliasing. Without
    // the level traces, it is what lies beneath them.
    void paintDirectly (juce::Graphics&, bool withLevelTraces = true);

    // Whether paint puts the view together from its kept layer, as it does
    // wherever the view covers whole device pixels.
    bool drawsFromLayers() const { return backLayer.isValid(); }

private:
    // What a frame draws, in the view's coordinates: per channel the start
    // and the y of every point of the wave trace and of the level trace; the
    // point's index is its x.
    struct Traces
    {
        int width = 0, height = 0;
        int numChannels = 0; // 0: no sample
        bool stereo = false;
        std::array<float, 2> startY {};
        std::array<std::vector<float>, 2> points, wave, level; // points: the decimated samples
        std::array<float, 2> levelScale {}; // what the level traces were read with; 0 at rest

        // Equal in all but the level traces: the same cached images serve both.
        bool drawsSameWaves (const Traces&) const;
    };

    // Fills audioPoints with every step-th sample of one channel, about one
    // per pixel of width, so the cost follows the width and not the length.
    void decimate (const juce::AudioBuffer<float>&, int channel);
    void readTraces (const juce::AudioBuffer<float>&, bool stereo, Traces&);
    // The level trace of a stereo channel from its points and its current
    // level; returns the scale the level gave the points.
    float readLevel (const Traces&, int channel, std::vector<float>& level) const;

    // How far the furthest point of a trace moved, in the view's pixels.
    static float largestMove (const std::vector<float>& before, const std::vector<float>& after);
    // Repaints the strips of columns in which a trace moved, each only as
    // high as the trace before and after reaches in it.
    void repaintMoved (float startY, const std::vector<float>& before, const std::vector<float>& after);
    // Device pixels per pixel of the view where it is shown.
    float deviceScale() const;
    static constexpr int repaintStripWidth = 32;

    // The part of refresh that follows a new sound or a new size; true when
    // it repainted the whole view.
    bool refreshWaves();

    void showSampleState (bool hasSample);

    // The sound's audio, or an empty buffer for no sound.
    static const juce::AudioBuffer<float>& waveformOf (const SamplerSoundPtr&);

    // The area a trace covers, its stroke included.
    static juce::Rectangle<float> traceArea (float startY, const std::vector<float>& ys);
    // Where a level trace of the shown sample can lie, its stroke included.
    juce::Rectangle<float> levelBand (int channel) const;

    void drawBackground (juce::Graphics&) const;
    void drawChannels (juce::Graphics&, const Traces&, bool withLevelTraces = true);
    void drawWave (juce::Graphics&, const Traces&, int channel);
    void drawLevel (juce::Graphics&, const Traces&, int channel);
    void strokeTrace (juce::Graphics&, float startY, const std::vector<float>&, float thickness);
    const juce::Path& pathThrough (float startY, const std::vector<float>&);
    static juce::Colour waveColour();
    static juce::Colour levelColour();
    static constexpr float waveThickness = 0.5f, levelThickness = 0.75f;

    // The cached drawing's steps, in the frame's device pixels inside part:
    // a layer's pixels, then a live level trace over them.
    void copyLayer (juce::Image& layer, juce::Rectangle<int> part);
    // Puts the frame together inside part and shows it through g.
    void composeAndShow (juce::Graphics&, const juce::AffineTransform& device, juce::Rectangle<int> part);
    void strokeLive (int channel, const juce::AffineTransform& device, juce::Rectangle<int> part);

    // The cached drawing, back to front: gradient and both wave traces (the
    // back layer); the first level trace (live), with the second wave drawn
    // again over it where they can meet; the second level trace (live).
    void renderLayers (const juce::AffineTransform& deviceTransform);

    // The transform a paint of the whole window gives the view: its offset in
    // its top-level component, then the display's scale as g reports it.
    // Nothing when the view or a parent is transformed.
    std::optional<juce::AffineTransform> wholeWindowTransform (juce::Graphics&) const;

    OrvikUIFeel uiFeel;
    std::vector<float> audioPoints;
    juce::String fileName;
    std::unique_ptr<juce::Label> fileNameLabel;
    std::unique_ptr<juce::Label> dropLabel;
    VexloAudioProcessor& audioProcessor;

    SamplerSoundPtr shownSound; // what shown was read from
    Traces shown, next, scratch;
    juce::Path tracePath;
    juce::Image backLayer, frame; // device pixels from the origin; the frame is what a paint shows
    juce::Rectangle<int> layerArea;  // the view's device pixels in them
    std::optional<juce::AffineTransform> layerTransform; // what backLayer was made for
    juce::Image underSecondWave; // the back layer without the second wave, where that can meet the first level trace
    juce::Rectangle<int> secondWaveOverlap; // where, in device pixels; empty when nowhere
    juce::Path secondWaveStroke; // the second wave's outline, filled there at each paint
    ThinTraceRenderer traceRenderer;
    std::vector<juce::Point<float>> livePoints;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveThumbnail)
};
