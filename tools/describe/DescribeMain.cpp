#if VEXLO_HOST_CLAP
 #include "ClapKit.h"
#endif
#include "HostKit.h"

#include <iostream>

// vexlo-inspect [BUNDLE]: scans a VST3 or LV2 bundle (by default the VST3
// installed in ~/.vst3) through JUCE's hosting of that format, or a CLAP
// module through our own CLAP host, and prints what a host sees of it.
int main (int argc, char** argv)
{
    const auto args = vexlo::host::commandLineArguments (argc, argv);

    if (args.size() > 1 || (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")))
    {
        std::cout << "usage: vexlo-inspect [BUNDLE]   (a .vst3 or .lv2 bundle or a .clap module; default: ~/.vst3/Vexlo.vst3)\n";
        return args.size() > 1 ? 2 : 0;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;

    const auto bundle = args.size() == 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (args[0])
                                         : juce::File ("~/.vst3/Vexlo.vst3");

    juce::String error;

#if VEXLO_HOST_CLAP
    if (bundle.hasFileExtension ("clap"))
    {
        auto clap = vexlo::host::clap::loadPlugin (bundle, error);

        if (clap.instance == nullptr)
        {
            std::cerr << "vexlo-inspect: " << error << "\n";
            return 1;
        }

        std::cout << vexlo::host::clap::formatHostView (clap);
        return 0;
    }
#endif

    auto plugin = vexlo::host::loadPlugin (bundle, 48000.0, 512, error);

    if (plugin.instance == nullptr)
    {
        std::cerr << "vexlo-inspect: " << error << "\n";
        return 1;
    }

    std::cout << vexlo::host::formatHostView (vexlo::host::describe (plugin));
    return 0;
}
