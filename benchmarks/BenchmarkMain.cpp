#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// The main of benchmarks that need nothing of their own: a message manager on
// the main thread, as in a host, then Google Benchmark.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
