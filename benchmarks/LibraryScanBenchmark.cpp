// The library is scanned, synchronously, every time the plug-in's window
// opens. This measures that scan on a library of 100 artists with 100
// instruments each, next to one bare recursive listing of the same tree, and
// prints the ratio of their medians.

#include "VexloMenu.h"

#include "MedianReporter.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <vector>

namespace
{
constexpr int numArtists = 100;
constexpr int filesPerArtist = 100;

juce::File libraryRoot;

// Empty files do: the scan reads names, never contents.
void makeLibrary (const juce::File& root)
{
    for (int a = 0; a < numArtists; ++a)
    {
        const auto artist = root.getChildFile ("Artist " + juce::String (a));
        artist.createDirectory();

        for (int f = 0; f < filesPerArtist; ++f)
            artist.getChildFile ("Sample " + juce::String (f) + ".wav").create();
    }
}

void BM_DatabaseScan (benchmark::State& state)
{
    for (auto _ : state)
    {
        Database database (libraryRoot);
        benchmark::DoNotOptimize (database.filePaths.size());

        if (database.filePaths.size() != numArtists * filesPerArtist)
            state.SkipWithError ("the scan missed files");
    }
}

void BM_BareRecursiveListing (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto files = libraryRoot.findChildFiles (juce::File::findFiles, true, "*");
        benchmark::DoNotOptimize (files.size());
    }
}

// Named as a pair, "<figure>/vexlo" and its baseline, so scripts/bench.sh
// puts their ratio in its table.
BENCHMARK (BM_DatabaseScan)->Name ("library-scan/vexlo")->Unit (benchmark::kMillisecond)->ReportAggregatesOnly (true);
BENCHMARK (BM_BareRecursiveListing)->Name ("library-scan/findChildFiles")->Unit (benchmark::kMillisecond)->ReportAggregatesOnly (true);

} // namespace

int main (int argc, char** argv)
{
    // Repetitions of the two benchmarks interleaved, so that a change in the
    // machine's load falls on both sides of the ratio; flags given after it win.
    std::vector<char*> args { argv[0], const_cast<char*> ("--benchmark_enable_random_interleaving=true"),
                              const_cast<char*> ("--benchmark_repetitions=15") };
    args.insert (args.end(), argv + 1, argv + argc);
    auto numArgs = (int) args.size();
    benchmark::Initialize (&numArgs, args.data());

    libraryRoot = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("vexlo-library-bench-", "", false);
    makeLibrary (libraryRoot);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto scan = reporter.medians.find ("library-scan/vexlo");
    const auto bare = reporter.medians.find ("library-scan/findChildFiles");

    if (scan != reporter.medians.end() && bare != reporter.medians.end() && bare->second > 0.0)
        std::cout << "\nLibrary of " << numArtists << " x " << filesPerArtist << " files: scan median "
                  << scan->second << " ms, bare listing median " << bare->second << " ms, ratio "
                  << scan->second / bare->second << "\n";

    libraryRoot.deleteRecursively();
    benchmark::Shutdown();
    return 0;
}
