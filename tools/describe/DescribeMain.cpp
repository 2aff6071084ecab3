#include "HostKit.h"

#include <iostream>

// vexlo-inspect [BUNDLE]: scans a VST3 or LV2 bundle (by default the VST3
// installed in ~/.vst3) through JUCE's hosting of that format and prints
// what a host sees of it.
int main (int argc, char** argv)
{
    const auto args = vexlo::host::commandLineArguments (argc, argv);

    if (args.size() > 1 || (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")))
    {
        std::cout << "usage: vexlo-inspect [BUNDLE]   (a .vst3 or .lv2 bundle; default: ~/.vst3/Vexlo.vst3)\n";
        return args.size() > 1 ? 2 : 0;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;

    const auto bundle = args.size() == 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (args[0])
                                         : juce::File ("~/.vst3/Vexlo.vst3");

    juce::String error;
    auto plugin = vexlo::host::loadPlugin (bundle, 48000.0, 512, error);

    if (plugin.instance == nullptr)
    {
        std::cerr << "vexlo-inspect: " << error << "\n";
        return 1;
    }

    std::cout << vexlo::host::formatHostView (vexlo::host::describe (plugin));
    return 0;
}
