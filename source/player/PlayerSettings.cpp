#include "PlayerSettings.h"

namespace PlayerSettings
{
namespace
{
constexpr const char* applicationName = "Vexlo";
constexpr const char* suffix = ".settings";
} // namespace

juce::File fileFor (const juce::String& xdgConfigHome, const juce::File& home)
{
    const auto configHome = juce::File::isAbsolutePath (xdgConfigHome) && xdgConfigHome.startsWithChar ('/')
                                ? juce::File (xdgConfigHome)
                                : home.getChildFile (".config");

    return configHome.getChildFile (applicationName).getChildFile (juce::String (applicationName) + suffix);
}

juce::File earlierFileFor (const juce::File& home)
{
    return home.getChildFile (".config").getChildFile (juce::String (applicationName) + suffix);
}

void moveEarlierSettings (const juce::File& earlier, const juce::File& settings)
{
    if (settings.exists() || ! earlier.existsAsFile())
        return;

    if (settings.getParentDirectory().createDirectory().wasOk())
        earlier.moveFileTo (settings);
}

juce::PropertiesFile::Options options()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto settings = fileFor (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}), home);
    moveEarlierSettings (earlierFileFor (home), settings);

    // The file is the folder's child named after the application.
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = suffix;
    options.folderName = settings.getParentDirectory().getFullPathName();
    options.millisecondsBeforeSaving = 0;
    return options;
}
} // namespace PlayerSettings
