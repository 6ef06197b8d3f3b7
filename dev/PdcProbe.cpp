/*
 * Runs the latency check as a small state machine driven by Step. The first call opens the log,
 * reads the list and prepares the buffers. Each later call renders once and then does one thing:
 * count a measuring step, judge the preset, wait for loaders, load the next preset or write the
 * verdict. ticks_ serves both the measuring and the waiting count, so it is zeroed whenever one of
 * them ends.
 */
#include "dev/PdcProbe.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "app/Corvalith.h"
#include "framework/host/IPlugAPPHost.h"

namespace vxdev {

namespace {

constexpr std::size_t kLineChars = 220;
constexpr std::size_t kVerdictChars = 160;

// No standalone host instance counts as no running stream.
bool HostStreamRuns() {
  const iplug::IPlugAPPHost* host = iplug::IPlugAPPHost::sInstance.get();
  return host && host->IsAudioRunning();
}

} // namespace

PdcProbe::PdcProbe(std::string logPath, std::function<bool()> deviceRunning)
    : logPath_(std::move(logPath)), deviceRunning_(std::move(deviceRunning)) {
  if (logPath_.empty()) {
    const char* temp = std::getenv("TEMP");
    logPath_ = std::string(temp && *temp ? temp : ".") + "/" + kLogName;
  }
  if (!deviceRunning_) deviceRunning_ = HostStreamRuns;
}

PdcProbe::~PdcProbe() { Close_(); }

void PdcProbe::Log_(const std::string& line) {
  if (!log_) return;
  std::fputs(line.c_str(), log_);
  std::fputc('\n', log_);
  // Flushed per line so that the lines already written survive if a later load or render brings
  // the process down.
  std::fflush(log_);
}

void PdcProbe::Close_() {
  if (log_) std::fclose(log_);
  // Step closes the log at the end and the destructor calls this again; the null pointer prevents
  // a second fclose.
  log_ = nullptr;
}

void PdcProbe::Render_(Corvalith& plug) {
  double* ins[2] = {inL_.data(), inR_.data()};
  double* outs[2] = {outL_.data(), outR_.data()};
  for (int b = 0; b < kBlocksPerStep; ++b) plug.ProcessBlock(ins, outs, kBlockFrames);
}

bool PdcProbe::Step(Corvalith& plug, const std::string& listPath) {
  if (finished_) return false;
  if (!started_) {
    started_ = true;
    log_ = std::fopen(logPath_.c_str(), "w");
    // Two callers of the render entry at once would race: the probe is the
    // only one it allows.
    if (deviceRunning_()) {
      Log_("PDCPROBE HATA: ses aygiti calisiyor; aygit durmadan olcum baslamaz");
      Close_();
      finished_ = true;
      return false;
    }
    std::ifstream in(listPath);
    std::string line;
    while (in && std::getline(in, line)) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
      if (!line.empty()) presets_.push_back(line);
    }
    // Stays on for the whole run and is switched off again in the verdict step.
    plug.setQuietLoad(true);
    for (auto* v : {&outL_, &outR_, &inL_, &inR_}) v->assign(kBlockFrames, 0.0);
    Log_("PDCPROBE " + std::to_string(presets_.size()) + " preset | SR " +
         std::to_string(static_cast<long long>(std::llround(plug.GetSampleRate()))) + " | acilista bildirilen " +
         std::to_string(plug.GetLatency()));
    return true;
  }
  // Rendering comes before every branch, so the instrument keeps processing audio while loaders
  // are awaited too.
  Render_(plug);
  vxapp::PdcAtLoad& atLoad = plug.pdcAtLoad();
  if (measuring_) {
    // The load happened after its own step's render, so ticks_ 0 to 88 return here and the 90th
    // call goes on, with 90 renders done since the load.
    if (ticks_++ < kMeasureSteps - 1) return true;
    ticks_ = 0;
    const int est = atLoad.estimate, reported = atLoad.reported, settled = plug.latencyCandidate();
    const bool holds = est >= 0 && est == settled && settled == reported;
    ++(holds ? holdCount_ : breakCount_);
    char buf[kLineChars];
    std::snprintf(buf, sizeof buf,
                  "%s | tahmin %d | yuklemede bildirilen %d | oturmus (ses thread'i) %d | simdi bildirilen %d | ",
                  holds ? "OK  " : "FARK", est, reported, settled, plug.GetLatency());
    Log_(buf + presets_[cursor_]);
    ++cursor_;
    measuring_ = false;
    return true;
  }
  if (cursor_ >= presets_.size()) {
    char buf[kVerdictChars];
    std::snprintf(buf, sizeof buf, "PDC_SONUC: %s (%d / %d tutuyor)", breakCount_ == 0 ? "YASA TUTUYOR" : "IHLAL",
                  holdCount_, holdCount_ + breakCount_);
    Log_(buf);
    Close_();
    plug.setQuietLoad(false);
    finished_ = true;
    return false;
  }
  // Waits for running loaders, but not forever: the 600th waiting step goes on to the load even if
  // some are still in flight.
  if (plug.loadersInFlight().load(std::memory_order_acquire) > 0 && ticks_++ < kLoaderWaitSteps - 1) return true;
  ticks_ = 0;
  // Cleared before the load so that the previous preset's numbers cannot be judged as this one's.
  atLoad = {};
  if (plug.loadVxwpFile(presets_[cursor_].c_str())) {
    measuring_ = true;
  } else {
    Log_("YUKLENEMEDI | " + presets_[cursor_]);
    // A preset that fails to load counts as a break, so it also turns the final verdict negative.
    ++breakCount_;
    ++cursor_;
  }
  return true;
}

} // namespace vxdev
