// The instrument's state chunk: gathering every store into a record to save,
// and applying a record read from a chunk. A chunk is read whole before
// anything changes, so a refused chunk leaves the instrument as it was.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/Corvalith.h"
#include "engine/sampler/PadSound.h"
#include "tuning/TuningFiles.h"
#include "engine/arp/ArpTrailer.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "framework/plugin/ScopedFlushToZero.h"
#include "presets/VXMeta.h"
#include "state/StateChunk.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/FpuMode.h"
#include "engine/library/WavetableBank.h"

namespace {

constexpr int kArpPlay = 1507, kArp2Play = 1508;
constexpr int kSpecMorph[3] = {214, 20, 21};
constexpr int kSpecMorphAmt[3] = {760, 761, 762};
constexpr int kGranularMix[3] = {27, 18, 19};
constexpr int kOscSource[3] = {1015, 1016, 1017};
constexpr const auto& kWaveParam = vxnode::pid::kOscWave;
constexpr int kTeslaDist = 15, kDistMix = 245, kDistMbMode = 670, kDistLo = 673, kDistMid = 674, kDistHi = 675;
// An old "Max Voices" choice index to a voice count.
constexpr int kOldPoly[7] = {4, 8, 16, 32, 32, 32, 32};
// Spectral modes that gained an amount: HarmStretch, Inharmonic, FibShift,
// PhiScale, Phase Disperse, Formant Scale.
constexpr unsigned kAmountModes = 0x0A66;
constexpr int kVersionSpecMorph23 = vxstate::versionOf('X', 'E');
constexpr int kVersionDistMix = vxstate::versionOf('X', 'L');
constexpr int kVersionSpecAmount = vxstate::versionOf('X', 'O');

// Every parameter's range, for reading stored values.
std::vector<vxstate::ParamLimits> paramLimits(const Corvalith& plug) {
  std::vector<vxstate::ParamLimits> limits(static_cast<std::size_t>(plug.NParams()));
  for (int i = 0; i < plug.NParams(); ++i)
    limits[static_cast<std::size_t>(i)] = {plug.GetParam(i)->GetMin(), plug.GetParam(i)->GetMax()};
  return limits;
}

} // namespace


void Corvalith::gatherState_(vxstate::StateRecord& rec) const {
  // Pending tables are published first, so the stores hold the latest edits.
  const_cast<Corvalith*>(this)->flushPendingPublishes_();
  rec = kept_.get();
  const_cast<Corvalith*>(this)->desk_.gatherSamplerState_(rec);
  // The reverbs' own response, which a restore installs again.
  rec.reverbIr.reset();
  vxstate::Audio ir;
  if (dsp_.reverbIrCopy(ir.left, ir.right, ir.rate)) rec.reverbIr = std::move(ir);
  rec.samplerIr.reset();
  vxstate::Audio own;
  if (dsp_.samplerLayer().irCopy(own.left, own.right, own.rate)) rec.samplerIr = std::move(own);
  rec.version = vxstate::kCurrentVersion;
  // The preset's author, tags and description travel with the sound.
  rec.metadata = vxmeta::encode(presetMeta());
  for (int s = 0; s < vxstate::kCustomWaveSlots; ++s) {
    auto& wave = rec.customWaves[static_cast<std::size_t>(s)];
    wave = customWaves_.latest(s);
    if (wave.empty()) wave.assign(vxstate::kCustomWaveFrameLen, 0.0f);
  }
  rec.editorTables = wtEdit_->stateTables();
  gatherOscSamples_(rec);
  rec.routes = records_.routes();
  rec.fxOrder = records_.fxOrder();
  rec.oscUnison = records_.unisonTables();
  const vxnode::TestParams& tp = dsp_.params();

  const vxnode::MpEnvStore& mp = dsp_.mpEnvStore();
  rec.mpPoints.emplace();
  rec.mpLoops.emplace();
  rec.segmentShapes.emplace();
  for (int e = 0; e < vxstate::kMpEnvs; ++e) {
    const auto i = static_cast<std::size_t>(e);
    const vxnode::MpEnvStore::Shape& s = mp.shapes[i];
    vxstate::MpEnvPoints& p = (*rec.mpPoints)[i];
    p.enabled = mpEnabled_[i];
    p.count = s.count;
    p.sustain = s.sustain;
    p.time = s.time;
    p.level = s.level;
    p.curve = s.curve;
    (*rec.mpLoops)[i] = {s.loopStart, s.loopEnd, s.loop};
    (*rec.segmentShapes)[i] = s.type;
  }
  for (int c = 0; c < vxstate::kRemapCurves; ++c) rec.remap[static_cast<std::size_t>(c)] = records_.remapCurve(c);
  rec.stepSeqs.emplace();
  for (int l = 0; l < vxstate::kStepSeqs; ++l) (*rec.stepSeqs)[static_cast<std::size_t>(l)] = records_.stepRecord(l);
  {
    // The trailer: the pattern data beyond the live steps, then the pad
    // sounds of the zones. Zones with none (the sampler not rebuilt since
    // the restore) keep the block that restore brought.
    std::vector<vxarpext::SubBlock> extras;
    const std::vector<std::uint8_t> pads = const_cast<Corvalith*>(this)->desk_.padSoundBlock_();
    if (!pads.empty())
      extras.push_back({vxarpext::tagOf("VXPZ"), pads});
    else
      for (const auto block : vxstate::trailerBlocks(rec.trailer, "VXPZ"))
        extras.push_back({vxarpext::tagOf("VXPZ"), {block.begin(), block.end()}});
    auto& params = const_cast<vxnode::TestParams&>(tp);
    const vxnode::ArpGateLock arps(params.arpGate);
    for (int a = 0; a < vxstate::kArps; ++a) rec.arpLive[static_cast<std::size_t>(a)] = records_.arpLive(a);
    const vxarpext::Bytes t = vxarpext::encodeTrailer(params, extras, true);
    rec.trailer.assign(t.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(t.size(), 8)), t.end());
  }
  {
    const std::shared_ptr<const vxnode::TestParams::NoiseSampleBuf> buf = tp.noiseSample.shared();
    rec.noise = vxstate::NoiseSample{};
    if (buf) {
      rec.noise.path = buf->path;
      rec.noise.action = vxstate::NoiseSample::Action::Install;
      rec.noise.audio.left = buf->left;
      rec.noise.audio.right = buf->right;
      rec.noise.audio.rate = buf->fileRate;
    }
  }
  for (int m = 0; m < vxstate::kMacros; ++m) rec.macroNames[static_cast<std::size_t>(m)] = modView().macroName(m);
  rec.presetName = presetName();
  for (int l = 0; l < vxstate::kLfos; ++l) rec.lfoShapes[static_cast<std::size_t>(l)] = records_.lfoNodes(l);
  // Library numbers of unprefixed files follow the folders' sorted order, so
  // a file added later can take another's number at the next start; the key
  // names the table itself. A choice unchanged since the restore keeps the
  // key it was read with, also when this library does not hold that table.
  const vxnode::WavetableBank& library = vxnode::WavetableBank::get();
  for (int o = 0; o < vxstate::kOscs; ++o) {
    const int wave = static_cast<int>(GetParam(kWaveParam[o])->Value());
    std::string& key = rec.shapeKeys[static_cast<std::size_t>(o)];
    if (wave != keyWave_[static_cast<std::size_t>(o)] || key.empty()) key = library.shapeKey(wave);
  }
  rec.params.resize(static_cast<std::size_t>(NParams()));
  for (int i = 0; i < NParams(); ++i) rec.params[static_cast<std::size_t>(i)] = GetParam(i)->Value();
  rec.paramBlock = true;
  rec.paramPrt3 = true;
  rec.paramCount = NParams();
}

bool Corvalith::SerializeState(iplug::IByteChunk& chunk) const { return serializeState_(chunk, true); }

bool Corvalith::serializeState_(iplug::IByteChunk& chunk, bool withMeta) const {
  vxstate::StateRecord rec;
  gatherState_(rec);
  if (!withMeta) rec.metadata.clear();
  std::vector<std::uint8_t> bytes;
  const bool ok = vxstate::writeState(rec, bytes);
  chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  return ok;
}

int Corvalith::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
  iplug::ScopedFlushToZero ftz;
  const bool builtin = builtinPresetRestore_;
  builtinPresetRestore_ = false;
  const std::vector<vxstate::ParamLimits> limits = paramLimits(*this);
  auto rec = std::make_unique<vxstate::StateRecord>();
  const vxstate::ReadResult res =
      vxstate::readState({chunk.GetData(), static_cast<std::size_t>(chunk.Size())}, startPos, limits, builtin, *rec);
  // Nothing changes for a chunk that is not a state or that is refused: the
  // whole record is read before any of it is applied, so a chunk cut short
  // or with refused values leaves the instrument exactly as it was.
  if (res.paramsOutOfRange >= 0) paramOutOfRange = res.paramsOutOfRange;
  if (res.paramsRejected >= 0) paramRejectCount = res.paramsRejected;
  if (res.position < 0) {
    stateRefusal_.set(res.paramsRejected > 0
                          ? "The saved state was not restored: " + std::to_string(res.paramsRejected) +
                                " parameter values are out of range."
                          : std::string("The saved state was not restored: its data is damaged or cut short."));
    stateRefused_.store(true, std::memory_order_release);
  }
  if (res.outcome == vxstate::ReadOutcome::NotState || res.position < 0) return res.position;
  eqAb_.clear();

  const FadeHold fade(*this);
  const bool wasHeld = undo_.held();
  undo_.setHeld(true);
  restores_.begin();
  if (res.outcome == vxstate::ReadOutcome::Plain) {
    for (int i = 0; i < NParams(); ++i) GetParam(i)->Set(rec->params[static_cast<std::size_t>(i)]);
  } else {
    applyState_(*rec);
  }
  restores_.end();
  undo_.setHeld(wasHeld);
  // The host learns the new latency before the chains have followed it.
  reportPdcAtLoad_();
  return res.position;
}

void Corvalith::applyState_(vxstate::StateRecord& rec) {
  // Running sample edits and an open live-chop take cut the sampler this
  // restore replaces: both generations move so they drop their results.
  const std::uint32_t generation = desk_.bumpSamplerGeneration();
  desk_.forgetEditHistory();

  // Custom waves and imported tables.
  for (int s = 0; s < vxstate::kCustomWaveSlots; ++s) {
    const auto& wave = rec.customWaves[static_cast<std::size_t>(s)];
    setCustomWT(s, wave.data(), static_cast<int>(wave.size() / vxstate::kCustomWaveFrameLen));
  }
  vxnode::OscTableBank& bank = dsp_.oscTableBank();
  for (int o = 0; o < vxstate::kOscs; ++o) {
    bank.forgetContent(o);
    const auto& table = rec.importedTables[static_cast<std::size_t>(o)];
    const std::size_t frames = table.size() / vxstate::kTableFrameLen;
    if (frames == 0) continue;
    bank.updateTableForOsc(o, {reinterpret_cast<const vxnode::Wavetable::Frame*>(table.data()), frames}, -1, true,
                           true);
  }
  // Committed editor tables come back flat, without layers or editor history.
  wtEdit_->restoreTables(rec.editorTables);

  // Tuning: a section cut short keeps the tuning in force.
  if (rec.tuning) tuning_.apply(*rec.tuning);

  // Routes are rebuilt from the chunk.
  records_.setRoutes(rec.routes);
  if (rec.fxOrder) dsp_.setFxOrderAll(rec.fxOrder->data(), vxstate::kFxSlots);

  vxnode::TestParams& tp = dsp_.params();
  records_.setUnisonTables(rec.oscUnison);

  // Multi-point envelopes: points, loops and segment shapes.
  vxnode::MpEnvStore& mp = dsp_.mpEnvStore();
  mpEnvLoaded_ = rec.mpPoints.has_value();
  for (int e = 0; e < vxstate::kMpEnvs; ++e) {
    const auto i = static_cast<std::size_t>(e);
    vxnode::MpEnvStore::Shape s = mp.shapes[i];
    if (rec.mpPoints) {
      const vxstate::MpEnvPoints& p = (*rec.mpPoints)[i];
      mpEnabled_[i] = p.enabled;
      s.count = p.count;
      s.sustain = p.sustain;
      s.time = p.time;
      s.level = p.level;
      s.curve = p.curve;
    }
    if (rec.mpLoops) {
      const vxstate::MpEnvLoop& l = (*rec.mpLoops)[i];
      s.loopStart = l.start;
      s.loopEnd = l.end;
      s.loop = l.on;
    } else if (rec.mpLoopsReset) {
      s.loopStart = s.loopEnd = s.loop = 0;
    }
    if (rec.segmentShapes) s.type = (*rec.segmentShapes)[i];
    vxapp::StoreRecords::clampEnvelopeLoop(s);
    mp.write(e, s);
  }
  if (!rec.mpPoints) publishMpEnvFactoryDefaults_();

  records_.setRemapCurves(rec.remapIdentityMask, rec.remap);
  if (rec.stepSeqs)
    for (int l = 0; l < vxstate::kStepSeqs; ++l) records_.setStepRecord(l, (*rec.stepSeqs)[static_cast<std::size_t>(l)]);

  // Arpeggiators: banks reset, the live steps the chunk carries, the rest
  // default, then the trailer's pattern data; the running arpeggiators see
  // the old patterns or the new ones, never a mix.
  {
    vxarpext::Bytes whole;
    if (!rec.trailer.empty()) {
      whole.resize(8);
      const std::uint32_t tag = vxarpext::kTrailerTag, size = static_cast<std::uint32_t>(rec.trailer.size());
      std::memcpy(whole.data(), &tag, 4);
      std::memcpy(whole.data() + 4, &size, 4);
      whole.insert(whole.end(), rec.trailer.begin(), rec.trailer.end());
    }
    const vxnode::ArpGateLock arps(tp.arpGate);
    for (int a = 0; a < vxstate::kArps; ++a) {
      tp.arpBankReset(a);
      records_.setArpLive(a, &rec.arpLive[static_cast<std::size_t>(a)], true);
    }
    if (!whole.empty()) vxarpext::readTrailer(tp, whole.data(), static_cast<int>(whole.size()), true);
  }

  // Noise sample: the audio the chunk carries, or its file, or none.
  switch (rec.noise.action) {
  case vxstate::NoiseSample::Action::Install: {
    auto buf = std::make_shared<vxnode::TestParams::NoiseSampleBuf>();
    std::vector<float> left = std::move(rec.noise.audio.left), right = std::move(rec.noise.audio.right);
    buf->setChannels(left, right);
    buf->fileRate = rec.noise.audio.rate;
    buf->path = rec.noise.path;
    buf->buildMips();
    noiseLoader_->nextRequest();
    tp.noiseSample.publish(std::move(buf));
    break;
  }
  case vxstate::NoiseSample::Action::LoadFile: {
    clearNoiseSample();
    const std::string path = rec.noise.path;
    startLoader([this, path, generation] { loadNoiseSampleFile(path, generation); });
    break;
  }
  case vxstate::NoiseSample::Action::Clear:
    clearNoiseSample();
    break;
  }

  // The responses of the sampler and of the reverbs: the ones the chunk carries, else none.
  auto usable = [](const std::optional<vxstate::Audio>& ir) {
    return ir && !ir->left.empty() && std::isfinite(ir->rate) && ir->rate >= 1000.0 && ir->rate <= 768000.0;
  };
  if (usable(rec.samplerIr)) {
    const vxstate::Audio& ir = *rec.samplerIr;
    dsp_.samplerLayer().loadIr(ir.left.data(), ir.right.size() == ir.left.size() ? ir.right.data() : nullptr,
                               static_cast<int>(ir.left.size()), ir.rate);
  } else {
    dsp_.samplerLayer().clearIr();
  }
  if (usable(rec.reverbIr)) {
    const vxstate::Audio& ir = *rec.reverbIr;
    const bool installed =
        dsp_.installReverbIR(dsp_.newReverbIrRequest(), ir.left.data(), ir.right.size() == ir.left.size() ? ir.right.data() : nullptr,
                             static_cast<std::int64_t>(ir.left.size()), ir.rate);
    irInstalled.store(installed, std::memory_order_release);
  } else {
    clearReverbIr();
  }

  for (int m = 0; m < vxstate::kMacros; ++m) setMacroName(m, rec.macroNames[static_cast<std::size_t>(m)]);
  setPresetName(rec.presetName);
  for (int l = 0; l < vxstate::kLfos; ++l) records_.setLfoNodes(l, rec.lfoShapes[static_cast<std::size_t>(l)]);

  // Parameters: those the block lacks take their defaults.
  const int P = NParams();
  if (rec.paramBlock && rec.paramCount != P)
    for (int i = std::max(rec.paramCount, 0); i < P; ++i) GetParam(i)->Set(GetParam(i)->GetDefault());
  for (std::size_t i = 0; i < rec.params.size() && static_cast<int>(i) < P; ++i)
    GetParam(static_cast<int>(i))->Set(rec.params[i]);
  finishRestore_(rec);
  // A chunk without a metadata block, or with a broken one, leaves none.
  vxmeta::PresetMeta meta;
  if (rec.metadata.empty() || !vxmeta::decode(rec.metadata.data(), rec.metadata.size(), meta)) meta = vxmeta::PresetMeta{};
  setPresetMeta(meta);

  // The sampler: its sample and slices at once, its files on loader threads.
  desk_.applySamplerState_(rec, generation);
  applyOscSamples_(rec, generation);

  // What no owner keeps yet is held whole for the next save.
  for (int o = 0; o < vxstate::kOscs; ++o) keyWave_[static_cast<std::size_t>(o)] = static_cast<int>(GetParam(kWaveParam[o])->Value());
  kept_.with([&](vxstate::StateRecord& kept) {
    const vxstate::StateRecord old = std::move(kept);
    kept = std::move(rec);
    if (!kept.tuning) kept.tuning = old.tuning;
    if (!kept.retainedPath) kept.retainedPath = old.retainedPath;
    if (!kept.retainedAudio) kept.retainedAudio = old.retainedAudio;
    if (!kept.mpPoints)
      for (std::int32_t& e : mpEnabled_) e = 0;
    // The live stores answer for these.
    kept.params.clear();
    kept.routes.clear();
    kept.noise = vxstate::NoiseSample{};
    kept.reverbIr.reset();
    kept.samplerIr.reset();
    kept.samplerSourcePath.reset();
    kept.samplerSource.reset();
    kept.instrument.reset();
    kept.kitZones.clear();
    kept.slices.clear();
    kept.edits.clear();
    kept.editFlag = 0;
    kept.chopMarkers.clear();
    kept.articulationMasks.reset();
    kept.oscSamples = {};
    kept.oscSamplePaths = {};
    kept.oscStacks = {};
  });
}

void Corvalith::finishRestore_(const vxstate::StateRecord& rec) {
  auto set = [this](int idx, double v) {
    GetParam(idx)->Set(v);
    OnParamChange(idx);
  };
  auto value = [this](int idx) { return GetParam(idx)->Value(); };
  GetParam(kArpPlay)->Set(0.0);
  GetParam(kArp2Play)->Set(0.0);
  // A pause left from before would keep the restored arpeggiators silent
  // when they are switched on again.
  for (vxnode::TestParams::ArpBankState& bank : dsp_.params().arpBank)
    std::atomic_ref<std::int32_t>(bank.xport[vxnode::TestParams::kXportPaused]).store(0, std::memory_order_release);
  const int v = rec.version;
  if (v < kVersionSpecMorph23) {
    set(kSpecMorph[1], 0.0);
    set(kSpecMorph[2], 0.0);
  }
  if (v < kVersionSpecAmount) {
    for (int o = 0; o < 3; ++o) {
      const int mode = static_cast<int>(value(kSpecMorph[o]));
      if (mode >= 0 && mode < 16 && ((kAmountModes >> mode) & 1u) && value(kSpecMorphAmt[o]) < 1e-6)
        set(kSpecMorphAmt[o], 0.5);
    }
  }
  if (rec.paramBlock && !rec.paramPrt3)
    for (int o = 0; o < 3; ++o)
      if (!(value(kGranularMix[o]) == 1.0)) set(kGranularMix[o], 1.0);
  resolveShapeKeys_(rec.shapeKeys);
  if (v < kVersionDistMix) {
    double drive = 0.0;
    bool skip = false;
    if (static_cast<int>(value(kDistMbMode)) == 0)
      drive = value(kTeslaDist);
    else if (std::fabs(value(kDistLo)) >= 0.01 || std::fabs(value(kDistMid)) >= 0.01)
      skip = true;
    else
      drive = value(kDistHi);
    if (!skip && std::fabs(drive) < 0.01 && value(kDistMix) > 0.0) set(kDistMix, 0.0);
  }
  if (v == vxstate::kCurrentVersion) return;
  for (int o = 0; o < 3; ++o)
    if (static_cast<int>(value(kOscSource[o])) < 2 && value(kGranularMix[o]) != 0.0) set(kGranularMix[o], 0.0);
  int index = 3;
  const double stored = rec.storedMaxVoices;
  if (std::isfinite(stored) && !std::signbit(stored)) index = std::clamp(static_cast<int>(std::round(stored)), 0, 6);
  set(vxnode::pid::kMaxVoices, kOldPoly[index]);
}

void Corvalith::resolveShapeKeys_(const std::array<std::string, vxstate::kOscs>& keys) {
  vxnode::WavetableBank& library = vxnode::WavetableBank::get();
  bool anyKey = false, allKnown = true;
  for (const std::string& key : keys) {
    if (key.empty()) continue;
    anyKey = true;
    allKnown = library.hasExactKey(key) && allKnown;
  }
  if (!anyKey) return;
  if (!allKnown) library.rescan();
  for (int o = 0; o < vxstate::kOscs; ++o) {
    const std::string& key = keys[static_cast<std::size_t>(o)];
    if (key.empty()) continue;
    const int wave = static_cast<int>(GetParam(kWaveParam[o])->Value());
    // Two folders may hold tables of one key; the one chosen stays.
    if (library.shapeKey(wave) == key && !library.missing(wave)) continue;
    const int found = library.indexOfKey(key);
    if (found < 0 || found == wave) continue;
    GetParam(kWaveParam[o])->Set(found);
    OnParamChange(kWaveParam[o]);
    if (iplug::igraphics::IGraphics* g = GetUI()) g->SetAllControlsDirty();
  }
}

void Corvalith::OnRestoreState() {
  resetUndoHistory("Restore");
  // The restored sound has played no note yet: the header stops naming the
  // last one. Keys held through the restore sound on.
  dsp_.forgetLastNote();
  // The wavetable editor drops its layers and cached views of all three
  // oscillators, also after a chunk of plain values that carries no tables.
  notifyWtEditorReload(-1, true);
  applyRestoredState_();
  edits_.stateRestored();
}

void Corvalith::applyRestoredState_() {
  // Every restored value reaches the engine, then the editor follows.
  restores_.begin();
  for (int i = 0; i < NParams(); ++i) OnParamChange(i);
  restores_.end();
  iplug::IPlugAPP::OnRestoreState();
  // The selected wavetables are loaded at once, and the memories of the
  // effects it switches on are made resident without waiting for the idle tick.
  preloadSelectedShapes_();
  if (!vxnode::onAudioThread()) hub_.effectMemory(true);
}

