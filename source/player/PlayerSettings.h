#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Where the player keeps its settings: $XDG_CONFIG_HOME/Vexlo/Vexlo.settings,
// by default ~/.config/Vexlo/Vexlo.settings. A variable that is unset, empty
// or not an absolute path means its default. Every change is written at
// once, to a temporary file that then replaces the settings, so a player
// that is killed leaves them whole.
namespace PlayerSettings
{
juce::File fileFor (const juce::String& xdgConfigHome, const juce::File& home);

// Earlier versions kept the settings in ~/.config/Vexlo.settings. Moved
// into place when there are none there yet; left alone otherwise.
juce::File earlierFileFor (const juce::File& home);
void moveEarlierSettings (const juce::File& earlier, const juce::File& settings);

// The options for this process's environment, the earlier settings moved.
juce::PropertiesFile::Options options();
} // namespace PlayerSettings
