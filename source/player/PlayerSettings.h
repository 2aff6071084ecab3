#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Where the player keeps its settings: $XDG_CONFIG_HOME/Vexlo/Vexlo.settings,
// by default ~/.config/Vexlo/Vexlo.settings. A variable that is unset, empty
// or not an absolute path means its default.
namespace PlayerSettings
{
juce::File fileFor (const juce::String& xdgConfigHome, const juce::File& home);

// Earlier versions kept the settings in ~/.config/Vexlo.settings. Moved
// into place when there are none there yet; left alone otherwise.
juce::File earlierFileFor (const juce::File& home);
void moveEarlierSettings (const juce::File& earlier, const juce::File& settings);

// The settings file for this process's environment, the earlier settings
// moved into place.
juce::File fileForThisProcess();

// The settings in their file (see SettingsDocument for its text). Every
// change is written at once, to a temporary file that then replaces the
// settings, so a player that is killed leaves them whole.
//
// Only a regular file is read or replaced: anything else in its place (a
// folder, a FIFO, a device) is left alone, and nothing is saved. A file
// that does not read whole is damaged: it is renamed beside its place, as
// Vexlo.settings.damaged (or .damaged.2, .3, ... when earlier ones are
// there), and the settings that were whole before the damage are used and
// saved in a new file.
class File : public juce::PropertySet
{
public:
    explicit File (const juce::File& settingsFile);

    const juce::File& getFile() const noexcept { return file; }

    // What the reading found that the user should know, one line: a damaged
    // file kept aside, or the file that cannot be read. Empty when none.
    const juce::String& getReadMessage() const noexcept { return readMessage; }

    // Called the first time the settings cannot be saved, with one line
    // that names the file and says why; not again after that.
    std::function<void (const juce::String& message)> onCannotSave;

    // Writes the settings now; false when they could not be written.
    bool save();

    // The name a damaged file is kept under: the first of
    // <name>.damaged, <name>.damaged.2, ... that is free.
    static juce::File freeDamagedName (const juce::File& settingsFile);

private:
    void propertyChanged() override;
    void load();
    void dropValuesExpatRefuses();

    const juce::File file;
    juce::String readMessage;
    juce::String cannotSaveReason; // set when nothing may be written
    bool saidCannotSave = false;
};
} // namespace PlayerSettings
