// Feeds arbitrary bytes to loadFile under every extension the plug-in reads,
// then plays what was loaded.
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
    const auto input = vexlo::fuzz::scratchFolder().getChildFile ("input");
    VexloAudioProcessor processor;

    for (const auto* extension : { ".wav", ".aif", ".flac", ".ogg", ".mp3" })
    {
        const auto file = input.withFileExtension (extension);

        // An empty input deletes the file, which loadFile must survive too.
        file.replaceWithData (data, size);
        processor.loadFile (file.getFullPathName());
        vexlo::fuzz::renderWithNotesHeld (processor);
        file.deleteFile();
    }

    return 0;
}
