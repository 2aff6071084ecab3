#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include <sys/resource.h>

// Shared by the benchmarks that measure what a host process spends over a
// stretch of real time rather than how fast a piece of code runs.
namespace vexlo::bench
{
// User and system CPU time of the whole process, all its threads.
inline double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

// One measured stretch per repetition, its time set by the benchmark itself,
// three repetitions reported as their aggregates.
inline void registerCpuUseBenchmark (const std::string& name, std::function<void (benchmark::State&)> measure)
{
    benchmark::RegisterBenchmark (name.c_str(), [measure] (benchmark::State& state) { measure (state); })
        ->Iterations (1)
        ->Repetitions (3)
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond)
        ->ReportAggregatesOnly (true);
}
} // namespace vexlo::bench
