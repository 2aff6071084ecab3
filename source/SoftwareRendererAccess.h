#pragma once

#include <juce_graphics/juce_graphics.h>

// JUCE's software renderer keeps its state to itself. The waveform view's
// cached drawing needs its transform, clip and target image to put pixels
// where, and as, the renderer would.
namespace SoftwareRendererAccess
{
using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleListRegion = juce::RenderingHelpers::ClipRegions<SavedState>::RectangleListRegion;

// g's current state when g draws through the software renderer, else nullptr.
SavedState* stateOf (juce::Graphics& g);
} // namespace SoftwareRendererAccess
