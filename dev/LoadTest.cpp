/*
 * Runs a list of files through the instrument's loaders and logs, for each, whether it loaded,
 * whether the state changed and whether that state survives saving and reloading. Step is called
 * again and again and does one phase per call; between phases it waits for the instrument to
 * settle, so the work spreads over many calls. Two round trips without a case come first, to show
 * how stable saving is by itself. Each case then starts from the optional base preset, and its
 * outcome goes through the shared members to the result line and the final totals.
 */
#include "dev/LoadTest.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "app/Corvalith.h"
#include "dev/DevChecksum.h"
#include "framework/host/AppMain.h"
#include "framework/plugin/IByteChunk.h"

namespace vxdev {

namespace {

constexpr std::size_t kResultHeadChars = 259;
constexpr std::size_t kSummaryChars = 239;
constexpr const char* kBasePrefix = "BASE ";

// The whole list, trailing spaces and carriage returns cut, empty lines left out.
std::vector<std::string> ReadList(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  // The file is opened in binary, so a Windows line end leaves a carriage return to cut. Spaces at
  // the front and inside stay, as they may belong to a path.
  for (std::string line; in && std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

} // namespace

StateFingerprint stateFingerprint(const Corvalith& plug) {
  iplug::IByteChunk chunk;
  // A failed save gives the default fingerprint, so two failures in a row compare as equal.
  if (!plug.SerializeState(chunk)) return {};
  return {devSum(kDevSumStart, chunk.GetData(), static_cast<std::size_t>(chunk.Size())), chunk.Size()};
}

LoadTest::LoadTest(std::function<void(int)> quit) : quit_(std::move(quit)) {
  // The default posts the host's quit command and ignores the exit code; pass a function to
  // receive it.
  if (!quit_) quit_ = [](int) { iplug::PostHostCommand(iplug::kCommandQuit); };
  const char* temp = std::getenv("TEMP");
  folder_ = temp && *temp ? temp : ".";
}

LoadTest::~LoadTest() {
  // Closes the log of a run that was dropped midway; after a full run Finish_ has already set it
  // to null.
  if (log_) std::fclose(log_);
}

void LoadTest::Log_(const std::string& line) {
  if (!log_) return;
  std::fputs(line.c_str(), log_);
  std::fputc('\n', log_);
  // Flushed at each line, so the log is complete up to the last entry even if a loader brings the
  // process down.
  std::fflush(log_);
}

// Sets the phase to enter once the instrument has settled and restarts the tick count. Callers
// return right after it, since the waiting happens in later Steps.
void LoadTest::Wait_(int then) {
  phase_ = kWait;
  afterWait_ = then;
  waitTicks_ = 0;
}

void LoadTest::SaveReload_(Corvalith& plug) {
  iplug::IByteChunk chunk;
  if (!plug.SerializeState(chunk)) return;
  // The chunk is read back from offset 0 and OnRestoreState follows it. If saving fails the state
  // is left alone.
  plug.UnserializeState(chunk, 0);
  plug.OnRestoreState();
}

void LoadTest::Dump_(const Corvalith& plug, const char* name) {
  iplug::IByteChunk chunk;
  if (!plug.SerializeState(chunk)) return;
  // A raw developer dump beside the log, truncated at each run like the log.
  if (std::FILE* f = std::fopen((folder_ + "/" + name).c_str(), "wb")) {
    std::fwrite(chunk.GetData(), 1, static_cast<std::size_t>(chunk.Size()), f);
    std::fclose(f);
  }
}

std::uint64_t LoadTest::MeasuredPass_(Corvalith& plug, const char* dumpName, int then) {
  // Hash and dump are taken before the reload, so both describe the state that goes into this
  // pass.
  const std::uint64_t hash = stateFingerprint(plug).hash;
  Dump_(plug, dumpName);
  SaveReload_(plug);
  Wait_(then);
  return hash;
}

void LoadTest::Result_(int rt) {
  char head[kResultHeadChars + 1];
  std::snprintf(head, sizeof head,
                "RES ok=%d changed=%d settled=%d ms=%.1f sig=%d->%d pbad=%d pbadRej=%d rt=%d err=", caseOk_ ? 1 : 0,
                changed_ ? 1 : 0, drained_ ? 1 : 0, caseMs_, sizeBefore_, sizeAfter_, outOfRange_,
                outOfRangeRejected_, rt);
  // The fixed buffer limits the head alone; error text and case line are joined as strings and
  // keep their full length. rt is 1 for an equal reload, 0 for a different one and -1 when none
  // was made.
  Log_(head + err_ + " | " + lines_[cursor_]);
  // Advanced after the line is written, because the text above still needs the current case.
  ++cursor_;
  phase_ = kNext;
}

bool LoadTest::Finish_(Corvalith& plug) {
  plug.setQuietLoad(false);
  // The BASE line is no case: six lines with it make five.
  const int cases = static_cast<int>(lines_.size()) - (basePath_.empty() ? 0 : 1);
  char buf[kSummaryChars + 1];
  std::snprintf(buf, sizeof buf,
                "SONUC vaka=%d yuklendi=%d reddedildi=%d reddedilip_durumu_degisen=%d bosalmayan=%d "
                "kaydet_yukle_bit_ayni=%d kaydet_yukle_farkli=%d",
                cases, loaded_, rejected_, rejectedChanged_, notDrained_, reloadSame_, reloadDiffer_);
  Log_(buf);
  Log_("LOADTEST_DONE");
  if (log_) std::fclose(log_);
  // Set to null so the destructor does not close the file a second time and later log calls do
  // nothing.
  log_ = nullptr;
  quit_(0);
  return false;
}

// Returns true as long as it wants to be called again and false from the finish on. The first call
// opens the log, reads the list and loads the base; listPath is not used after that.
bool LoadTest::Step(Corvalith& plug, const std::string& listPath) {
  if (!started_) {
    started_ = true;
    log_ = std::fopen((folder_ + "/" + kLogName).c_str(), "w");
    lines_ = ReadList(listPath);
    if (!lines_.empty() && lines_[0].rfind(kBasePrefix, 0) == 0) {
      basePath_ = lines_[0].substr(5);
      cursor_ = 1;
    }
    plug.setQuietLoad(true);
    if (!basePath_.empty()) {
      std::string ignored;
      const bool ok = runLoadCase(plug, basePath_, ignored);
      Log_(std::string(kBasePrefix) + (ok ? "yuklendi " : "YUKLENEMEDI ") + basePath_);
    }
    Wait_(kStart);
    return true;
  }
  switch (phase_) {
  case kWait: {
    const bool quiet = plug.devChecks().settled();
    // Waits until the instrument reports itself settled or kMaxWaitSteps ticks have passed, so a
    // load that never settles cannot stall the run. drained_ tells the two apart and is
    // overwritten by every wait.
    if (!quiet && waitTicks_ < kMaxWaitSteps) {
      ++waitTicks_;
      return true;
    }
    drained_ = quiet;
    phase_ = afterWait_;
    return true;
  }
  case kStart:
    // Each dump holds the state before that phase's pass: none, one, two.
    hashStart_ = MeasuredPass_(plug, "vx_rt0.bin", kPass1);
    return true;
  case kPass1:
    hashPass1_ = MeasuredPass_(plug, "vx_rt1.bin", kMeasure);
    return true;
  case kMeasure: {
    const StateFingerprint third = stateFingerprint(plug);
    Dump_(plug, "vx_rt2.bin");
    // The first verdict compares the states before and after one round trip, the second those
    // after one and two. A first pass that differs with an equal second means that saving
    // normalises the state once and then keeps it.
    Log_(std::string("OLCER kaydet->yukle gidis-donus: ") + (hashStart_ == hashPass1_ ? "BIT-AYNI" : "FARKLI") +
         " | ikinci gidis-donus: " + (third.hash == hashPass1_ ? "AYNI (idempotent)" : "FARKLI (normalize edilemez)") +
         " | bosaldi=" + (drained_ ? "1" : "0") + " boyut=" + std::to_string(third.size));
    phase_ = kNext;
    return true;
  }
  case kNext:
    if (cursor_ >= lines_.size()) {
      phase_ = kFinish;
      return true;
    }
    // The base is loaded again before each case, so one case does not start from what the last one
    // left behind.
    if (!basePath_.empty()) {
      std::string ignored;
      runLoadCase(plug, basePath_, ignored);
    }
    Wait_(kSettle);
    return true;
  case kSettle:
    // One round trip before the case, so the state it is compared with has already been through
    // saving and loading.
    SaveReload_(plug);
    Wait_(kCase);
    return true;
  case kCase: {
    const StateFingerprint before = stateFingerprint(plug);
    hashBefore_ = before.hash;
    sizeBefore_ = before.size;
    // Written before the load, so a loader that never returns can be found by its START line
    // without a RES line.
    Log_("START " + lines_[cursor_]);
    plug.devChecks().clearLoadError();
    err_.clear();
    // Reset for each case, or the figures of the one before could be reported again.
    plug.paramOutOfRange = -1;
    plug.paramRejectCount = -1;
    const auto t0 = std::chrono::steady_clock::now();
    caseOk_ = runLoadCase(plug, lines_[cursor_], err_);
    const auto t1 = std::chrono::steady_clock::now();
    // The time covers the load call itself, not the settling after it.
    caseMs_ = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()) / 1e6;
    outOfRange_ = plug.paramOutOfRange;
    outOfRangeRejected_ = plug.paramRejectCount;
    Wait_(kAfter);
    return true;
  }
  case kAfter: {
    const StateFingerprint after = stateFingerprint(plug);
    hashAfter_ = after.hash;
    sizeAfter_ = after.size;
    changed_ = hashAfter_ != hashBefore_;
    if (caseOk_) {
      ++loaded_;
    } else {
      ++rejected_;
      // Counts refused files that altered the state all the same.
      if (changed_) ++rejectedChanged_;
    }
    if (!drained_) ++notDrained_;
    // A refused file skips the reload check, since there is no loaded state to compare, and its
    // line carries rt=-1.
    if (!caseOk_) {
      phase_ = kRejected;
      return true;
    }
    SaveReload_(plug);
    Wait_(kCheck);
    return true;
  }
  case kCheck: {
    // Compared with the hash taken after the load, not before it: the question is whether the
    // loaded state survives the round trip.
    const bool same = stateFingerprint(plug).hash == hashAfter_;
    ++(same ? reloadSame_ : reloadDiffer_);
    Result_(same ? 1 : 0);
    return true;
  }
  case kRejected:
    Result_(-1);
    return true;
  default:
    // The finish, and every call after it: one run per test object.
    return Finish_(plug);
  }
}

} // namespace vxdev
