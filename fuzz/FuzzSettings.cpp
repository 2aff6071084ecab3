// Feeds arbitrary bytes to the player's settings reader, as a player starting
// on a damaged settings file would. Whatever it reads must write and read
// back the same, whole: the player saves what it read at once.
#include "FuzzSupport.h"
#include "SettingsDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "vexlo fuzz check failed: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    vexlo::fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto reading = SettingsDocument::read (reinterpret_cast<const char*> (data), size);

    for (const auto& [name, value] : reading.values)
        if (value.startsWithChar ('<') && SettingsDocument::parseElement (value) == nullptr)
            fail ("a value kept as XML is one expat refuses");

    const auto written = SettingsDocument::write (reading.values);
    const auto again = SettingsDocument::read (written.data(), written.size());

    if (again.problem.isNotEmpty())
        fail ("the settings written do not read whole");

    if (again.values != reading.values)
        fail ("the settings written read back different");

    return 0;
}
