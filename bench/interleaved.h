// Two ways of doing the same work timed in turns, for a figure and its baseline that each take
// seconds and meet the same disk: after one untimed round of both, round r runs the first way and
// then the second when r is even, the other way round when it is odd, so a change in the machine's
// load or in the disk's backlog falls on both alike. Each of the pair's benchmarks then reports its
// own times (manual time):
//
//   Interleaved& Runs() { static Interleaved runs(5, SaveIt, WriteItPlainly); return runs; }
//   void BM_Save(benchmark::State& state) { Runs().Report(state, 0); }
//   BENCHMARK(BM_Save)->UseManualTime()->Iterations(5);
//
// A way returns an empty text when it did its work, else what went wrong.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kybench {

class Interleaved {
public:
    using Way = std::function<std::string()>;

    // tidy, when given, runs after every run, untimed (to remove what it wrote, say).
    Interleaved(int rounds, Way first, Way second, std::function<void()> tidy = nullptr)
        : m_rounds(rounds), m_tidy(std::move(tidy)) {
        m_ways[0] = std::move(first);
        m_ways[1] = std::move(second);
    }

    // Runs the rounds the first time either side asks, then gives side `way` (0 or 1) one time
    // per iteration.
    void Report(benchmark::State& state, int way) {
        Run();
        size_t i = 0;
        for (auto _ : state) {
            if (!m_error.empty()) {
                state.SkipWithError(m_error.c_str());
                break;
            }
            state.SetIterationTime(m_times[way][i++ % m_times[way].size()]);
        }
    }

private:
    void Run() {
        if (m_ran)
            return;
        m_ran = true;
        // One untimed round first: the first write of a run finds no free page in the cache and
        // the first read of the data may fault it in; neither is part of either way's cost.
        for (int r = -1; r < m_rounds && m_error.empty(); ++r)
            for (int k = 0; k < 2 && m_error.empty(); ++k) {
                const int way = r % 2 == 0 ? k : 1 - k;
                const auto start = std::chrono::steady_clock::now();
                m_error = m_ways[way]();
                const auto end = std::chrono::steady_clock::now();
                if (r >= 0)
                    m_times[way].push_back(std::chrono::duration<double>(end - start).count());
                if (m_tidy)
                    m_tidy();
            }
    }

    int m_rounds;
    std::function<void()> m_tidy;
    Way m_ways[2];
    std::vector<double> m_times[2];
    std::string m_error;
    bool m_ran = false;
};

}  // namespace kybench
