#include "app/Corvalith.h"
#include "app/EditorHooks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "app/VXCrash.h"
#include "engine/library/WavetableBank.h"
#include "params/Display.h"
#include "wavetable/LibraryScan.h"
#include "engine/core/TestParams.h"
#include "engine/runtime/WorkerPool.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "params/ParamSet.h"
#include "presets/PartPresets.h"
#include "prefs/VXPrefs.h"

namespace {



iplug::Config makeConfig() {
  iplug::Config c;
  c.nParams = Corvalith::kNumParams;
  c.nPresets = Corvalith::kNumPresets;
  c.channelIOStr = Corvalith::kChannelIO;
  c.pluginName = Corvalith::kPluginName;
  c.productName = Corvalith::kProductName;
  c.mfrName = Corvalith::kMfrName;
  c.vendorVersion = Corvalith::kVersion;
  c.uniqueID = iplug::MakeFourCC('C', 'R', 'V', 'L');
  c.mfrID = iplug::MakeFourCC('V', 'X', 'W', 'M');
  c.latency = 0;
  c.plugDoesMidiIn = true;
  c.plugDoesMidiOut = true;
  c.plugDoesMPE = true;
  c.plugDoesChunks = true;
  c.plugType = iplug::kInstrument;
  c.plugHasUI = true;
  c.plugWidth = Corvalith::kEditorWidth;
  c.plugHeight = Corvalith::kEditorHeight;
  c.plugMinWidth = Corvalith::kMinEditorWidth;
  c.plugMaxWidth = Corvalith::kMaxEditorWidth;
  c.plugMinHeight = Corvalith::kMinEditorHeight;
  c.plugMaxHeight = Corvalith::kMaxEditorHeight;
  c.plugHostResize = true;
  c.bundleID = "org.corvalith.standalone";
  c.appGroupID = "group.org.corvalith";
  return c;
}

// Single-precision rounding of the editor geometry: add 0.5 and truncate.
int roundPos(float v) { return static_cast<int>(v + 0.5f); }

float clampDrawScale(float s) { return std::clamp(s, Corvalith::kMinDrawScale, Corvalith::kMaxDrawScale); }

} // namespace

Corvalith::Corvalith(const iplug::InstanceInfo& info) : iplug::IPlugAPP(info, makeConfig()) {
  // The members before and after the engine, and the engine itself, are
  // built by their initialisers in declaration order.

  vxnode::TestParams::sArpSoloKeep = false;

  vxcrash::begin(GetPluginVersionStr().c_str(), true);

  // Once per process: a second instance continues the same random sequence.
  static std::once_flag randSeeded;
  std::call_once(randSeeded, [] { std::srand(kRandSeed); });

  invertWheels_.store(vxprefs::invertWheels() ? 1 : 0, std::memory_order_relaxed);
  geometry_.setKeyboardHidden(vxprefs::hideKeyboard());
  qwertyOn_ = vxprefs::qwertyOn();
  tooltipsOn_ = vxprefs::tooltipsOn();
  {
    // The parser fills every entry (-1 and no toggle where the map is silent).
    std::array<std::int32_t, kNumLearnCCs> targets{};
    std::array<std::uint8_t, kNumLearnCCs> modes{};
    parseLearnMap_(vxprefs::midiLearnMap(), targets.data(), modes.data());
    for (int cc = 0; cc < kNumLearnCCs; ++cc) {
      learnTarget[cc].store(targets[cc], std::memory_order_relaxed);
      learnToggle[cc].store(modes[cc] != 0, std::memory_order_relaxed);
    }
  }

  vxpool::setWorkers(vxprefs::multicoreWorkers());
  vxprefs::engineQualityLive.store(vxprefs::engineQuality(), std::memory_order_relaxed);


  vxparams::ParamTable table([this](int idx) { return GetParam(idx); }, NParams());
  vxparams::declareAll(table);
  vxparams::attachTimeDisplays(table);

  for (int slot = 0; slot < 3; ++slot) clearCustomWT(slot);

  initPresets();

  initRemapBankIdentity();
  // No audio runs yet: the matrix may take the first bank directly.
  const vxnode::RemapCurves::Bank& bank = dsp_.remapCurves().acquireForAudio();
  dsp_.matrix().setRemapBankWithPeaks(bank.tables.data(), bank.peaks.data());
  dsp_.extraRoutes().onChange = [this] { pushAuxUndo(true); };

  vxparams::attachTextEntry(table);
  vxparams::attachPercentParams(table);
  vxparams::markRetired(table);

  mMakeGraphicsFunc = [this] {
    return iplug::igraphics::MakeGraphics(*this, kEditorWidth, kEditorHeight, kEditorFPS, 1.0f);
  };
  mLayoutFunc = [this](iplug::igraphics::IGraphics* graphics) { buildLayout(graphics); };
}

Corvalith::~Corvalith() {
  // Loaders notice the flag and finish; members they use must outlive them.
  loaders_.shutdownAndJoin();
  // An instance gone before its first reset leaves no read ahead running
  // while the engine detaches from the library.
  vxnode::WavetableBank::get().settleAhead();
  if (const auto& gone = vxhooks::goneHook()) gone(*this);
  vxcrash::end();
}

void Corvalith::setQwertyOn(bool on) {
  qwertyOn_ = on;
  vxprefs::setQwertyOn(on);
}

void Corvalith::setWheelsInverted(bool on) {
  vxprefs::setInvertWheels(on);
  invertWheels_.store(on ? 1 : 0, std::memory_order_relaxed);
}

void Corvalith::adoptLoaderThread(std::thread&& thread, std::shared_ptr<std::atomic<bool>> done) {
  loaders_.adoptThread(std::move(thread), std::move(done));
}

void Corvalith::OnActivate(bool active) {
  if (!active) return;
  preloadSelectedShapes_();
}

void Corvalith::preloadSelectedShapes_() {
  // The shapes chosen by "Waveform", "OSC2 Wave" and "OSC3 Wave" become
  // resident now, so a note does not start on the fallback table.
  for (int idx : kWaveParams) makeShapeResident_(GetParam(idx)->Value());
}

void Corvalith::makeShapeResident_(double shape) {
  if (!std::isfinite(shape)) return;
  vxnode::WavetableBank& library = vxnode::WavetableBank::get();
  // While the program starts no block plays before the first reset or idle
  // tick: the file is read on a worker while the editor is built, and waited
  // for there (or by a display that draws it first).
  if (shapesAhead_.load(std::memory_order_acquire))
    library.loadAhead(static_cast<int>(shape));
  else
    library.getForDisplay(static_cast<int>(shape));
}

void Corvalith::endShapesAhead_() {
  // Once, whoever comes first (the first reset or idle tick); a second caller
  // waits until the reads are in. Every shape chosen so far was read ahead;
  // the reset makes them resident again after its prepare.
  std::call_once(shapesSettled_, [this] {
    shapesAhead_.store(false, std::memory_order_release);
    vxnode::WavetableBank::get().settleAhead();
  });
}

void Corvalith::touchSelectedShapes_() {
  vxnode::WavetableBank& library = vxnode::WavetableBank::get();
  for (int idx : kWaveParams) {
    const double v = GetParam(idx)->Value();
    if (std::isfinite(v) && v >= 0.0) library.touch(static_cast<int>(v));
  }
}

bool vxapp::installWavetableLibrary() {
  // Once per process, before the first engine builds the library: the
  // factory folder by its search order, the user folder from the preferences.
  static const bool installed = [] {
    vxwt::installLibraryIo([] { return vxprefs::dirGet_("wavetables"); });
    vxdisplay::setWaveLibraryNames({[] { return vxnode::WavetableBank::get().count(); },
                                    [](int i) { return vxnode::WavetableBank::get().shapeName(i); }});
    return true;
  }();
  return installed;
}

// ---------------------------------------------------------------------------
// MIDI learn map text

namespace {

// Reads a leading run of decimal digits; false when there is none. Values
// past any valid target saturate instead of overflowing.
bool readLeadingInt(const std::string& s, std::size_t from, std::size_t to, std::int64_t& out) {
  constexpr std::int64_t kSaturate = 1LL << 40;
  std::size_t i = from;
  std::int64_t v = 0;
  while (i < to && s[i] >= '0' && s[i] <= '9') {
    if (v < kSaturate) v = v * 10 + (s[i] - '0');
    ++i;
  }
  out = v;
  return i > from;
}

} // namespace

void Corvalith::parseLearnMap_(const std::string& text, std::int32_t* targets, std::uint8_t* modes) {
  for (int cc = 0; cc < kNumLearnCCs; ++cc) {
    targets[cc] = -1;
    if (modes) modes[cc] = 0;
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::size_t colon = text.find(':', start);
    if (colon != std::string::npos && colon < end) {
      std::int64_t cc = 0;
      std::int64_t target = 0;
      const bool ok = readLeadingInt(text, start, colon, cc) && readLeadingInt(text, colon + 1, end, target);
      const bool validTarget =
          (target >= 0 && target < kNumParams) || (target >= kArpActionFirst && target <= kArpActionLast);
      if (ok && cc >= 0 && cc < kNumLearnCCs && validTarget) {
        targets[cc] = static_cast<std::int32_t>(target);
        if (modes) {
          const std::size_t second = text.find(':', colon + 1);
          const bool toggle = second != std::string::npos && second < end &&
                              text.compare(second + 1, end - second - 1, "t") == 0;
          modes[cc] = toggle ? 1 : 0;
        }
      }
    }
    start = end + 1;
  }
}

std::string vxapp::writeLearnMap(const std::int32_t* targets, const std::uint8_t* modes) {
  std::string text;
  for (int cc = 0; cc < Corvalith::kNumLearnCCs; ++cc) {
    if (targets[cc] == -1) continue;
    if (!text.empty()) text += ';';
    text += std::to_string(cc) + ':' + std::to_string(targets[cc]);
    if (modes && modes[cc]) text += ":t";
  }
  return text;
}

// ---------------------------------------------------------------------------
// Custom waves

void Corvalith::clearCustomWT(int slot) { customWaves_.clearCustomWT(slot); }

void Corvalith::setStepSeqData(int lfo, const vxnode::StepSeq& seq) {
  dsp_.stepSeqBank().publish(lfo, seq, audioClock_.renderCount.load(std::memory_order_acquire));
  front_.wake();
}

void Corvalith::setStepSeq(int lfo, const vxnode::StepSeq& seq) {
  if (lfo < 0 || lfo >= vxnode::StepSeqBank::kLfos) return;
  setStepSeqData(lfo, seq);
  std::array<float, vxnode::kStepWaveLength> wave{};
  vxnode::bakeStepSeq(seq, wave.data());
  setCustomWave(kFirstLfoWaveSlot + lfo, wave.data(), vxnode::kStepWaveLength);
}

void Corvalith::publishStepWaves() {
  for (int lfo = 0; lfo < vxnode::StepSeqBank::kLfos; ++lfo) {
    if (static_cast<int>(GetParam(kLfoShapeParams[static_cast<std::size_t>(lfo)])->Value()) != kLfoShapeStep) continue;
    std::array<float, vxnode::kStepWaveLength> wave{};
    vxnode::bakeStepSeq(modView().latestStepSeq(lfo), wave.data());
    setCustomWave(kFirstLfoWaveSlot + lfo, wave.data(), vxnode::kStepWaveLength);
  }
}

bool Corvalith::flushPendingPublishes_() {
  // A caller reads the records in force next: a waiting one is put in force
  // once audio is idle or its bank has cooled, waiting as the waves do.
  vxnode::StepSeqBank& steps = dsp_.stepSeqBank();
  bool stepsDone = false;
  for (int round = 0; round < vxapp::CustomWaveStore::kFlushRounds && !stepsDone; ++round) {
    std::uint64_t newest = 0;
    stepsDone = steps.flushPending(audioClock_.renderCount.load(std::memory_order_acquire), audioIdle_(), &newest);
    if (stepsDone) break;
    front_.wake();
    vxapp::waitSlotCool(audioClock_, newest, GetSampleRate(), GetBlockSize());
  }
  const bool wavesDone = customWaves_.flushPending();
  return wavesDone && stepsDone;
}

int Corvalith::displayFrameCount(int slot) const {
  int frames = 0;
  customWaves_.front(slot, frames);
  return frames;
}

float Corvalith::getWTSample(int slot, int frame, int i) const {
  int frames = 0;
  const float* p = customWaves_.front(slot, frames);
  if (!p || frame < 0 || frame >= frames || i < 0 || i >= kCustomWaveFrameLen) return 0.0f;
  return p[static_cast<std::size_t>(frame) * kCustomWaveFrameLen + static_cast<std::size_t>(i)];
}

// ---------------------------------------------------------------------------
// Presets and remap curves

void Corvalith::initPresets() { MakePresetFromNamedParams("Init"); }

void Corvalith::setRemapNodes(int curve, const RemapNode* nodes, int count) {
  if (dsp_.remapCurves().setNodes(curve, nodes, count)) pushAuxUndo(true);
}

void Corvalith::resetMpEnvLoopType_() {
  vxnode::MpEnvStore& store = dsp_.mpEnvStore();
  for (int e = 0; e < vxnode::MpEnvStore::kEnvs; ++e) {
    vxnode::MpEnvStore::Shape s = store.shapes[static_cast<std::size_t>(e)];
    s.loopStart = s.loopEnd = s.loop = 0;
    s.type.fill(0);
    store.write(e, s);
  }
}

// ---------------------------------------------------------------------------
// Editor geometry

bool Corvalith::ConstrainEditorResize(int& width, int& height) const {
  if (width <= 0 || height <= 0) {
    width = kEditorWidth;
    height = geometry_.designHeight();
    return false;
  }
  const float aspect = static_cast<float>(kEditorWidth) / static_cast<float>(geometry_.designHeight());
  float workWidth = static_cast<float>(width);
  if (static_cast<float>(width) / static_cast<float>(height) > aspect)
    workWidth = static_cast<float>(roundPos(aspect * static_cast<float>(height)));
  const float s = clampDrawScale(workWidth / static_cast<float>(kEditorWidth));
  width = roundPos(s * static_cast<float>(kEditorWidth));
  height = roundPos(s * static_cast<float>(geometry_.designHeight()));
  return false;
}

void Corvalith::OnParentWindowResize(int width, int height) {
  iplug::igraphics::IGraphics* g = GetUI();
  if (!g) return;
  const float w = static_cast<float>(width) / g->GetPlatformWindowScale();
  const float h = static_cast<float>(height) / g->GetPlatformWindowScale();
  const float s =
      clampDrawScale(std::min(w / static_cast<float>(kEditorWidth), h / static_cast<float>(geometry_.designHeight())));
  if (std::fabs(s - g->GetDrawScale()) < kScaleTolerance) return;
  g->Resize(kEditorWidth, geometry_.designHeight(), s, true);
}

void Corvalith::OnUIOpen() {
  iplug::IPlugAPP::OnUIOpen();
  // A rebuilt editor opens again; a lock another copy has left since is for
  // that copy's next start, not a question in the middle of this session.
  if (!std::exchange(uncleanExitLooked_, true)) vxapp::askForBugReport(*this);
  geometry_.restore();
  dsp_.setEditorOpen(true);
  requestStepSeqRefresh();
}

void Corvalith::OnUIClose() {
  geometry_.cancelFit();
  stopPresetPreview();
  editorClosing_();
  dsp_.setEditorOpen(false);
  iplug::IPlugAPP::OnUIClose();
}

// ---------------------------------------------------------------------------
// Parameter changes, state, host requests and the idle hub. Their full work
// arrives with the dispatch, state and idle-hub code; until then they keep
// the framework's behaviour.



// The about box is the editor's control with tag 131; without an editor the
// host shows its own message.
bool Corvalith::OnHostRequestingAboutBox() {
  constexpr int kTagAbout = 131, kMsgToggle = 1;
  iplug::igraphics::IGraphics* g = GetUI();
  iplug::igraphics::IControl* about = g ? g->GetControlWithTag(kTagAbout) : nullptr;
  if (!about) return false;
  about->OnMsgFromDelegate(kMsgToggle, 0, nullptr);
  return true;
}

