#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

// Times subject and baseline one after the other in every iteration, so that both see the
// same machine; reports subject_ms, baseline_ms, their ratio, and the peak RSS so far.
template <class Subject, class Baseline>
void MeasureRatio(benchmark::State& state, Subject subject, Baseline baseline) {
  using Clock = std::chrono::steady_clock;
  subject();  // first runs map fresh pages; steady refreshes do not pay that
  baseline();
  Clock::duration subjectTime{}, baselineTime{};
  bool subjectFirst = true;
  for (auto _ : state) {
    // Turns alternate, so that neither always finds the caches as the other left them.
    const auto start = Clock::now();
    subjectFirst ? subject() : baseline();
    const auto middle = Clock::now();
    subjectFirst ? baseline() : subject();
    const auto end = Clock::now();
    subjectTime += subjectFirst ? middle - start : end - middle;
    baselineTime += subjectFirst ? end - middle : middle - start;
    subjectFirst = !subjectFirst;
  }
  const double iterations = double(state.iterations());
  const auto ms = [&](Clock::duration time) {
    return std::chrono::duration<double, std::milli>(time).count() / iterations;
  };
  state.counters["subject_ms"] = ms(subjectTime);
  state.counters["baseline_ms"] = ms(baselineTime);
  state.counters["ratio"] = ms(subjectTime) / ms(baselineTime);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = usage.ru_maxrss / 1024.0;
}
