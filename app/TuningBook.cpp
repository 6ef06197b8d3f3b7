// Tuning imports of the instrument: the readers live in tuning/, this side
// installs what they read as the tuning record, selects it with "KeySet"
// and hands the engine its per-note deviations from equal temperament.
#include "app/TuningBook.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "tuning/TuningFiles.h"

namespace {
// publish() compares "KeySet" with this value and install() writes it, so both must use the same
// one or an installed table would not reach the engine.
constexpr int kKeySetCustomScl = 5;
constexpr const char* kUndoLabel = "Scale / Tuning";
} // namespace

namespace vxapp {

// Works on a copy taken inside the record's accessor. A record that holds no tuning yields a
// default one, so callers need no separate check for "none".
vxstate::Tuning TuningBook::current() const {
  return plug_.kept_.with([](const vxstate::StateRecord& kept) { return kept.tuning.value_or(vxstate::Tuning{}); });
}

// Reads the stored record and the rules' "KeySet", so both must be up to date before the call. If
// either condition fails, the null pointer takes the engine's table away.
void TuningBook::publish() {
  const vxstate::Tuning t = current();
  if (t.active && plug_.rules_.keySet() == kKeySetCustomScl) {
    const std::array<float, vxtuning::kNotes> cents = vxtuning::deviationFromEqual(t.notes, t.baseHz);
    plug_.dsp_.setNoteCentsTableAll(cents.data());
  } else {
    plug_.dsp_.setNoteCentsTableAll(nullptr);
  }
}

// The default tuning is stored before publish(), which reads it back through current(). "KeySet"
// itself is left as it is.
void TuningBook::clear() {
  plug_.kept_.with([](vxstate::StateRecord& kept) { kept.tuning = vxstate::Tuning{}; });
  publish();
}

// The order matters: publish() checks the record and the rules' "KeySet", so both are set first.
// The undo step comes last, when the new tuning is already in force.
void TuningBook::install(const vxstate::Tuning& t, std::string status) {
  plug_.kept_.with([&](vxstate::StateRecord& kept) { kept.tuning = t; });
  plug_.setDerivedParam_(vxnode::pid::kKeySet, kKeySetCustomScl);
  plug_.rules_.keySetTo(kKeySetCustomScl);
  publish();
  status_ = std::move(status);
  succeeded_ = true;
  plug_.captureUndoState(kUndoLabel);
}

bool TuningBook::loadScala(const char* path) {
  std::string bytes, why;
  vxtuning::ScalaScale scale;
  succeeded_ = false;
  // The tests run left to right and stop at the first failure, so a null path never reaches the
  // reader. In that case why is still empty and the message falls back to "no file".
  if (!path || !vxtuning::readTuningFile(path, bytes, why) || !vxtuning::parseScala(bytes, scale, why)) {
    status_ = "Scala file rejected - " + (path ? why : std::string("no file")) + "; the current tuning was kept";
    plug_.banner_.post(status_);
    return false;
  }
  vxstate::Tuning t = current();
  t.active = 1;
  t.degrees = static_cast<std::int32_t>(scale.degrees.size());
  t.period = t.degrees;
  t.baseHz = vxtuning::kMiddleCHz;
  // Clearing first removes the tail of a longer scale loaded earlier. Slot 0 stays 0.0 for the
  // starting note, and a scale of 7 degrees fills slots 1 to 7.
  t.scala.fill(0.0);
  std::copy(scale.degrees.begin(), scale.degrees.end(), t.scala.begin() + 1);
  t.notes = vxtuning::expandScale(t.scala.data(), t.degrees);
  t.name.fill('\0');
  // At most size - 1 bytes are copied into a field just filled with zeros, so a long description
  // is cut and the name still ends in a terminator.
  std::memcpy(t.name.data(), scale.description.data(), std::min<std::size_t>(scale.description.size(), t.name.size() - 1));
  char msg[160];
  std::snprintf(msg, sizeof msg, "Scala loaded: %s (%d degrees)",
                scale.description.empty() ? "(unnamed)" : scale.description.c_str(), t.degrees);
  install(t, msg);
  plug_.banner_.post(msg);
  return true;
}

bool TuningBook::loadAnaMark(const char* path) {
  std::string bytes, why;
  vxtuning::AnaMarkTuning tun;
  succeeded_ = false;
  if (!path || !vxtuning::readTuningFile(path, bytes, why) || !vxtuning::parseAnaMark(bytes, tun, why)) {
    status_ = "AnaMark .tun rejected - " + (path ? why : std::string("no file")) + "; the current tuning was kept";
    plug_.banner_.post(status_);
    return false;
  }
  vxstate::Tuning t = current();
  t.active = 1;
  t.period = 12;
  t.baseHz = tun.baseHz;
  // The file supplies the note table itself, so no scale is expanded here as loadScala() does.
  t.notes = tun.cents;
  const char* name = tun.exact ? "TUN Import (Exact)" : "TUN Import";
  t.name.fill('\0');
  std::memcpy(t.name.data(), name, std::strlen(name));
  install(t, name);
  return true;
}

void TuningBook::apply(const vxstate::Tuning& t) {
  // The note cents count from the tuning's own base frequency.
  const std::array<float, vxstate::kTuningNotes> cents = vxtuning::deviationFromEqual(t.notes, t.baseHz);
  plug_.dsp_.setNoteCentsTableAll(t.active ? cents.data() : nullptr);
  plug_.rules_.markTuning();
}

} // namespace vxapp
