#pragma once
// The preset and file load test: it pushes a list of cases through the
// instrument's own loaders, one step per call on the UI thread, and logs for
// each whether it loaded, changed the state, let the program settle, how long
// it took, the state sizes, the parameter values the state reader found out
// of range, the loaders' messages, and whether saving and reloading the new
// state gives it back bit for bit. Before the first case it measures one and
// two save-then-load passes of the state it started from. Nothing in the
// program starts it; a developer build steps it.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class Corvalith;

namespace vxdev {

// One case line: a file to load, with or without a kind ("sf2|path"), or
// behind "SEED " a file of a kind written from the current state. True when
// the operation succeeded; the loaders' messages and the checks' diagnostic
// lines are appended to `err` ("; " between two).
bool runLoadCase(Corvalith& plug, const std::string& line, std::string& err);

// The state chunk's developer checksum and size (0 and -1 when the state
// cannot be written).
struct StateFingerprint {
  std::uint64_t hash = 0;
  int size = -1;
};
StateFingerprint stateFingerprint(const Corvalith& plug);

class LoadTest {
public:
  static constexpr int kMaxWaitSteps = 400;
  static constexpr const char* kLogName = "vx_loadtest.txt";

  // Logs and state dumps go to TEMP (or "."); at the end the quit function
  // runs with 0 (by default it asks the host to quit).
  explicit LoadTest(std::function<void(int)> quit = nullptr);
  ~LoadTest();
  LoadTest(const LoadTest&) = delete;
  LoadTest& operator=(const LoadTest&) = delete;

  // One step; the list is read on the first call only. True: call again.
  bool Step(Corvalith& plug, const std::string& listPath);

private:
  enum Phase { kWait = 1, kStart = 2, kPass1 = 3, kMeasure = 4, kNext = 5, kSettle = 6, kCase = 7, kAfter = 8,
               kFinish = 9, kCheck = 10, kRejected = 11 };
  void Log_(const std::string& line);
  void Wait_(int then);
  void SaveReload_(Corvalith& plug);
  void Dump_(const Corvalith& plug, const char* name);
  // The state's hash, its dump, one save-then-load pass, then a wait.
  std::uint64_t MeasuredPass_(Corvalith& plug, const char* dumpName, int then);
  void Result_(int rt);
  bool Finish_(Corvalith& plug);

  std::function<void(int)> quit_;
  std::string folder_;
  bool started_ = false;
  std::FILE* log_ = nullptr;
  std::vector<std::string> lines_;
  std::size_t cursor_ = 0;
  std::string basePath_;
  int phase_ = 0, afterWait_ = 0, waitTicks_ = 0;
  bool drained_ = true;
  std::uint64_t hashStart_ = 0, hashPass1_ = 0, hashBefore_ = 0, hashAfter_ = 0;
  int sizeBefore_ = 0, sizeAfter_ = 0;
  bool changed_ = false, caseOk_ = false;
  double caseMs_ = 0.0;
  std::string err_;
  int outOfRange_ = -1, outOfRangeRejected_ = -1;
  int reloadSame_ = 0, reloadDiffer_ = 0, loaded_ = 0, rejected_ = 0, rejectedChanged_ = 0, notDrained_ = 0;
};

} // namespace vxdev
