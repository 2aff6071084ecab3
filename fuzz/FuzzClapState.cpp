// Feeds arbitrary bytes to the built CLAP's clap_plugin_state.load, through
// the wrapper's own state code, as a CLAP host reopening a damaged project
// would: the module is loaded with dlopen and driven by our CLAP host (the
// CLAP headers and nothing else), one instance for the whole run.
//
// Checks, each an abort that libFuzzer reports: a refused load leaves the
// state as it was; an accepted one saves a state that loads again; and what
// the instance then plays is finite.
#include "ClapHost.h"

#include <cmath>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
namespace host = vexlo::clap_host;

host::Module* module = nullptr;
host::Instance* instance = nullptr;

// libFuzzer leaves through exit(), and LeakSanitizer then stops every thread
// to look for leaks: the plug-in's own threads (JUCE's message and timer
// threads) must have ended by then, as a host ends them, by destroying the
// instance and deinitialising the module. Registered after the module's own
// statics, this runs before they are destroyed.
void shutDown()
{
    delete instance;
    delete module;
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "vexlo fuzz check failed: %s\n", what);
    std::abort();
}

void renderWithNotesHeld()
{
    host::RenderSettings settings;
    settings.totalFrames = 1024;
    settings.blockSizes = { 512 };
    const auto audio = instance->render ({ host::Event::noteOn (0, 60, 0.8), host::Event::noteOn (0, 0, 1.0),
                                           host::Event::noteOn (101, 127, 0.1) },
                                         settings);

    for (const auto* channel : { &audio.left, &audio.right })
        for (const auto sample : *channel)
            if (! std::isfinite (sample))
                fail ("output sample is not finite");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    std::string error;
    module = host::Module::load (VEXLO_CLAP_MODULE, error).release();

    if (module != nullptr)
        instance = host::Instance::create (*module, "com.kelvor-audio.vexlo", error).release();

    if (instance == nullptr)
    {
        std::fprintf (stderr, "fuzz_clap_state: %s\n", error.c_str());
        std::exit (1);
    }

    std::atexit (shutDown);

    // The first state load, save and render make what the plug-in makes only
    // once (JUCE's timer thread among them); done here, libFuzzer's leak
    // checks, which stop every thread, never meet one still starting up.
    const auto state = instance->saveState();
    instance->loadState (state);
    renderWithNotesHeld();
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto before = instance->saveState();

    if (! instance->loadState ({ data, data + size }))
    {
        if (instance->saveState() != before)
            fail ("a refused state changed the saved state");

        return 0;
    }

    const auto saved = instance->saveState();

    if (saved.empty() || ! instance->loadState (saved))
        fail ("the state saved after a load does not load again");

    renderWithNotesHeld();
    return 0;
}
