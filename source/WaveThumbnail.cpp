#include "WaveThumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

WaveThumbnail::WaveThumbnail (VexloAudioProcessor& p)
    : audioProcessor (p)
{
    setLookAndFeel (&uiFeel);

    // The gradient covers every pixel: what lies behind need not be painted.
    setOpaque (true);

    fileNameLabel = std::make_unique<juce::Label> ("", "");
    fileNameLabel->setAlwaysOnTop (true);
    fileNameLabel->setFont (juce::Font (40.0f, juce::Font::plain));
    // Its text lies over the first band: the level trace moving beneath it
    // composites the kept text instead of laying it out and drawing it again.
    fileNameLabel->setBufferedToImage (true);
    addAndMakeVisible (*fileNameLabel);

    dropLabel = std::make_unique<juce::Label> ("Drop or Load", "");
    dropLabel->setAlwaysOnTop (true);
    dropLabel->setFont (juce::Font (40.0f, juce::Font::plain));
    dropLabel->setBufferedToImage (true);
    addAndMakeVisible (*dropLabel);
}

WaveThumbnail::~WaveThumbnail()
{
    // uiFeel goes after this body; nothing may still point at it by then.
    setLookAndFeel (nullptr);
}

//==============================================================================
void WaveThumbnail::paint (juce::Graphics& g)
{
    // Paints may come without a tick first (the first one, snapshots). The
    // levels are left to the tick, so that a paint never asks for another.
    refreshWaves();

    const auto device = wholeWindowTransform (g);

    if (device.has_value() && layerTransform != device)
        renderLayers (*device);

    if (! device.has_value() || ! backLayer.isValid())
    {
        drawBackground (g);
        drawChannels (g, shown);
        return;
    }

    // The part to paint, in device pixels: the back layer and the live
    // traces are put together there in the frame, which is then shown as it is.
    const auto part = g.getClipBounds().toFloat().transformedBy (*device).getSmallestIntegerContainer()
                          .getIntersection (layerArea);

    if (part.isEmpty())
        return;

    // Where the second wave can lie over the first level trace, the part is
    // put together whole: the wave drawn again there must see the clip's
    // sides outside its outline.
    if (part.intersects (secondWaveOverlap))
    {
        composeAndShow (g, *device, part);
        return;
    }

    // A frame that moved the traces asks for a strip of rows per few columns;
    // the clip is the union of those. Each strip of columns is put together
    // only over the rows the clip holds in it.
    const auto inverse = device->inverted();

    for (auto x = part.getX(); x < part.getRight(); x += repaintStripWidth)
    {
        const auto strip = part.withLeft (x).withWidth (juce::jmin (repaintStripWidth, part.getRight() - x));

        g.saveState();
        g.reduceClipRegion (strip.toFloat().transformedBy (inverse).getSmallestIntegerContainer());
        const auto inStrip = g.isClipEmpty() ? juce::Rectangle<int>()
                                             : g.getClipBounds().toFloat().transformedBy (*device).getSmallestIntegerContainer()
                                                   .getIntersection (strip);
        g.restoreState();

        if (! inStrip.isEmpty())
            composeAndShow (g, *device, inStrip);
    }
}

void WaveThumbnail::composeAndShow (juce::Graphics& g, const juce::AffineTransform& device, juce::Rectangle<int> part)
{
    copyLayer (backLayer, part);
    copyLayer (underSecondWave, part.getIntersection (secondWaveOverlap));
    strokeLive (0, device, part);

    // The second wave again where it can lie over the first level trace. No
    // edge of its outline crosses the clip's top or sides, so the renderer
    // steps along them through the points a whole paint does; outside part
    // the frame is never shown.
    if (part.intersects (secondWaveOverlap))
    {
        juce::Graphics frameGraphics (frame);
        frameGraphics.reduceClipRegion (secondWaveOverlap.withBottom (std::min (part.getBottom(), secondWaveOverlap.getBottom())));
        frameGraphics.addTransform (device);
        frameGraphics.setColour (waveColour());
        frameGraphics.fillPath (secondWaveStroke);
    }

    strokeLive (1, device, part);

    // Back to the device pixels it was made in: the renderer sees a
    // whole-pixel translation and copies the pixels as they are.
    g.setOpacity (1.0f);
    g.drawImageTransformed (frame.getClippedImage (part),
                            juce::AffineTransform::translation ((float) part.getX(), (float) part.getY()).followedBy (device.inverted()));
}

std::optional<juce::AffineTransform> WaveThumbnail::wholeWindowTransform (juce::Graphics& g) const
{
    // A transformed component could only be shown by resampling the layers.
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (c->isTransformed())
            return {};

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! (scale > 0.0f) || ! std::isfinite (scale))
        return {};

    // The renderer composes the components' offsets and the scale this way.
    const auto offset = getTopLevelComponent()->getLocalPoint (this, juce::Point<int>());
    return juce::AffineTransform::translation (offset).followedBy (juce::AffineTransform::scale (scale));
}

void WaveThumbnail::copyLayer (juce::Image& layer, juce::Rectangle<int> part)
{
    if (part.isEmpty())
        return;

    if (frame.getBounds() != layer.getBounds())
        frame = juce::Image (layer.getFormat(), layer.getWidth(), layer.getHeight(), false, juce::SoftwareImageType());

    const juce::Image::BitmapData from (layer, part.getX(), part.getY(), part.getWidth(), part.getHeight(), juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (frame, part.getX(), part.getY(), part.getWidth(), part.getHeight(), juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < part.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (part.getWidth() * from.pixelStride));
}

void WaveThumbnail::strokeLive (int channel, const juce::AffineTransform& device, juce::Rectangle<int> part)
{
    const auto& ys = shown.level[(size_t) channel];

    if (channel >= shown.numChannels || ys.empty())
        return;

    livePoints.clear();
    livePoints.push_back (juce::Point<float> (0.0f, shown.startY[(size_t) channel]).transformedBy (device));

    for (size_t k = 0; k < ys.size(); ++k)
        livePoints.push_back (juce::Point<float> ((float) k, ys[k]).transformedBy (device));

    traceRenderer.stroke (frame, part, livePoints, levelThickness * device.mat00, levelColour());
}

void WaveThumbnail::paintDirectly (juce::Graphics& g, bool withLevelTraces)
{
    drawBackground (g);

    // Held for the whole paint: a host may load another sound on its own
    // thread meanwhile, and this one must not be freed while it is read.
    const auto sound = audioProcessor.getSound();
    const auto& waveform = waveformOf (sound);
    showSampleState (waveform.getNumSamples() > 0);

    if (waveform.getNumSamples() <= 0)
        return;

    readTraces (waveform, waveform.getNumChannels() > 1, scratch);
    drawChannels (g, scratch, withLevelTraces);
}

void WaveThumbnail::renderLayers (const juce::AffineTransform& deviceTransform)
{
    // The layer is rendered with the transform of a whole-window paint, so
    // that the renderer computes every edge and gradient step exactly as
    // when drawing straight into the window. Its pixel grid is the device's
    // own, origin included; it is opaque, so it is kept as RGB: less to copy
    // into the frame, and showing the frame copies each pixel.
    backLayer = underSecondWave = {};
    secondWaveOverlap = {};
    layerTransform = deviceTransform;
    const auto area = getLocalBounds().toFloat().transformedBy (deviceTransform);
    layerArea = area.getSmallestIntegerContainer();

    // Where the view does not cover whole device pixels, or lies so far from
    // the origin that the margin would cost more than the picture, it is
    // drawn directly.
    if (area != layerArea.toFloat() || layerArea.getX() < 0 || layerArea.getY() < 0
        || (double) layerArea.getRight() * layerArea.getBottom() > std::max (4.0 * layerArea.getWidth() * layerArea.getHeight(), 512.0 * 512.0))
        return;

    backLayer = juce::Image (juce::Image::RGB, layerArea.getRight(), layerArea.getBottom(), false, juce::SoftwareImageType());
    juce::Graphics g (backLayer);
    g.addTransform (deviceTransform);
    g.reduceClipRegion (getLocalBounds());
    drawBackground (g);
    drawWave (g, shown, 0);

    // The first level trace is drawn between the two wave traces. Where the
    // second wave can reach the first level's band, as samples at or beyond
    // full scale do, the layer beneath the second wave is kept for the rows
    // from the wave's top to the band's bottom, and each paint draws the
    // second wave there again, over the first level trace, from its outline.
    const auto secondWave = traceArea (shown.startY[1], shown.wave[1]);

    if (shown.stereo && shown.numChannels > 1 && secondWave.getY() < levelBand (0).getBottom())
        secondWaveOverlap = secondWave.withBottom (std::min (secondWave.getBottom(), levelBand (0).getBottom()))
                                .transformedBy (deviceTransform).getSmallestIntegerContainer().getIntersection (layerArea);

    if (! secondWaveOverlap.isEmpty())
    {
        underSecondWave = backLayer.createCopy();
        secondWaveStroke.clear();
        juce::PathStrokeType (waveThickness).createStrokedPath (secondWaveStroke, pathThrough (shown.startY[1], shown.wave[1]), {},
                                                               g.getInternalContext().getPhysicalPixelScaleFactor());
    }

    drawWave (g, shown, 1);
}

void WaveThumbnail::resized()
{
    fileNameLabel->setBoundsRelative (0.7f, 0.0f, 0.3f, 0.2f);
    dropLabel->setBoundsRelative (0.3f, 0.2f, 0.4f, 0.4f);
    refresh();
}

//==============================================================================
const juce::AudioBuffer<float>& WaveThumbnail::waveformOf (const SamplerSoundPtr& sound)
{
    static const juce::AudioBuffer<float> noAudio;
    const auto* audio = sound != nullptr ? sound->getAudioData() : nullptr;
    return audio != nullptr ? *audio : noAudio;
}

bool WaveThumbnail::refresh()
{
    if (refreshWaves())
        return true;

    auto changed = false;
    const auto scale = deviceScale();

    // Only the level traces can differ: repaint where they move.
    for (int c = 0; c < shown.numChannels; ++c)
    {
        if (! shown.stereo)
            break;

        auto& before = shown.level[(size_t) c];
        auto& after = next.level[(size_t) c];
        next.levelScale[(size_t) c] = readLevel (shown, c, after);

        // A move of less than a device pixel is not drawn, but the traces
        // still come to rest exactly on their line.
        const auto toRest = next.levelScale[(size_t) c] == 0.0f && before != after;

        if (! toRest && largestMove (before, after) * scale < 1.0f)
            continue;

        repaintMoved (shown.startY[(size_t) c], before, after);
        std::swap (before, after);
        shown.levelScale[(size_t) c] = next.levelScale[(size_t) c];
        changed = true;
    }

    return changed;
}

float WaveThumbnail::largestMove (const std::vector<float>& before, const std::vector<float>& after)
{
    if (before.size() != after.size())
        return std::numeric_limits<float>::infinity();

    auto largest = 0.0f;

    for (size_t k = 0; k < before.size(); ++k)
        largest = std::max (largest, std::abs (after[k] - before[k]));

    return largest;
}

void WaveThumbnail::repaintMoved (float startY, const std::vector<float>& before, const std::vector<float>& after)
{
    // Strips of columns, each as high as the old and the new trace reach in
    // it; a column's pixels can take some stroke from the points two either
    // side. Strips where nothing moved are left alone.
    const auto numPoints = (int) std::min (before.size(), after.size());
    const auto yAt = [&] (const std::vector<float>& ys, int k) { return k < 0 ? startY : ys[(size_t) std::min (k, numPoints - 1)]; };
    juce::RectangleList<int> moved;
    auto movedArea = 0;

    for (int left = 0; left <= numPoints; left += repaintStripWidth)
    {
        const auto right = std::min (left + repaintStripWidth, numPoints + 1);
        auto low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
        auto differs = false;

        for (int k = std::max (left - 2, -1); k <= right + 1; ++k)
        {
            const auto y0 = yAt (before, k), y1 = yAt (after, k);
            differs = differs || y0 != y1;
            low = std::min ({ low, y0, y1 });
            high = std::max ({ high, y0, y1 });
        }

        if (! differs)
            continue;

        // Room for the stroke's width and its anti-aliased edge.
        const auto area = juce::Rectangle<float>::leftTopRightBottom ((float) left, low - 2.0f, (float) right, high + 2.0f)
                              .getSmallestIntegerContainer();
        moved.addWithoutMerging (area);
        movedArea += area.getWidth() * area.getHeight();
    }

    // Strips that fill most of their bounds go as one rectangle: fewer
    // pieces for the window to clear and show.
    const auto bounds = moved.getBounds();

    if (movedArea * 4 >= bounds.getWidth() * bounds.getHeight() * 3)
    {
        repaint (bounds);
        return;
    }

    for (const auto& area : moved)
        repaint (area);
}

float WaveThumbnail::deviceScale() const
{
    if (layerTransform.has_value())
        return std::abs (layerTransform->mat00);

    const auto scale = (float) juce::Component::getApproximateScaleFactorForComponent (this);
    return scale > 0.0f && std::isfinite (scale) ? scale : 1.0f;
}

bool WaveThumbnail::refreshWaves()
{
    // The waveform is read again only after a load or a resize: reading a
    // point per pixel of a long sample touches as many pages. The view holds
    // the sound it shows, so a new load is always a different object.
    auto sound = audioProcessor.getSound();

    if (sound != shownSound || getWidth() != shown.width || getHeight() != shown.height)
    {
        const auto& waveform = waveformOf (sound);
        readTraces (waveform, waveform.getNumChannels() > 1, next);
        shownSound = std::move (sound);
        showSampleState (next.numChannels > 0);

        if (! next.drawsSameWaves (shown))
        {
            std::swap (shown, next);
            layerTransform.reset();
            repaint();
            return true;
        }
    }

    return false;
}

void WaveThumbnail::showSampleState (bool hasSample)
{
    if (! hasSample)
    {
        dropLabel->setText ("Drop or Load", juce::dontSendNotification);
        dropLabel->setVisible (true);
        return;
    }

    dropLabel->setVisible (false);
    fileNameLabel->setText (fileName, juce::dontSendNotification);
}

void WaveThumbnail::decimate (const juce::AudioBuffer<float>& waveform, int channel)
{
    audioPoints.clear();

    const auto width = getWidth();

    if (width <= 0)
        return;

    const auto numSamples = waveform.getNumSamples();
    const auto step = juce::jmax (1, numSamples / width);
    const auto* samples = waveform.getReadPointer (channel);

    for (int i = 0; i < numSamples; i += step)
        audioPoints.push_back (samples[i]);
}

void WaveThumbnail::readTraces (const juce::AudioBuffer<float>& waveform, bool stereo, Traces& t)
{
    t.width = getWidth();
    t.height = getHeight();
    t.stereo = stereo;
    // A sampler sound keeps at most two channels.
    t.numChannels = waveform.getNumSamples() > 0 ? (stereo ? juce::jmin (2, waveform.getNumChannels()) : 1) : 0;

    const auto height = (float) getHeight();
    const auto bandHalf = (float) (getHeight() / 5);

    for (int c = 0; c < 2; ++c)
    {
        auto& wave = t.wave[(size_t) c];
        auto& level = t.level[(size_t) c];
        wave.clear();
        level.clear();
        t.points[(size_t) c].clear();

        if (c >= t.numChannels)
            continue;

        decimate (waveform, c);
        t.points[(size_t) c] = audioPoints;

        if (! stereo)
        {
            t.startY[(size_t) c] = (float) (getHeight() / 2);

            for (auto v : audioPoints)
                wave.push_back (juce::jmap (v, -1.0f, 1.0f, height, 0.0f));

            continue;
        }

        const auto centreY = height * (c == 0 ? 0.25f : 0.65f);
        t.startY[(size_t) c] = centreY;

        const auto lower = centreY + bandHalf;
        const auto upper = centreY - bandHalf;

        for (auto v : audioPoints)
            wave.push_back (juce::jmap (v, -1.0f, 1.0f, lower, upper));

        t.levelScale[(size_t) c] = readLevel (t, c, level);
    }
}

float WaveThumbnail::readLevel (const Traces& t, int channel, std::vector<float>& level) const
{
    const auto centreY = t.startY[(size_t) channel];
    const auto bandHalf = (float) (t.height / 5);
    const auto lower = centreY + bandHalf;
    const auto upper = centreY - bandHalf;
    const auto levelScale = audioProcessor.getRMSValue (channel) * 10.0f;

    level.clear();

    for (auto v : t.points[(size_t) channel])
        level.push_back (juce::jmap (juce::jlimit (-1.0f, 1.0f, v * levelScale), -1.0f, 1.0f, lower, upper));

    return levelScale;
}

bool WaveThumbnail::Traces::drawsSameWaves (const Traces& other) const
{
    return width == other.width && height == other.height && numChannels == other.numChannels
           && stereo == other.stereo && startY == other.startY && points == other.points && wave == other.wave;
}

juce::Rectangle<float> WaveThumbnail::levelBand (int channel) const
{
    // Level traces are limited to full scale: they stay within their band.
    const auto bandHalf = (float) (getHeight() / 5);
    return juce::Rectangle<float>::leftTopRightBottom (0.0f, shown.startY[(size_t) channel] - bandHalf, (float) getWidth(),
                                                       shown.startY[(size_t) channel] + bandHalf)
        .expanded (2.0f);
}

juce::Rectangle<float> WaveThumbnail::traceArea (float startY, const std::vector<float>& ys)
{
    if (ys.empty())
        return {};

    const auto [low, high] = std::minmax_element (ys.begin(), ys.end());

    // Room for the stroke's width and its anti-aliased edge.
    return juce::Rectangle<float>::leftTopRightBottom (0.0f, juce::jmin (startY, *low), (float) ys.size(), juce::jmax (startY, *high))
        .expanded (2.0f);
}

//==============================================================================
void WaveThumbnail::drawBackground (juce::Graphics& g) const
{
    const auto centreColour = juce::Colour (20, 25, 35).brighter (0.2f);
    const auto edgeColour = juce::Colour (14, 15, 25).brighter (0.2f);
    const auto centre = getLocalBounds().getCentre().toFloat();

    g.setGradientFill (juce::ColourGradient (centreColour, centre.x, centre.y,
                                             edgeColour, 0.0f, (float) getHeight(), true));
    g.fillAll();
}

void WaveThumbnail::drawChannels (juce::Graphics& g, const Traces& t, bool withLevelTraces)
{
    for (int c = 0; c < t.numChannels; ++c)
    {
        drawWave (g, t, c);

        if (withLevelTraces)
            drawLevel (g, t, c);
    }
}

void WaveThumbnail::drawWave (juce::Graphics& g, const Traces& t, int channel)
{
    if (channel >= t.numChannels || t.wave[(size_t) channel].empty())
        return;

    g.setColour (waveColour());
    strokeTrace (g, t.startY[(size_t) channel], t.wave[(size_t) channel], waveThickness);
}

juce::Colour WaveThumbnail::waveColour()
{
    return juce::Colours::lightgreen;
}

juce::Colour WaveThumbnail::levelColour()
{
    return juce::Colours::aquamarine.brighter (0.4f);
}

void WaveThumbnail::drawLevel (juce::Graphics& g, const Traces& t, int channel)
{
    if (channel >= t.numChannels || t.level[(size_t) channel].empty())
        return;

    g.setColour (levelColour());
    strokeTrace (g, t.startY[(size_t) channel], t.level[(size_t) channel], levelThickness);
}

void WaveThumbnail::strokeTrace (juce::Graphics& g, float startY, const std::vector<float>& ys, float thickness)
{
    g.strokePath (pathThrough (startY, ys), juce::PathStrokeType (thickness));
}

const juce::Path& WaveThumbnail::pathThrough (float startY, const std::vector<float>& ys)
{
    tracePath.clear();
    tracePath.startNewSubPath (0.0f, startY);

    for (size_t k = 0; k < ys.size(); ++k)
        tracePath.lineTo ((float) k, ys[k]);

    return tracePath;
}

//==============================================================================
bool WaveThumbnail::isInterestedInFileDrag (const juce::StringArray& files)
{
    const auto& formats = audioProcessor.getFormatManager();

    for (const auto& path : files)
    {
        // The path's own last extension, in any case, against what we can decode.
        const auto file = juce::File::createFileWithoutCheckingPath (path);
        const auto extension = file.getFileExtension();

        // A folder named like a sound would load nothing.
        if (extension.length() > 1 && formats.findFormatForFileExtension (extension) != nullptr && ! file.isDirectory())
            return true;
    }

    return false;
}

void WaveThumbnail::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        if (! isInterestedInFileDrag (juce::StringArray (path)))
            continue;

        fileName = juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension();
        audioProcessor.loadFile (path);
    }

    refresh();
}

void WaveThumbnail::timerCallback()
{
    refresh();
}
