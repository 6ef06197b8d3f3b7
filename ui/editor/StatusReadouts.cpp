#include "ui/editor/StatusReadouts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/Corvalith.h"
#include "app/StatusLine.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/editor/EditorState.h"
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
  kLfoDepth = 29, kGlide = 32, kMasterTune = 34, kVelSens = 35, kUnison = 37, kArpMode = 43, kMaxVoices = 217,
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
  const float bend = play.pitchBend();
  float targets[2] = {0.5f + 0.5f * bend, std::clamp(play.modWheel(), 0.0f, 1.0f)};
  // With the wheels inverted the engine holds the mirrored values; the
  // wheels show the gesture.
  if (plug.wheelsInverted())
    for (float& t : targets) t = 1.0f - t;
  struct Wheels {
    VXWheel* wheel[2] = {};
  };
  static VXFound<Wheels> found;
  const Wheels& wheels = found.get(g, [&g] {
    return Wheels{{dynamic_cast<VXWheel*>(g.GetControlWithTag(kTagPitchWheel)),
                   dynamic_cast<VXWheel*>(g.GetControlWithTag(kTagModWheel))}};
  });
  for (int i = 0; i < 2; ++i) {
    VXWheel* wheel = wheels.wheel[i];
    if (!wheel || wheel->dragging || std::fabs(wheel->value - targets[i]) <= kWheelStep) continue;
    wheel->value = targets[i];
    wheel->SetDirty(false);
  }
}

void updateStatusLine(Corvalith& plug, IGraphics& g) {
  auto* label = dynamic_cast<ITextControl*>(g.GetControlWithTag(kTagStatusLine));
  if (label) {
    const vxapp::PlayView play = plug.playView();
    vxstatus::Inputs in;
    in.noteHz = play.lastNoteHz();
    for (int i = 0; i < 12; ++i) in.drones[static_cast<std::size_t>(i)] = plug.keys().chakraOn(i);
    in.masterTuneCents = static_cast<float>(value(plug, kMasterTune));
    in.voices = play.soundingVoices();
    in.voiceLimit = static_cast<int>(value(plug, kMaxVoices));
    in.chordNotes = plug.paramRules().chordNotes();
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
    in.refFreqMode = plug.paramRules().refFreqMode();
    in.keySet = plug.paramRules().keySet();
    const std::string text = vxstatus::line(in);
    if (text != label->GetStr()) label->SetStr(text.c_str());
  }
  for (int tag : kTagHeaderOff)
    if (IControl* c = g.GetControlWithTag(tag)) c->SetDisabled(true);
}

void applyDimming(Corvalith& plug, IGraphics& g) {
  // The zone list is copied only when its lock is free; a busy lock leaves
  // the rules that need the count alone for this round.
  thread_local std::vector<vxnode::PolySamplerLayer::Zone> zones;
  zones.clear();
  const bool haveZones = plug.sampler().snapshotZones(zones);
  const int count = haveZones ? static_cast<int>(zones.size()) : -1;
  bool zoneFilter = false, zoneLoop = false;
  // The loop knobs give way to the loop points of the zone the sample view
  // shows, when it has its own; while a writer or a load holds the zones the
  // view's pick is not trusted.
  bool selectedLoops = false;
  auto* view = dynamic_cast<VXSamplerDisplay*>(g.GetControlWithTag(VXSamplerDisplay::kTag));
  if (haveZones && view && plug.sampler().writersPending() == 0 && !plug.sampler().loading()) {
    const int n = static_cast<int>(zones.size());
    const int shown = n < 2 || view->shownZone < 0 ? 0 : std::min(view->shownZone, n - 1);
    if (shown < n) {
      const auto& z = zones[static_cast<std::size_t>(shown)];
      selectedLoops = z.loopStart >= 0 && z.loopEnd >= 0;
    }
  }
  for (const auto& z : zones) {
    zoneFilter = zoneFilter || z.filterType > 0;
    zoneLoop = zoneLoop || z.loopMode == 1 || z.loopMode == 2 || (z.loopStart >= 0 && z.loopStart < z.loopEnd);
    if (zoneFilter && zoneLoop) break;
  }
  zones.clear();
  const bool noFilter = !zoneFilter && static_cast<int>(value(plug, kSampFilt)) == 0;
  for (int p : {kSampCutoff, kSampRes, kSampFltEnv, kSampVelF, kMwCut, kAtFilter}) dim(g, p, noFilter, Form::Full);
  const bool mpe = plug.paramRules().mpeOn();
  const bool mpeModeOff = value(plug, kMpeMode) < 0.5;
  dim(g, kMpeMode, !mpe, Form::Full);
  dim(g, kPressCut, noFilter || !mpe || mpeModeOff, Form::Full);
  dim(g, kPressVib, !mpe || mpeModeOff, Form::Full);
  const bool noLegato = plug.playView().samplerLegatoMs() <= 0.0f;
  for (int p : {kLegatoMode, kLegIvSc, kLegDip, kSampNotePriority}) dim(g, p, noLegato, Form::Full);
  const bool streamNoLoops = !zoneLoop && plug.sampler().samplerSourcePath().empty() && value(plug, kSampDiskStream) > 0.5;
  const bool loopDim = selectedLoops || (streamNoLoops && static_cast<int>(value(plug, kSampPlayMode)) != 1);
  dim(g, kLoopStart, loopDim, Form::Full);
  dim(g, kLoopEnd, loopDim, Form::Full);
  dim(g, kSampLoopXfade, streamNoLoops, Form::Full);
  if (count >= 0) dim(g, kSampRoot, count != 1, Form::Full);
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
  const bool noVel = std::fabs(value(plug, kVelSens)) < 1e-4;
  for (int o = 0; o < 3; ++o) dim(g, kO1VelSens + o, noVel, Form::Knob);
}

} // namespace vxreadout
