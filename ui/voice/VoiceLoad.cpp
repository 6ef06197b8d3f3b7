// Files dropped on an oscillator's wave display: wavetables go onto the
// oscillator's own table, audio files become its sample (or a stack of
// samples), and the wave, position and source parameters follow.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/EditorFace.h"
#include "engine/core/EngineParamIds.h"
#include "framework/platform/AsciiText.h"
#include "framework/plugin/IParam.h"
#include "ui/voice/VoicePage.h"

namespace vxvoice {

namespace {

constexpr const auto& kWave = vxnode::pid::kOscWave;
constexpr int kPos[3] = {211, 212, 213};
constexpr int kSource0 = 1015;
constexpr int kEditorLive = 22;
constexpr int kSourceWavetable = 0;
constexpr int kSourceSample = 1;
constexpr int kSourceGranWtFollow = 4;
constexpr int kSourceGranSmpFollow = 5;
constexpr const char* kLoadTableLabel = "Load Wavetable";
constexpr const char* kConvertLabel = "Audio to Wavetable";

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One UI gesture with a plain value: snapped to the step, clamped, normalised.
void SetParam(Corvalith& plug, int p, double v) {
  if (p < 0 || p >= vxface::paramCount(plug)) return;
  const iplug::IParam* param = vxface::param(plug, p);
  if (param->GetStepped() && param->GetStep() > 0.0) v = std::round(v / param->GetStep()) * param->GetStep();
  v = std::clamp(v, param->GetMin(), param->GetMax());
  vxface::sendParamGestured(plug, p, std::clamp(param->ToNormalized(v), 0.0, 1.0));
}

int Source(Corvalith& plug, int osc) { return static_cast<int>(vxface::param(plug, kSource0 + osc)->Value()); }
bool Follows(int source) { return source == kSourceGranWtFollow || source == kSourceGranSmpFollow; }

// After a wavetable went onto the oscillator: play its own table from the start.
void WavetableFollowUp(Corvalith& plug, int osc, bool forceWavetable) {
  SetParam(plug, kWave[osc], kEditorLive);
  vxface::sendParamGestured(plug, kPos[osc], 0.0);
  SetParam(plug, kSource0 + osc, !forceWavetable && Follows(Source(plug, osc)) ? kSourceGranWtFollow : kSourceWavetable);
}

// A table file onto the oscillator with its follow-up, as one undo step that
// brings the old table back.
bool LoadTableWithUndo(Corvalith& plug, int osc, const std::string& path, bool forceWavetable) {
  return vxface::changeOscContentWithUndo(plug, osc, kLoadTableLabel, [&] {
    if (!vxface::loadWtOntoOsc(plug, osc, path.c_str())) return false;
    WavetableFollowUp(plug, osc, forceWavetable);
    return true;
  });
}

void SampleFollowUp(Corvalith& plug, int osc) {
  SetParam(plug, kSource0 + osc, Follows(Source(plug, osc)) ? kSourceGranSmpFollow : kSourceSample);
}

// Why a wavetable did not load, as the instrument's reader said it.
std::string TableError(const Corvalith& plug) {
  const std::string& why = vxface::oscContent(plug).lastLoadError();
  return why.empty() ? std::string("Not a wavetable file") : why;
}

} // namespace

bool isAcceptedDrop(const std::string& path) {
  const std::string ext = vxascii::lowerExtension(path);
  return ext == ".wt" || ext == ".wav" || ext == ".mp3" || ext == ".flac";
}

std::string loadOneFile(Corvalith& plug, int osc, const std::string& path) {
  if (osc < 0 || osc > 2 || path.empty() || !isAcceptedDrop(path)) return {};
  const std::string ext = vxascii::lowerExtension(path);
  const bool table = ext == ".wt" || (path.size() >= 7 && EndsWith(vxascii::lowered(path), "_wt.wav")) ||
                     (ext == ".wav" && vxface::wavFileIsWavetable(plug, path.c_str()));
  if (table && LoadTableWithUndo(plug, osc, path, false)) return {};
  // A ".wt" that did not load changes nothing; a WAV that was no table plays as a sample.
  if (ext == ".wt") return TableError(plug);
  if (!vxface::loadOscSamplesWithUndo(plug, osc, {path}, [&] { SampleFollowUp(plug, osc); }))
    return vxface::oscContent(plug).lastLoadError();
  return {};
}

std::string loadFiles(Corvalith& plug, int osc, const std::vector<std::string>& paths) {
  if (osc < 0 || osc > 2 || paths.empty()) return {};
  std::vector<std::string> kept;
  for (const std::string& p : paths)
    if (!p.empty() && isAcceptedDrop(p)) kept.push_back(p);
  if (kept.empty()) return {};
  if (kept.size() == 1) {
    const std::string lower = vxascii::lowered(kept[0]);
    if (EndsWith(lower, ".wt")) return LoadTableWithUndo(plug, osc, kept[0], false) ? std::string() : TableError(plug);
    if ((EndsWith(lower, "_wt.wav") || (EndsWith(lower, ".wav") && vxface::wavFileIsWavetable(plug, kept[0].c_str()))) &&
        LoadTableWithUndo(plug, osc, kept[0], false))
      return {};
  }
  std::vector<std::string> tables, audio;
  for (const std::string& p : kept) (EndsWith(vxascii::lowered(p), ".wt") ? tables : audio).push_back(p);
  if (!audio.empty()) {
    if (!vxface::loadOscSamplesWithUndo(plug, osc, audio, [&] { SampleFollowUp(plug, osc); }))
      return vxface::oscContent(plug).lastLoadError();
    return {};
  }
  return LoadTableWithUndo(plug, osc, tables[0], true) ? std::string() : TableError(plug);
}

void convertAudio(Corvalith& plug, int osc, const std::string& path, int mode) {
  if (osc < 0 || osc > 2 || path.empty()) return;
  vxface::changeOscContentWithUndo(plug, osc, kConvertLabel, [&] {
    if (!vxface::convertSampleToWt(plug, osc, path.c_str(), mode)) return false;
    WavetableFollowUp(plug, osc, false);
    return true;
  });
}

} // namespace vxvoice
