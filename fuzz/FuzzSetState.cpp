// Feeds arbitrary bytes to setStateInformation, as a host reopening a damaged
// project would, then plays whatever was restored.
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    vexlo::fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    VexloAudioProcessor processor;
    processor.setStateInformation (data, (int) size);
    vexlo::fuzz::renderWithNotesHeld (processor);
    return 0;
}
