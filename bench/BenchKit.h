#pragma once
// What most benchmarks need around the instrument: one made as a host makes
// it, the median and percentiles of their rounds, a factory preset by its
// name, and their own --name=value flags.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "bench/FactoryBankFolder.h"
#include "prefs/VXPrefs.h"

namespace benchsupport {

// A setting the instrument's constructor takes from the stored preferences,
// left as it finds it.
inline constexpr int kStored = -1;

// The instrument as a host starts it: made, given its rate and block size,
// then reset. The constructor copies the stored engine quality and helper
// count into their live values, so a quality or helper count asked for here
// is set after it.
inline std::unique_ptr<Corvalith> makeInstrument(double rate, int block, int quality = kStored, int helpers = kStored) {
  auto plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
  if (quality != kStored) vxprefs::engineQualityLive.store(quality, std::memory_order_relaxed);
  if (helpers != kStored) Corvalith::setRenderWorkers(helpers);
  plug->SetSampleRate(rate);
  plug->SetBlockSize(block);
  plug->OnReset();
  return plug;
}

// The median of the values (the mean of the middle two for an even count),
// 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The value at fraction p of the sorted values (p 0.99: the 99th
// percentile), 0 for none; reorders v.
inline double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0.0;
  const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// The factory preset file of that name ("Vocal Pad"), empty when the bank
// has none.
inline std::string factoryPresetFile(const std::string& name) {
  for (const std::string& f : factoryPresetFiles())
    if (std::filesystem::path(f).stem().string() == name) return f;
  return {};
}

// One turn of two players timed beside each other: the one that goes first
// alternates from turn to turn, so that neither always follows the other.
template <class A, class B> void takeTurns(bool& aFirst, A a, B b) {
  if (aFirst) {
    a();
    b();
  } else {
    b();
    a();
  }
  aFirst = !aFirst;
}

// The value of a --name=value argument, when arg is one.
inline bool takeFlag(const char* arg, const char* name, std::string& value) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  value = arg + n + 1;
  return true;
}

// The value of the first --name=value among the arguments, or the fallback.
inline std::string flag(int argc, char** argv, const char* name, const char* fallback) {
  std::string value;
  for (int i = 1; i < argc; ++i)
    if (takeFlag(argv[i], name, value)) return value;
  return fallback;
}

} // namespace benchsupport
