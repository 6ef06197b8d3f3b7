// Tuning imports of the instrument: the readers live in tuning/, this side
// installs what they read as the tuning record, selects it with "KeySet"
// and hands the engine its per-note deviations from equal temperament.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "tuning/TuningFiles.h"

namespace {
// The "KeySet" value under which the stored tuning sounds: installTuning_ selects it, and
// publishTuning_ hands out note deviations only while it is in force.
constexpr int kKeySetCustomScl = 5;
constexpr const char* kUndoLabel = "Scale / Tuning";
} // namespace

vxstate::Tuning Corvalith::currentTuning() const {
  return kept_.with([](const vxstate::StateRecord& kept) { return kept.tuning.value_or(vxstate::Tuning{}); });
}

// Two conditions must hold together: an active tuning and the custom "KeySet" choice. With either
// missing the engine gets a null table, so a stored tuning stays in the record without sounding.
void Corvalith::publishTuning_() {
  const vxstate::Tuning t = currentTuning();
  if (t.active && rules_.keySet() == kKeySetCustomScl) {
    const std::array<float, vxtuning::kNotes> cents = vxtuning::deviationFromEqual(t.notes, t.baseHz);
    dsp_.setNoteCentsTableAll(cents.data());
  } else {
    dsp_.setNoteCentsTableAll(nullptr);
  }
}

// Order matters. publishTuning_ reads both the kept record and the rules' key set, so both are
// written before it runs. The undo capture comes last, when the record, the parameter and the
// engine already agree.
void Corvalith::installTuning_(const vxstate::Tuning& t, std::string status) {
  kept_.with([&](vxstate::StateRecord& kept) { kept.tuning = t; });
  setDerivedParam_(vxnode::pid::kKeySet, kKeySetCustomScl);
  rules_.keySetTo(kKeySetCustomScl);
  publishTuning_();
  tuningStatus_ = std::move(status);
  tuningImportSucceeded_ = true;
  captureUndoState(kUndoLabel);
}

bool Corvalith::loadSCLFile(const char* path) {
  std::string bytes, why;
  vxtuning::ScalaScale scale;
  // Cleared before any reading, so every early return leaves it false; only installTuning_ sets it
  // again.
  tuningImportSucceeded_ = false;
  if (!path || !vxtuning::readTuningFile(path, bytes, why) || !vxtuning::parseScala(bytes, scale, why)) {
    tuningStatus_ = "Scala file rejected - " + (path ? why : std::string("no file")) + "; the current tuning was kept";
    postStatusBanner(tuningStatus_);
    return false;
  }
  vxstate::Tuning t = currentTuning();
  t.active = 1;
  t.degrees = static_cast<std::int32_t>(scale.degrees.size());
  t.period = t.degrees;
  t.baseHz = vxtuning::kMiddleCHz;
  t.scala.fill(0.0);
  // Slot 0 keeps the 0.0 of the fill as the scale's starting note, and the file's degrees follow
  // it: 12 degrees fill slots 1 to 12.
  std::copy(scale.degrees.begin(), scale.degrees.end(), t.scala.begin() + 1);
  t.notes = vxtuning::expandScale(t.scala.data(), t.degrees);
  t.name.fill('\0');
  // At most size minus one bytes are copied over a zeroed array, so a long description is cut but
  // stays terminated.
  std::memcpy(t.name.data(), scale.description.data(), std::min<std::size_t>(scale.description.size(), t.name.size() - 1));
  char msg[160];
  std::snprintf(msg, sizeof msg, "Scala loaded: %s (%d degrees)",
                scale.description.empty() ? "(unnamed)" : scale.description.c_str(), t.degrees);
  installTuning_(t, msg);
  postStatusBanner(msg);
  return true;
}

bool Corvalith::loadTUNFile(const char* path) {
  std::string bytes, why;
  vxtuning::AnaMarkTuning tun;
  tuningImportSucceeded_ = false;
  if (!path || !vxtuning::readTuningFile(path, bytes, why) || !vxtuning::parseAnaMark(bytes, tun, why)) {
    tuningStatus_ = "AnaMark .tun rejected - " + (path ? why : std::string("no file")) + "; the current tuning was kept";
    postStatusBanner(tuningStatus_);
    return false;
  }
  vxstate::Tuning t = currentTuning();
  t.active = 1;
  t.period = 12;
  t.baseHz = tun.baseHz;
  t.notes = tun.cents;
  const char* name = tun.exact ? "TUN Import (Exact)" : "TUN Import";
  t.name.fill('\0');
  std::memcpy(t.name.data(), name, std::strlen(name));
  installTuning_(t, name);
  return true;
}
