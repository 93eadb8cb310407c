#pragma once

// A against its reference in one run, on a shared and noisy machine: rounds
// of one sample of each, alternating which goes first, and the ratio of each
// round's pair summarised as median, min and max. A drift of the machine's
// load then moves both sides of a pair alike.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace brelvix::bench {

// One sample: does its work and returns the seconds that count (set-up such
// as emptying a folder stays outside).
using Sample = std::function<double()>;

struct Ratios {
  double median = 0, min = 0, max = 0;
  double subject_median = 0, reference_median = 0;  // seconds per sample
};

template <class Work>
double seconds_of(Work&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Ratio subject/reference of the time per sample (per_second: reference/subject,
// the ratio of rates).
inline Ratios interleaved(int rounds, const Sample& subject, const Sample& reference,
                          bool per_second = false) {
  subject();  // warm the caches once
  reference();
  std::vector<double> ratios, subjects, references;
  for (int round = 0; round < rounds; ++round) {
    double s = 0, r = 0;
    if (round % 2 == 0) {
      s = subject();
      r = reference();
    } else {
      r = reference();
      s = subject();
    }
    subjects.push_back(s);
    references.push_back(r);
    ratios.push_back(per_second ? r / s : s / r);
  }
  Ratios out;
  out.median = median_of(ratios);
  out.min = *std::min_element(ratios.begin(), ratios.end());
  out.max = *std::max_element(ratios.begin(), ratios.end());
  out.subject_median = median_of(subjects);
  out.reference_median = median_of(references);
  return out;
}

// The figures as the benchmark's counters: the ratio with its spread, the goal,
// and each side's median time per sample in milliseconds.
inline void report(benchmark::State& state, const Ratios& r, double goal) {
  state.counters["ratio"] = r.median;
  state.counters["min"] = r.min;
  state.counters["max"] = r.max;
  state.counters["goal"] = goal;
  state.counters["ms"] = r.subject_median * 1e3;
  state.counters["ref_ms"] = r.reference_median * 1e3;
}

}  // namespace brelvix::bench
