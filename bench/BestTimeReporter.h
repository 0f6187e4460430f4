// The console reporter of the benchmarks that print a ratio against a reference: it keeps, for
// each benchmark function, the time of its fastest repetition, the one least disturbed by other
// work on the machine.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

class BestTimeReporter : public benchmark::ConsoleReporter
{
public:
    enum class Clock
    {
        Real,
        Cpu
    };
    explicit BestTimeReporter(Clock clock = Clock::Real) : m_clock(clock) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred)
                continue;
            const double seconds = m_clock == Clock::Cpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            const std::string name = run.run_name.function_name;
            auto it = m_seconds.find(name);
            if (it == m_seconds.end() || seconds < it->second)
                m_seconds[name] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    /// The best time of each benchmark function by name, in the benchmark's display unit.
    const std::map<std::string, double>& Times() const { return m_seconds; }
    /// The best time of one benchmark function; 0 when it did not run.
    double Time(const std::string& name) const
    {
        auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0.0 : it->second;
    }
    /// The ratio of the best times of two benchmark functions; empty when either did not run or
    /// the reference took no time.
    std::optional<double> Ratio(const std::string& name, const std::string& reference) const
    {
        const auto a = m_seconds.find(name), b = m_seconds.find(reference);
        if (a == m_seconds.end() || b == m_seconds.end() || b->second <= 0)
            return std::nullopt;
        return a->second / b->second;
    }

private:
    Clock m_clock;
    std::map<std::string, double> m_seconds;
};
