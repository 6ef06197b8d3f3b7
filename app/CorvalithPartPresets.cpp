// Presets of one part of a sound on the instrument: an envelope, an LFO, and
// the effects rack with both arpeggiators. Every save goes through the one
// save helper; every load checks the whole file before it changes anything.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/arp/ArpTrailer.h"
#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "framework/plugin/SaveFile.h"
#include "presets/PartPresets.h"
#include "presets/ProgramPreset.h"
#include "presets/VXCrypt.h"

namespace {

constexpr std::uint64_t kMaxPartFile = 16u * 1024u * 1024u;
constexpr int kValueDigits = 10;
constexpr const char* kFxUndoLabel = "FX Preset";

bool failWith(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

bool saveBytes(const char* path, const std::vector<std::uint8_t>& bytes, std::string* why) {
  std::string error;
  if (iplug::SaveFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error))
    return true;
  return failWith(why, error.c_str());
}

bool readBytes(const char* path, std::uint64_t cap, std::vector<std::uint8_t>& out, std::string* why) {
  std::string error = vxpreset::kMsgOpen;
  if (path && *path && vxpreset::readFileBytes(path, cap, out, error)) return true;
  return failWith(why, error.c_str());
}

} // namespace

// ---------------------------------------------------------------------------
// Envelopes

bool Corvalith::saveEnvPreset(int row, const char* path, std::string* why) {
  if (!path || !*path || row < 0 || row >= vxparts::kEnvRows) return false;
  vxparts::EnvPreset p;
  p.row = static_cast<std::uint32_t>(row);
  for (int c = 0; c < vxparts::kEnvCols; ++c) {
    const int idx = vxparts::kEnvPrms[row][c];
    p.cols[static_cast<std::size_t>(c)] = idx >= 0 ? GetParam(idx)->Value() : 0.0;
  }
  p.shape = modView().mpEnvShape(row);
  return saveBytes(path, vxparts::encodeEnv(p), why);
}

bool Corvalith::loadEnvPreset(int row, const char* path, std::string* why) {
  if (!path || row < 0 || row >= vxparts::kEnvRows) return false;
  std::vector<std::uint8_t> bytes;
  vxparts::EnvPreset p;
  if (!readBytes(path, kMaxPartFile, bytes, why)) return false;
  if (!vxparts::decodeEnv(bytes.data(), bytes.size(), p)) return failWith(why, vxpreset::kMsgCorrupted);
  vxparts::convertEnvRange(p, row);
  const auto apply = [&](int col) {
    const int idx = vxparts::kEnvPrms[row][col];
    if (idx >= 0) setDerivedParam_(idx, p.cols[static_cast<std::size_t>(col)]);
  };
  for (int col : {vxparts::kEnvPolarityCol, vxparts::kEnvVoicingCol}) {
    const int idx = vxparts::kEnvPrms[row][col];
    if (idx < 0) continue;
    if (p.hasPolarityAndVoicing)
      apply(col);
    else
      setDerivedParam_(idx, GetParam(idx)->GetDefault());
  }
  for (int col = 0; col < vxparts::kEnvPolarityCol; ++col) apply(col);
  setMpEnvShape(row, p.shape);
  return true;
}

// ---------------------------------------------------------------------------
// The modulation matrix

bool Corvalith::saveMatrixFile(const char* path, std::string* why) const {
  if (!path || !*path) return false;
  std::vector<std::uint8_t> blob;
  serializeUndoAux(blob);
  return saveBytes(path, vxparts::encodeMatrix(blob), why);
}

bool Corvalith::loadMatrixFile(const char* path, std::string* why) {
  std::vector<std::uint8_t> bytes, blob;
  // The whole body is read and checked before anything changes.
  if (!readBytes(path, vxparts::kMaxMatrixBody + 12, bytes, why)) return false;
  if (!vxparts::decodeMatrix(bytes.data(), bytes.size(), blob)) return failWith(why, vxpreset::kMsgCorrupted);
  const bool wasHeld = undo_.held();
  undo_.setHeld(true);
  unserializeUndoAux(blob, true);
  eqAb_.clear();
  undo_.setHeld(wasHeld);
  pushAuxUndo(true);
  if (iplug::igraphics::IGraphics* g = GetUI()) g->SetAllControlsDirty();
  return true;
}

// ---------------------------------------------------------------------------
// LFOs

bool Corvalith::saveLfoPreset(int lfo, const char* path, std::string* why) {
  if (!path || !*path || lfo < 0 || lfo >= vxparts::kLfos) return false;
  flushPendingPublishes_();
  vxparts::LfoPreset p;
  p.index = static_cast<std::uint32_t>(lfo);
  for (int c = 0; c < vxparts::kLfoCols; ++c) p.values.push_back(GetParam(vxparts::kLfoPrms[lfo][c])->Value());
  const int slot = kFirstLfoWaveSlot + lfo;
  p.hasWave = displayFrameCount(slot) > 0;
  if (p.hasWave)
    for (int i = 0; i < vxparts::kLfoWaveLength; ++i) p.wave[static_cast<std::size_t>(i)] = getWTSample(slot, 0, i);
  if (const vxnode::StepSeq* steps = modView().stepSeqs().current(lfo)) p.steps = *steps;
  return saveBytes(path, vxparts::encodeLfo(p), why);
}

bool Corvalith::loadLfoPreset(int lfo, const char* path, std::string* why) {
  if (!path || lfo < 0 || lfo >= vxparts::kLfos) return false;
  std::vector<std::uint8_t> bytes;
  vxparts::LfoPreset p;
  if (!readBytes(path, kMaxPartFile, bytes, why)) return false;
  if (!vxparts::decodeLfo(bytes.data(), bytes.size(), p)) return failWith(why, vxpreset::kMsgCorrupted);
  const int given = static_cast<int>(p.values.size());
  for (int c = given; c < vxparts::kLfoCols; ++c) {
    const int idx = vxparts::kLfoPrms[lfo][c];
    setDerivedParam_(idx, GetParam(idx)->GetDefault());
  }
  for (int c = 0; c < given; ++c) setDerivedParam_(vxparts::kLfoPrms[lfo][c], p.values[static_cast<std::size_t>(c)]);
  if (p.hasWave) setCustomWave(kFirstLfoWaveSlot + lfo, p.wave.data(), vxparts::kLfoWaveLength);
  setStepSeqData(lfo, p.steps);
  requestStepSeqRefresh();
  return true;
}

// ---------------------------------------------------------------------------
// The effects rack and the arpeggiators

bool Corvalith::saveFxPresetFile(const char* path, const std::vector<int>& scope, std::string* why) {
  if (!path || !*path) return false;
  std::string text = "VXFXP1\norder=";
  const vxnode::FxChain::Order order = dsp_.fxChain(0).publishedOrder();
  for (int i = 0; i < vxnode::FxChain::kNumSlots; ++i) {
    if (i) text += ',';
    text += std::to_string(order[static_cast<std::size_t>(i)]);
  }
  text += "\nscope=";
  std::vector<int> valid;
  for (int idx : scope)
    if (idx >= 0 && idx < NParams()) valid.push_back(idx);
  for (std::size_t i = 0; i < valid.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(valid[i]);
  }
  text += '\n';
  for (int idx : valid) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", kValueDigits, GetParam(idx)->Value());
    for (char* c = buf; *c; ++c)
      if (*c == ',') *c = '.';
    text += std::string("P\t") + GetParam(idx)->GetName() + "\t" + buf + "\n";
  }
  {
    const vxnode::ArpGateLock arps(dsp_.params().arpGate);
    for (int a = 0; a < 2; ++a) {
      // Appended piece by piece: GCC 12's release build sees a false overlap in literal + string.
      text += 'A';
      text += std::to_string(a);
      text += '\t';
      text += vxparts::arpLine(dsp_.params().arpLive[a]);
      text += '\n';
    }
    text += vxarpext::presetLines(dsp_.params());
  }
  std::vector<std::uint8_t> sealed;
  if (!vxcrypt::seal(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), vxcrypt::kWriteKind, sealed))
    return failWith(why, "the preset could not be sealed");
  return saveBytes(path, sealed, why);
}

bool Corvalith::loadFxPresetFile(const char* path, std::string* why) {
  std::vector<std::uint8_t> bytes;
  if (!readBytes(path, vxparts::kMaxFxFile, bytes, why)) return false;
  std::string text;
  if (vxcrypt::isSealed(bytes.data(), bytes.size())) {
    std::vector<std::uint8_t> plain;
    if (!vxcrypt::open(bytes.data(), bytes.size(), plain)) return failWith(why, vxpreset::kMsgCorrupted);
    text.assign(plain.begin(), plain.end());
  } else {
    text.assign(bytes.begin(), bytes.end());
  }
  vxparts::FxPresetText fx;
  if (!vxparts::parseFxText(text, fx)) return failWith(why, vxpreset::kMsgCorrupted);

  // Where names repeat, the highest index holds the name.
  std::map<std::string, int> byName;
  for (int i = 0; i < NParams(); ++i) byName[GetParam(i)->GetName()] = i;
  {
    const vxnode::ArpGateLock arps(dsp_.params().arpGate);
    for (int a = 0; a < 2; ++a) {
      vxparts::resetArpLive(dsp_.params().arpLive[a]);
      dsp_.params().arpBankReset(a);
    }
  }
  const bool wasHeld = undo_.held();
  undo_.setHeld(true);
  const auto sendValue = [this](int idx, double plain) {
    const double normalized = GetParam(idx)->ToNormalized(plain);
    SendParamFromUIGestured(idx, normalized);
    SendParameterValueFromDelegate(idx, normalized, true);
    OnParamChange(idx);
  };
  for (int idx : fx.scope) {
    if (idx < 0 || idx >= NParams() || fx.present.count(GetParam(idx)->GetName())) continue;
    iplug::IParam* p = GetParam(idx);
    p->Set(vxapp::snapAndClamp(p, p->GetDefault()));
    sendValue(idx, p->Value());
  }
  if (fx.order) {
    const auto& o = *fx.order;
    std::array<bool, vxnode::FxChain::kNumSlots> seen{};
    bool permutation = true;
    for (int id : o) {
      if (id < 0 || id >= vxnode::FxChain::kNumSlots || seen[static_cast<std::size_t>(id)]) permutation = false;
      else seen[static_cast<std::size_t>(id)] = true;
    }
    dsp_.setFxOrderAll(permutation ? o.data() : vxnode::FxChain::kCanonicalOrder.data(), vxnode::FxChain::kNumSlots);
  }
  // The bank, MOD, octave, delay and extras blobs of the arpeggiators.
  {
    const vxnode::ArpGateLock arps(dsp_.params().arpGate);
    for (const auto& [tag, blob] : fx.blobs)
      if (!blob.empty()) vxarpext::applyPresetBlob(dsp_.params(), tag, blob.data(), static_cast<unsigned>(blob.size()));
    for (const auto& [arp, rest] : fx.arpLines) vxparts::applyArpLine(rest, dsp_.params().arpLive[arp & 1]);
  }
  for (const auto& [name, value] : fx.params)
    if (const auto it = byName.find(name); it != byName.end()) sendValue(it->second, value);
  if (iplug::igraphics::IGraphics* g = GetUI()) g->SetAllControlsDirty();
  undo_.setHeld(wasHeld);
  captureUndoState(kFxUndoLabel);
  return true;
}
