#include "ui/editor/StatusReadouts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "app/Corvalith.h"
#include "app/StatusLine.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/editor/EditorState.h"
#include "ui/mod/LiveValues.h"
#include "ui/mod/ModParamMap.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "ui/voice/VoiceRules.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXFound.h"
#include "ui/widgets/VXKeys.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXSwitches.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace vxreadout {

namespace {

// Parameters the read-outs look at.
enum : int {
  kBinaural = 9, kFibReverb = 13, kPiDelay = 14, kTeslaDist = 15, kSacredComp = 17, kFilterCutoff = 22,
  kLfoDepth = 29, kGlide = 32, kMasterTune = 34, kVelSens = 35, kUnison = 37, kArpMode = 43,
  kArp2Mode = 1183, kArpOn = 1417, kArp2On = 1418,
  kSampRoot = 294, kLoopStart = 298, kLoopEnd = 299, kSampLoopXfade = 515, kSampFilt = 794, kSampCutoff = 795,
  kSampRes = 796, kSampVelF = 797, kSampFltEnv = 805, kLegatoMode = 951, kSampNotePriority = 964,
  kAtFilter = 963, kMwCut = 977, kPressCut = 989, kPressVib = 990, kMpeMode = 994, kLegIvSc = 995, kLegDip = 996,
  kSampDiskStream = 1118, kSampPlayMode = 1121, kO1VelSens = 859,
};
constexpr int kTagPitchWheel = 18, kTagModWheel = 19;
// Smaller moves are not worth a redraw.
constexpr float kWheelStep = 0.003f;
// Header controls that stay disabled.
constexpr int kTagHeaderOff[] = {3, 4};

double value(Corvalith& plug, int idx) { return plug.GetParam(idx) ? plug.GetParam(idx)->Value() : 0.0; }

// "Vel Sens" as the voices play it: the knob's value with the live
// modulation of its destination, so the oscillators' velocity knobs stay
// usable while a route makes velocity count with the knob itself at 0.
double velSensPlayed(Corvalith& plug) {
  const iplug::IParam* p = plug.GetParam(kVelSens);
  if (!p) return 0.0;
  const float m = vxlive::destOffset(&plug, vxmoddrag::paramToModDest(kVelSens));
  return m != 0.0f && std::isfinite(m) ? vxlive::withModulation(*p, kVelSens, m) : p->Value();
}

enum class Form { Knob, Full };

// Sets a parameter's controls of the accepted kinds to dimmed or usable,
// touching only those whose state differs.
void dim(IGraphics& g, int param, bool dimmed, Form form) {
  g.ForControlWithParam(param, [&](IControl& control) {
    IControl* c = &control;
    bool current = false;
    if (auto* k = dynamic_cast<VXGLKnob3DShader*>(c))
      current = k->dimmed;
    else if (form == Form::Knob)
      return;
    else if (auto* d = dynamic_cast<VXDropdownPilot*>(c))
      current = d->dimmed;
    else if (auto* p = dynamic_cast<VXPowerPill*>(c))
      current = p->dimmed;
    else
      return;
    if (current != dimmed) vxSetDisabledX(c, dimmed);
  });
}

} // namespace

void attachStatusLine(IGraphics& g) {
  auto* line = new ITextControl(IRECT(681, 49, 1020, 62), "",
                                IText(9.0f, vxskin::litText(VXD::textLow), "Roboto-Regular", EAlign::Near),
                                IColor(0, 0, 0, 0));
  line->SetIgnoreMouse(true);
  g.AttachControl(line, kTagStatusLine);
}

void followWheels(Corvalith& plug, IGraphics& g) {
  const vxapp::PlayView play = plug.playView();
  const float bend = play.pitchBend(), modWheel = play.modWheel();
  const bool inverted = plug.wheelsInverted();
  struct Wheels {
    VXWheel* wheel[2] = {};
    // What the wheels were last set from. The mouse moves a wheel only with
    // a redraw, so while the engine's wheels and the drawn frame stand
    // there is nothing to follow.
    bool seen = false;
    float bend = 0.0f, modWheel = 0.0f;
    bool inverted = false;
    std::uint64_t frame = 0;
  };
  static VXFound<Wheels> found;
  Wheels& wheels = found.get(g, [&g] {
    return Wheels{{dynamic_cast<VXWheel*>(g.GetControlWithTag(kTagPitchWheel)),
                   dynamic_cast<VXWheel*>(g.GetControlWithTag(kTagModWheel))}};
  });
  const std::uint64_t frame = g.FrameSerial();
  if (wheels.seen && wheels.bend == bend && wheels.modWheel == modWheel && wheels.inverted == inverted &&
      wheels.frame == frame)
    return;
  wheels.seen = true;
  wheels.bend = bend;
  wheels.modWheel = modWheel;
  wheels.inverted = inverted;
  wheels.frame = frame;
  float targets[2] = {0.5f + 0.5f * bend, std::clamp(modWheel, 0.0f, 1.0f)};
  // With the wheels inverted the engine holds the mirrored values; the
  // wheels show the gesture.
  if (inverted)
    for (float& t : targets) t = 1.0f - t;
  for (int i = 0; i < 2; ++i) {
    VXWheel* wheel = wheels.wheel[i];
    if (!wheel || wheel->dragging || std::fabs(wheel->value - targets[i]) <= kWheelStep) continue;
    wheel->value = targets[i];
    wheel->SetDirty(false);
  }
}

namespace {

// What the status line was last built from. Made anew with the control list,
// so a new editor (or a rebuilt one) builds its line at its first due tick.
struct LineMemo {
  ITextControl* label = nullptr;
  IControl* headerOff[2] = {};
  bool built = false;
  std::uint64_t paramChanges = 0;
  vxstatus::Inputs in;
};

// The inputs that are parameter values, read again only after a change.
void readLineParams(Corvalith& plug, vxstatus::Inputs& in) {
  in.masterTuneCents = static_cast<float>(value(plug, kMasterTune));
  in.unison = static_cast<int>(value(plug, kUnison));
  in.binauralHz = static_cast<float>(value(plug, kBinaural));
  in.comp = static_cast<float>(value(plug, kSacredComp));
  in.reverb = static_cast<float>(value(plug, kFibReverb));
  in.delay = static_cast<float>(value(plug, kPiDelay));
  in.dist = static_cast<float>(value(plug, kTeslaDist));
  in.filterCutoffHz = static_cast<float>(value(plug, kFilterCutoff));
  in.lfoDepth = static_cast<float>(value(plug, kLfoDepth));
  in.glideMs = static_cast<float>(value(plug, kGlide));
  in.arp1 = value(plug, kArpOn) >= 0.5 && static_cast<int>(value(plug, kArpMode)) > 0;
  in.arp2 = value(plug, kArp2On) >= 0.5 && static_cast<int>(value(plug, kArp2Mode)) > 0;
}

} // namespace

void updateStatusLine(Corvalith& plug, IGraphics& g) {
  static VXFound<LineMemo> memos;
  LineMemo& memo = memos.get(g, [&g] {
    LineMemo m;
    m.label = dynamic_cast<ITextControl*>(g.GetControlWithTag(kTagStatusLine));
    for (std::size_t i = 0; i < std::size(kTagHeaderOff); ++i) m.headerOff[i] = g.GetControlWithTag(kTagHeaderOff[i]);
    return m;
  });
  if (memo.label) {
    // The count is read before the values, so a change racing with the read
    // is seen at the next due tick.
    vxstatus::Inputs in = memo.in;
    const std::uint64_t changes = plug.ParamChangeCount();
    if (!memo.built || changes != memo.paramChanges) readLineParams(plug, in);
    // What the engine and the dispatch keep: a few plain reads.
    const vxapp::PlayView play = plug.playView();
    in.noteHz = play.lastNoteHz();
    for (int i = 0; i < 12; ++i) in.drones[static_cast<std::size_t>(i)] = plug.keys().chakraOn(i);
    in.voices = play.soundingVoices();
    in.voiceLimit = play.voiceLimit();
    in.chordNotes = plug.paramRules().chordNotes();
    in.refFreqMode = plug.paramRules().refFreqMode();
    in.keySet = plug.paramRules().keySet();
    memo.paramChanges = changes;
    if (!memo.built || !(in == memo.in)) {
      memo.built = true;
      memo.in = in;
      const std::string text = vxstatus::line(in);
      if (text != memo.label->GetStr()) memo.label->SetStr(text.c_str());
    }
  }
  for (IControl* c : memo.headerOff)
    if (c && !c->IsDisabled()) c->SetDisabled(true);
}

namespace {

// What the dimming rules were last applied from. Made anew with the control
// list: controls attached since start usable, so every rule is applied again.
struct DimMemo {
  VXSamplerDisplay* view = nullptr;
  bool applied = false;
  // The zone scan, kept while the zone list stands.
  bool zonesRead = false;
  std::int32_t zoneWrites = 0, zoneGeneration = 0;
  std::uint32_t zoneEdits = 0;
  int shownZone = 0;
  int count = -1;
  bool zoneFilter = false, zoneLoop = false, selectedLoops = false;
  // What was applied, one bit a rule, and at which parameter change count.
  std::uint32_t bits = 0;
  std::uint64_t paramChanges = 0;
  bool rootApplied = false;
};

enum DimBit : std::uint32_t {
  kNoFilter = 1u << 0, kMpeOff = 1u << 1, kPressCutOff = 1u << 2, kPressVibOff = 1u << 3, kNoLegato = 1u << 4,
  kLoopDim = 1u << 5, kStreamNoLoops = 1u << 6, kRootDim = 1u << 7, kNoVel = 1u << 8,
};

// The zone scan: the count (-1 while the lock is busy), whether a zone has a
// filter or a loop, and whether the zone the sample view shows has its own
// loop points.
void scanZones(Corvalith& plug, DimMemo& m, bool viewTrusted) {
  // The zone list is copied only when its lock is free; a busy lock leaves
  // the rules that need the count alone for this round.
  thread_local std::vector<vxapp::SamplerZone> zones;
  zones.clear();
  const bool haveZones = plug.sampler().snapshotZones(zones);
  m.count = haveZones ? static_cast<int>(zones.size()) : -1;
  m.zoneFilter = m.zoneLoop = m.selectedLoops = false;
  // The loop knobs give way to the loop points of the zone the sample view
  // shows, when it has its own; while a writer or a load holds the zones the
  // view's pick is not trusted.
  if (haveZones && m.view && viewTrusted) {
    const int n = static_cast<int>(zones.size());
    const int shown = n < 2 || m.shownZone < 0 ? 0 : std::min(m.shownZone, n - 1);
    if (shown < n) {
      const auto& z = zones[static_cast<std::size_t>(shown)];
      m.selectedLoops = z.loopStart >= 0 && z.loopEnd >= 0;
    }
  }
  for (const auto& z : zones) {
    m.zoneFilter = m.zoneFilter || z.filterType > 0;
    m.zoneLoop = m.zoneLoop || z.loopMode == 1 || z.loopMode == 2 || (z.loopStart >= 0 && z.loopStart < z.loopEnd);
    if (m.zoneFilter && m.zoneLoop) break;
  }
  zones.clear();
  // Kept only when it can be trusted until the list's counters move.
  m.zonesRead = haveZones && viewTrusted;
}

} // namespace

void applyDimming(Corvalith& plug, IGraphics& g) {
  static VXFound<DimMemo> memos;
  DimMemo& m = memos.get(g, [&g] {
    DimMemo fresh;
    fresh.view = dynamic_cast<VXSamplerDisplay*>(g.GetControlWithTag(VXSamplerDisplay::kTag));
    return fresh;
  });
  // The zone list's counters are read before the copy, so a change racing
  // with it is seen at the next due tick.
  const vxapp::SamplerView& view = plug.sampler().view();
  const std::int32_t writes = view.writeCount();
  const std::int32_t generation = view.zoneGeneration();
  const std::uint32_t edits = view.zoneEditsApplied();
  const int shownZone = m.view ? m.view->shownZone : 0;
  const bool viewTrusted = plug.sampler().writersPending() == 0 && !plug.sampler().loading();
  if (!m.zonesRead || !viewTrusted || writes != m.zoneWrites || generation != m.zoneGeneration || edits != m.zoneEdits ||
      shownZone != m.shownZone) {
    m.zoneWrites = writes;
    m.zoneGeneration = generation;
    m.zoneEdits = edits;
    m.shownZone = shownZone;
    scanZones(plug, m, viewTrusted);
  }
  const std::uint64_t changes = plug.ParamChangeCount();
  const bool noFilter = !m.zoneFilter && static_cast<int>(value(plug, kSampFilt)) == 0;
  const bool mpe = plug.paramRules().mpeOn();
  const bool mpeModeOff = value(plug, kMpeMode) < 0.5;
  const bool noLegato = plug.playView().samplerLegatoMs() <= 0.0f;
  // The path is read under the sampler's lock: only when the other
  // conditions leave it to decide.
  const bool streamNoLoops =
      !m.zoneLoop && value(plug, kSampDiskStream) > 0.5 && plug.sampler().samplerSourcePath().empty();
  const bool loopDim = m.selectedLoops || (streamNoLoops && static_cast<int>(value(plug, kSampPlayMode)) != 1);
  const bool noVel = std::fabs(velSensPlayed(plug)) < 1e-4;
  const std::uint32_t bits = (noFilter ? kNoFilter : 0u) | (!mpe ? kMpeOff : 0u) |
                             (noFilter || !mpe || mpeModeOff ? kPressCutOff : 0u) | (!mpe || mpeModeOff ? kPressVibOff : 0u) |
                             (noLegato ? kNoLegato : 0u) | (loopDim ? kLoopDim : 0u) | (streamNoLoops ? kStreamNoLoops : 0u) |
                             (m.count >= 0 && m.count != 1 ? kRootDim : 0u) | (noVel ? kNoVel : 0u);
  // Every rule again after a parameter change (a reaction to it may have
  // touched the same controls) or with new controls; otherwise only the
  // rules whose answer moved.
  const bool all = !m.applied || changes != m.paramChanges;
  const std::uint32_t moved = all ? ~0u : bits ^ m.bits;
  const auto apply = [&](std::uint32_t bit, std::initializer_list<int> params, Form form) {
    if (!(moved & bit)) return;
    for (int p : params) dim(g, p, (bits & bit) != 0, form);
  };
  apply(kNoFilter, {kSampCutoff, kSampRes, kSampFltEnv, kSampVelF, kMwCut, kAtFilter}, Form::Full);
  apply(kMpeOff, {kMpeMode}, Form::Full);
  apply(kPressCutOff, {kPressCut}, Form::Full);
  apply(kPressVibOff, {kPressVib}, Form::Full);
  apply(kNoLegato, {kLegatoMode, kLegIvSc, kLegDip, kSampNotePriority}, Form::Full);
  apply(kLoopDim, {kLoopStart, kLoopEnd}, Form::Full);
  apply(kStreamNoLoops, {kSampLoopXfade}, Form::Full);
  // A busy zone lock leaves the root's dimming as it was.
  std::uint32_t appliedBits = bits;
  if (m.count >= 0) {
    if (!m.rootApplied) {
      dim(g, kSampRoot, (bits & kRootDim) != 0, Form::Full);
      m.rootApplied = true;
    } else {
      apply(kRootDim, {kSampRoot}, Form::Full);
    }
  } else {
    appliedBits = (appliedBits & ~kRootDim) | (m.bits & kRootDim);
  }
  apply(kNoVel, {kO1VelSens, kO1VelSens + 1, kO1VelSens + 2}, Form::Knob);
  m.bits = appliedBits;
  m.paramChanges = changes;
  m.applied = true;
  // A sample loaded into an oscillator (or taken away by undo, a restore or
  // the init patch) changes which of its sub-tabs show.
  std::array<int, 3>& seen = vxui::stateFor(plug).oscContentSeen;
  bool contentMoved = false;
  for (int o = 0; o < 3; ++o) {
    const int now = plug.oscContent().sampleGeneration(o);
    contentMoved = contentMoved || now != seen[static_cast<std::size_t>(o)];
    seen[static_cast<std::size_t>(o)] = now;
  }
  if (contentMoved) {
    vxlayout::reapplyVoiceRules(g);
    g.SetAllControlsDirty();
  }
}

} // namespace vxreadout
