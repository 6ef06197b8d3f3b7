// Dimming rules shared by the pages. Each rule recomputes every state it owns
// from the current parameter values and writes it in full; unchanged states
// cost nothing because the dimming operation skips them.
#include "ui/voice/PageRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "app/EditorFace.h"
#include "engine/core/SampleView.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "ui/displays/FilterPopup.h"
#include "ui/displays/UnisonEditor.h"
#include "ui/fx/FxPage.h"
#include "ui/fx/FxRack.h"
#include "ui/voice/VoiceRules.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/voice/VoicePage.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXSlider.h"
#include "ui/widgets/VXSwitches.h"
#include "ui/widgets/VXTabStrip.h"
#include "ui/widgets/VXFound.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

IControl* FirstBound(IContainerBase* page, int param) { return vxvoice::byParam(page, param); }

// The cast drops the fraction, so a stored 2.9 reads as 2. The fallback comes back when the page,
// its delegate or the parameter is missing.
int Int(const IContainerBase* page, int p, int fallback = 0) { return static_cast<int>(vxrules::value(page, p, fallback)); }

bool IsSampleSource(int source) { return source == 1 || source == 3 || source == 5; }

// ---- sync and rate ------------------------------------------------------------------------------------

// Dependent, controller and the controller's value at which the dependent
// is live; kPhaseRule marks an LFO phase, idle for a mono random shape.
constexpr int kPhaseRule = -1;
struct SyncRow {
  int dependent, controller, live;
};
// Each dependent has one row. applySyncRateDim writes a state per row, so a second row for the
// same dependent would overwrite the first one's answer. Example: {265, 266, 6} dims 265 unless
// 266 is 6.
constexpr SyncRow kPairs[] = {
    {28, 253, 0},     {50, 254, 0},     {164, 255, 0},    {167, 256, 0},    {1213, 1217, 0},  {1227, 1231, 0},
    {1241, 1245, 0},  {1255, 1259, 0},  {1074, 1076, 0},  {1075, 1077, 0},  {1166, 1168, 0},  {1167, 1169, 0},
    {108, 702, 0},    {701, 704, 0},    {446, 704, 0},    {702, 704, 0},    {101, 263, 0},    {104, 264, 0},
    {1399, 1400, 0},  {188, 191, 0},    {265, 266, 6},    {59, 1084, 0},    {285, 1084, 0},   {65, 1085, 0},
    {286, 1085, 0},   {72, 1086, 0},    {287, 1086, 0},   {99, 1084, 0},    {318, 1084, 0},   {224, 220, 1},
    {225, 220, 1},    {226, 220, 1},    {1190, 1189, 1},  {1191, 1189, 1},  {1192, 1189, 1},  {401, 419, 0},
    {425, 419, 0},    {403, 420, 0},    {426, 420, 0},    {405, 421, 0},    {427, 421, 0},    {530, 526, 0},
    {527, 526, 0},    {547, 543, 0},    {544, 543, 0},    {564, 560, 0},    {561, 560, 0},    {925, 198, kPhaseRule},
    {926, 199, kPhaseRule}, {927, 200, kPhaseRule}, {928, 201, kPhaseRule}, {1219, 1215, kPhaseRule},
    {1233, 1229, kPhaseRule}, {1247, 1243, kPhaseRule}, {1261, 1257, kPhaseRule},
};
// Must be changed together with the table; it stops the build when a row is lost or added by
// accident.
static_assert(std::size(kPairs) == 55);

// The stereo spread that keeps a random LFO's phase meaningful, by phase parameter.
int StereoOfPhase(int phase) {
  // Example: phase 926 gives 1097 + 1 = 1098.
  if (phase >= 925 && phase <= 928) return 1097 + (phase - 925);
  // The two arrays are paired by position, so 1233 gives 1239. Keep them in the same order.
  constexpr int kPhase58[4] = {1219, 1233, 1247, 1261}, kStereo58[4] = {1225, 1239, 1253, 1267};
  for (int i = 0; i < 4; ++i)
    if (kPhase58[i] == phase) return kStereo58[i];
  // As an index, -1 makes vxrules::value return its fallback, which the caller sets to 0.0, the
  // same as no spread.
  return -1;
}

// Oscillator phase controls with their source and granular mix.
struct OscPhase {
  int phase, rndPhase, source, mix;
};
constexpr OscPhase kOscPhase[3] = {{59, 285, 1015, 27}, {65, 286, 1016, 18}, {72, 287, 1017, 19}};

constexpr int kLfoShapeSH = 4, kLfoShapeRndLP = 8;
constexpr int kVoiceMode = 236, kNotePriority = 279, kRoundRobin = 4;
constexpr int kOscVoiceMode[3] = {1446, 1447, 1448};

// Controls of other classes, drop-downs among them, are left alone here. A null control fails each
// cast and is skipped.
void ApplyState(IControl* c, bool dimmed) {
  if (dynamic_cast<VXGLKnob3DShader*>(c) || dynamic_cast<VXGLSlider*>(c) || dynamic_cast<VXPowerPill*>(c))
    vxSetDisabledX(c, dimmed);
}

// Makes a change of the drop-down dim the page again at once. The callback holds a plain page
// pointer, so the page must live as long as the drop-down can fire. Since a callback already set
// is kept, repeated passes install it just once.
void InstallRerun(IControl* c, IContainerBase* page) {
  auto* d = dynamic_cast<VXDropdownPilot*>(c);
  // A drop-down with a callback of its own keeps it: the page's builder made it re-run its rules.
  if (d && !d->afterChange) d->afterChange = [page] { applySyncRateDim(page); };
}

// ---- audio input --------------------------------------------------------------------------------------

constexpr int kAudioIn = 257;
constexpr int kYinCommon[4] = {398, 399, 736, 737};
constexpr int kYinGlide = 400;
constexpr int kVocReverse = 483, kLpcCarrier = 745;
constexpr int kTrackerSources[3] = {20, 21, 22};

bool IsTracker(int source) { return std::find(std::begin(kTrackerSources), std::end(kTrackerSources), source) != std::end(kTrackerSources); }

// ---- envelopes ----------------------------------------------------------------------------------------

// Delay, attack, hold, decay, sustain, release and the mode of each envelope.
constexpr int kEnvTimes[6][7] = {{73, 3, 74, 4, 5, 6, 419},           {76, 77, 78, 79, 80, 81, 420},
                                 {83, 84, 85, 86, 87, 88, 421},       {516, 517, 518, 519, 520, 521, 526},
                                 {533, 534, 535, 536, 537, 538, 543}, {550, 551, 552, 553, 554, 555, 560}};
constexpr int kMultiPoint = 1;

// ---- oscillators --------------------------------------------------------------------------------------

constexpr int kSource0 = 1015, kLoop0 = 1027, kRoot0 = 1018, kLoopXF0 = 1101, kSJit0 = 1114, kGrShape0 = 1039;
constexpr int kGranMix[3] = {27, 18, 19};
constexpr int kVoices[3] = {37, 64, 71};
constexpr int kUniPhase0 = 1084, kTrueStereo0 = 1179, kSpecUnison0 = 1293, kFeedback0 = 1063;
// These are parameter indices. The equal numbers 20 and 21 in kTrackerSources are modulation
// sources, a separate numbering.
constexpr int kSpecMorph[3] = {214, 20, 21};
constexpr int kSpecKnobs[3][4] = {{760, 763, 764, 765}, {761, 766, 767, 768}, {762, 769, 770, 771}};
// Indices for oscillator 0; the other two follow at +1 and +2, which is why the entries lie at
// least three apart.
constexpr int kGrainP[10] = {1030, 1033, 1036, 1042, 1045, 1051, 1048, 1054, 1057, 1060};
constexpr int kDetune0 = 383, kBlend0 = 386, kSpread0 = 389, kDetPow0 = 392, kDetMode0 = 395;
// kSpecSpread0 and kDistSpread0 interleave, so they step by two per oscillator: 781, 783, 785 and
// 782, 784, 786. kWtSpread0 is stepped by two as well, while the others here step by one.
constexpr int kWidth0 = 1090, kWtSpread0 = 508, kSpecSpread0 = 781, kDistSpread0 = 782, kStack0 = 787;
constexpr int kUniRnd0 = 850, kUniDrift0 = 853, kUniJit0 = 856, kUniStereo0 = 862, kWarpSpread0 = 1087;
constexpr int kStackPhase = 318, kUniPan = 381;
constexpr int kTagSubTabs = 73, kTagSpecMode = 31, kTagSpecKnob = 36, kTagSpreadView0 = 53;
constexpr int kTagWidth2 = 146, kTagBlend2 = 228, kTagLoopMode0 = 199;
constexpr int kDetuneCustom = 7;
constexpr int kUnisonTabMask = 1 << 2;
constexpr float kFullyGranular = 0.9999f;
constexpr double kGranularOn = 0.001;

// Snapshot of one oscillator for a single pass. k sums up what plays: 0 neither sample nor grains,
// 1 a plain sample, 2 to 5 grains, with odd values meaning a sample source. The rules test k
// rather than the raw source.
struct OscState {
  int source = 0, k = 0, voices = 1;
  double mix = 0.0;
  bool sample = false, fully = false, audible = false, loopXf = false, loaded = false;
};

OscState ReadOsc(IContainerBase* page, int n) {
  OscState s;
  s.source = Int(page, kSource0 + n);
  s.mix = vxrules::value(page, kGranMix[n], 0.0);
  s.voices = Int(page, kVoices[n], 1);
  s.sample = IsSampleSource(s.source);
  const bool granular = s.mix >= kGranularOn;
  // Examples with grains on: source 3 gives 2 + 1 = 3, source 4 gives 4, source 5 gives 4 + 1 = 5,
  // and source 0 gives 2. With the mix below 0.001, source 5 gives 1.
  s.k = (granular ? (s.source == 4 || s.source == 5 ? 4 : 2) : 0) + (s.sample ? 1 : 0);
  const float mixF = vxrules::held(page, kGranMix[n]) ? static_cast<float>(s.mix) : 1.0f;
  s.fully = static_cast<float>(s.mix) >= kFullyGranular && s.mix >= kGranularOn;
  // The sample itself is heard when it plays without grains, or beside them while the mix is short
  // of full. With k 3, a mix of 0.5 is audible and a mix of 1.0 is not.
  s.audible = s.k == 1 || ((s.k == 3 || s.k == 5) && mixF < kFullyGranular);
  const int loop = Int(page, kLoop0 + n);
  // A plain sample crossfades its loop just in loop modes 0 and 3; with grains mixed in, the loop
  // mode does not matter. So k 1 with loop 1 gives false, and k 3 at mix 0.5 gives true.
  s.loopXf = s.audible && (s.k != 1 || loop == 0 || loop == 3);
  // Content counts as loaded when its first level holds data of length 4 or more. levelCount is
  // tested first so that level 0 is not read from an empty view.
  if (s.sample)
    if (const auto* plug = vxface::instrument(page->GetDelegate()))
      if (const vxnode::SampleView* v = vxface::oscContent(*plug).sample(n))
        s.loaded = v->levelCount > 0 && v->levelLength[0] >= 4 && v->levelData[0];
  return s;
}

// No oscillator stacks voices: every one is single-voiced, or every one fully granular.
bool StacksIdle(IContainerBase* page) {
  // The two conditions do not mix: two single-voiced oscillators beside a fully granular one with
  // four voices fail both tests, so the stacks are not idle.
  bool allSingle = true, allGranular = true;
  for (int n = 0; n < 3; ++n) {
    const OscState s = ReadOsc(page, n);
    allSingle = allSingle && s.voices < 2;
    allGranular = allGranular && s.fully;
  }
  return allSingle || allGranular;
}

// A missing phase parameter counts as not free, so the controls that depend on this answer stay
// live.
bool AllPhasesFree(IContainerBase* page) {
  bool free = true;
  for (int i = 0; i < 3; ++i) free = free && vxrules::held(page, kUniPhase0 + i) && Int(page, kUniPhase0 + i) != 0;
  return free;
}

// Searches the whole graphics context by tag, so it reaches controls outside the voice page,
// unlike the lookups by parameter.
void DimTag(IGraphics* g, int tag, bool dimmed) {
  if (g) vxSetDisabledX(g->GetControlWithTag(tag), dimmed);
}

// Hide is called just when the state differs, so repeated passes cause no extra work.
void ShowByParam(IContainerBase* page, int param, bool show) {
  if (IControl* c = FirstBound(page, param); c && c->IsHidden() == show) c->Hide(!show);
}

} // namespace

namespace vxrules {

double value(const IContainerBase* page, int param, double fallback) {
  const iplug::IEditorDelegate* dlg = page ? page->GetDelegate() : nullptr;
  if (!dlg || param < 0 || param >= dlg->NParams()) return fallback;
  const iplug::IParam* p = dlg->GetParam(param);
  return p ? p->Value() : fallback;
}

// Tells a parameter that is missing from one whose value is 0, which value() with a fallback of 0
// cannot do.
bool held(const IContainerBase* page, int param) {
  const iplug::IEditorDelegate* dlg = page ? page->GetDelegate() : nullptr;
  return dlg && param >= 0 && param < dlg->NParams() && dlg->GetParam(param);
}

// The two settings reach different classes: wider takes knobs, sliders and power pills, the narrow
// one knobs and drop-downs. A drop-down is therefore not dimmed with wider set.
void dimByParam(IContainerBase* page, int param, bool dimmed, bool wider) {
  IControl* c = FirstBound(page, param);
  if (!c) return;
  if (wider)
    ApplyState(c, dimmed);
  else if (dynamic_cast<VXGLKnob3DShader*>(c) || dynamic_cast<VXDropdownPilot*>(c))
    vxSetDisabledX(c, dimmed);
}

// Copies the extra slots into the common slot type. Bypassed slots are included, so the caller has
// to skip them. A null control, or one without an instrument behind it, gives an empty list.
std::vector<vxnode::ModSlot> routesOf(const IControl* c) {
  std::vector<vxnode::ModSlot> out;
  const auto* plug = c ? vxface::instrument(c->GetDelegate()) : nullptr;
  if (!plug) return out;
  const int n = vxface::extraModSlotCount(*plug);
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const vxnode::ExtraSlot e = vxface::extraModSlot(*plug, i);
    vxnode::ModSlot s;
    s.source = e.source;
    s.dest = e.dest;
    s.depth = e.depth;
    s.depthModSource = e.depthModSource;
    s.depthModAmount = e.depthModAmount;
    s.bypass = e.bypass;
    out.push_back(s);
  }
  return out;
}

// Built at the first call and kept from then on, so the returned reference stays valid. The list
// is sorted and free of duplicates.
const std::vector<int>& voiceRuleParams() {
  static const std::vector<int> params = [] {
    std::vector<int> p;
    for (const SyncRow& r : kPairs) p.insert(p.end(), {r.dependent, r.controller});
    for (int i = 0; i < 3; ++i) {
      p.insert(p.end(), {kOscPhase[i].source, kOscPhase[i].mix, kVoices[i], kDetMode0 + i, kLoop0 + i, kSpecMorph[i],
                         kTrueStereo0 + i, kUniPhase0 + i, kOscVoiceMode[i]});
    }
    // The stereo spreads that StereoOfPhase derives for phases 925 to 928. They stand in no table
    // row, so they have to be added by hand.
    for (int s = 1097; s <= 1100; ++s) p.push_back(s);
    p.insert(p.end(), {1225, 1239, 1253, 1267, 451, kVoiceMode, kNotePriority, 177, 322, 337, 1372, 1442, 288, 1272,
                       kVocReverse, kLpcCarrier, 258, 494});
    // unique drops just neighbouring duplicates, so the sort has to come first. Parameter 704, for
    // one, controls three rows.
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    return p;
  }();
  return params;
}

} // namespace vxrules

// Works out the whole answer for a row before writing it once, so no control passes through a
// wrong state in between. The table gives the first answer; the special cases below add to it or
// replace it.
void applySyncRateDim(IContainerBase* page) {
  if (!page || !vxface::instrument(page->GetDelegate())) return;
  using vxrules::held;
  using vxrules::value;
  for (const SyncRow& r : kPairs) {
    if (page->NChildren() == 0) break;
    IControl* dep = FirstBound(page, r.dependent);
    if (!dep) continue;
    bool dim = false;
    // Without its controller, a dependent stays live.
    if (held(page, r.controller)) {
      if (r.live != kPhaseRule) {
        dim = Int(page, r.controller) != r.live;
      } else {
        const int shape = Int(page, r.controller);
        // Example for phase 926: it is dimmed when shape 199 is 4 or 8 and spread 1098 is exactly
        // 0. A spread of 0.1 keeps it live.
        dim = (shape == kLfoShapeSH || shape == kLfoShapeRndLP) && value(page, StereoOfPhase(r.dependent), 0.0) == 0.0;
      }
    }
    for (const OscPhase& o : kOscPhase) {
      if (r.dependent != o.phase && r.dependent != o.rndPhase) continue;
      // With the source or mix missing, the table's answer stands.
      if (!held(page, o.source) || !held(page, o.mix)) break;
      const double mix = value(page, o.mix, 0.0);
      // Example for parameter 59 with 1084 at 0 and source 1: mix 0 dims it because the plain
      // sample plays, mix 0.5 leaves it live, and mix 1.0 dims it because grains alone are heard.
      if (IsSampleSource(Int(page, o.source)) && mix < kGranularOn)
        dim = true;
      else
        dim = dim || static_cast<float>(mix) >= kFullyGranular;
    }
    if (r.dependent == 99 || r.dependent == kStackPhase) {
      // Replaces the table's answer instead of adding to it. With 1084 at 1 and 1085 at 0 the row
      // alone would dim, but one oscillator still uses the shared phase, so the control stays
      // live.
      dim = AllPhasesFree(page);
      // The oscillator rule dims the stack phase too; both write the same state.
      if (r.dependent == kStackPhase) dim = dim || StacksIdle(page);
    }
    if (r.dependent == 101) dim = dim || Int(page, 451) != 0;
    if (r.dependent == 108) dim = dim || value(page, 704, 0.0) >= 0.9999;
    ApplyState(dep, dim);
    // Reached just for rows whose dependent is on the page; a controller with no dependent there
    // gets no callback from this loop.
    if (r.controller >= 0) InstallRerun(FirstBound(page, r.controller), page);
  }
  const bool mono = Int(page, kVoiceMode) != 0;
  if (auto* prio = dynamic_cast<VXDropdownPilot*>(FirstBound(page, kNotePriority))) {
    // Dimmed just when a mono mode meets the round-robin choice. Any other priority stays live in
    // mono.
    vxSetDisabledX(prio, mono && Int(page, kNotePriority) == kRoundRobin);
    InstallRerun(prio, page);
  }
  InstallRerun(FirstBound(page, kVoiceMode), page);
  for (int p : kOscVoiceMode)
    if (auto* d = dynamic_cast<VXDropdownPilot*>(FirstBound(page, p))) vxSetDisabledX(d, mono);
}

// Decides three groups: the input level, the common pitch-tracking controls and the glide. They
// start live, and each mode dims what it does not use.
void applyAudioInDim_(IContainerBase* page, int mode) {
  if (!page) return;
  const auto dim = [page](int p, bool d) { vxSetDisabledX(FirstBound(page, p), d); };
  bool level = false, yin = false, glide = false;
  if (mode == 0) {
    level = yin = glide = true;
  } else {
    bool track = false;
    // One active route is enough to keep tracking in use, whether a tracker is its source or
    // modulates its depth.
    for (const vxnode::ModSlot& s : vxrules::routesOf(page)) {
      if (s.bypass) continue;
      // A NaN depth still reads the source.
      if ((IsTracker(s.source) && !(s.depth == 0.0f)) || (IsTracker(s.depthModSource) && s.depthModAmount != 0.0f)) track = true;
    }
    const bool noTrack = !track;
    const int reverse = static_cast<int>(vxrules::value(page, kVocReverse, 0.0));
    const int carrier = static_cast<int>(vxrules::value(page, kLpcCarrier, 0.0));
    // Mode 3 dims the level alone. Mode 4 with reverse 0 and mode 7 with carrier 2 take the empty
    // branch and leave all three groups live. Mode 5 keeps the common controls live and dims just
    // the glide when nothing tracks; other modes dim both.
    if (mode == 3) {
      level = true;
    } else if ((mode == 4 && reverse == 0) || (mode == 7 && carrier == 2)) {
    } else if (mode == 5) {
      glide = noTrack;
    } else {
      yin = glide = noTrack;
    }
  }
  // Only this pass dims these controls: the same answer for the same
  // controls was applied already (every idle tick asks).
  if (IGraphics* g = page->GetUI()) {
    struct Applied {
      const IContainerBase* page = nullptr;
      // The packed answer lies between 0 and 7, so -1 matches none of them and the first pass
      // always writes.
      int bits = -1;
    };
    static VXFound<Applied> applied;
    Applied& a = applied.get(*g, [] { return Applied{}; });
    // Examples: mode 0 gives 7, mode 3 gives 1, and mode 1 without a tracker route gives 6.
    const int bits = (level ? 1 : 0) | (yin ? 2 : 0) | (glide ? 4 : 0);
    // Depends on no other code changing these states: a change made elsewhere would stay until the
    // page or the answer differs.
    if (a.page == page && a.bits == bits) return;
    a.page = page;
    a.bits = bits;
  }
  dim(kAudioIn, level);
  for (int p : kYinCommon) dim(p, yin);
  dim(kYinGlide, glide);
}

void applyEnvModeDim_(IContainerBase* page) {
  if (!page) return;
  for (const auto& env : kEnvTimes) {
    // The last column is the mode; the six before it are the knobs that a multi-point envelope
    // does not use.
    const bool multi = Int(page, env[6]) == kMultiPoint;
    for (int j = 0; j < 6; ++j)
      if (auto* k = dynamic_cast<VXGLKnob3DShader*>(FirstBound(page, env[j]))) vxSetDisabledX(k, multi);
  }
}

// c is the oscillator in view. Outside 0 to 2 the first block is skipped, and just the rules
// shared by all three oscillators run.
void applyOscDims_(IContainerBase* page, int c) {
  IGraphics* g = page ? page->GetUI() : nullptr;
  if (!g) return;
  std::array<OscState, 3> st;
  for (int n = 0; n < 3; ++n) st[static_cast<std::size_t>(n)] = ReadOsc(page, n);
  const auto dimAny = [page](int p, bool d) { vxSetDisabledX(FirstBound(page, p), d); };
  if (c >= 0 && c <= 2) {
    const OscState& s = st[static_cast<std::size_t>(c)];
    // Source-dependent rows: the sample controls show only with a sample source.
    for (int p : {kLoop0 + c, kRoot0 + c, kLoopXF0 + c, kSJit0 + c})
      if (!s.sample) ShowByParam(page, p, false);
    // The loop mode is live just for a plain sample; grains of any amount dim it.
    dimAny(kLoop0 + c, s.k != 1);
    // The MAIN page's loop-mode drop-down is the same choice: gone without a
    // sample, dimmed where the loop mode is not what plays.
    if (IControl* loop = g->GetControlWithTag(kTagLoopMode0 + c); loop && !s.sample && !loop->IsHidden()) loop->Hide(true);
    DimTag(g, kTagLoopMode0 + c, s.k != 1);
    dimAny(kLoopXF0 + c, !s.loopXf);
    dimAny(kSJit0 + c, s.k != 0 && !s.audible);
    const bool noGrains = s.mix < kGranularOn;
    dimAny(kGrShape0 + c, noGrains);
    for (int p : kGrainP) dimAny(p + c, noGrains);
    // Walks from the end and stops at the first match, so just the last matching pill in the child
    // list is set.
    for (int i = page->NChildren() - 1; i >= 0; --i)
      if (auto* pill = dynamic_cast<VXPowerPill*>(page->GetChild(i)); pill && pill->GetParamIdx() == kSource0 + c && pill->BitMode()) {
        pill->SetDisabledX(noGrains);
        break;
      }
    if (auto* strip = dynamic_cast<VXTabStrip*>(g->GetControlWithTag(kTagSubTabs))) {
      const int mask = s.fully ? kUnisonTabMask : 0;
      // Compared first so that an unchanged strip is not redrawn. SetDirty(false) asks for a
      // redraw without sending a parameter change.
      if (strip->dimmedMask != mask) {
        strip->dimmedMask = mask;
        strip->SetDirty(false);
      }
    }
    for (int p : {kVoices[c], kDistSpread0 + 2 * c, kStack0 + c, kUniRnd0 + c, kUniStereo0 + c, kUniDrift0 + c, kUniJit0 + c,
                  kWarpSpread0 + c})
      dimAny(p, s.fully);
    // Has to agree with applySyncRateDim, which writes the same phase controls: a phase mode other
    // than 0, full grains or a plain sample dims them. If the two differed, the state would depend
    // on which pass ran last.
    const bool phaseDim = Int(page, kUniPhase0 + c) != 0 || s.fully || s.k == 1;
    dimAny(kOscPhase[c].phase, phaseDim);
    dimAny(kOscPhase[c].rndPhase, phaseDim);
    dimAny(kUniPhase0 + c, s.k == 1 || s.fully);
    bool specDim = false;
    // Spectral controls stay live for k 0, and for k 2 or 4 until the mix is full. A sample source
    // dims them at any mix.
    if (s.k == 2 || s.k == 4) specDim = s.fully;
    if (s.k == 1 || s.k == 3 || s.k == 5) specDim = true;
    // A missing morph parameter does not count as off.
    const bool specOff = vxrules::held(page, kSpecMorph[c]) && Int(page, kSpecMorph[c]) == 0;
    for (int p : kSpecKnobs[c]) dimAny(p, specDim);
    // Three per oscillator: for c = 1 these are 775, 776 and 777.
    for (int w = 0; w < 3; ++w) dimAny(772 + 3 * c + w, specDim);
    dimAny(kWtSpread0 + 2 * c, s.fully);
    dimAny(kSpecUnison0 + c, specDim || s.fully || specOff);
    dimAny(kFeedback0 + c, specDim);
    DimTag(g, kTagSpecMode, specDim);
    DimTag(g, kTagSpecKnob, specDim);
    // Unison controls of a fully granular oscillator stay in view, dimmed, on
    // their own sub-page (the sub-page pass has shown them), also in Custom
    // mode; showing them here would lay them over another sub-page's knobs.
    const bool custom = Int(page, kDetMode0 + c) == kDetuneCustom;
    for (int p : {kDetune0 + c, kSpread0 + c, kBlend0 + c, kDetPow0 + c, kDetMode0 + c}) dimAny(p, s.fully);
    // Custom mode has no use for blend and detune power, so they are hidden. Nothing here shows
    // them again; that is left to the sub-page pass.
    if (!s.fully && custom) {
      ShowByParam(page, kBlend0 + c, false);
      ShowByParam(page, kDetPow0 + c, false);
    }
    for (int i = 0; i < page->NChildren(); ++i)
      if (auto* ed = dynamic_cast<VXUnisonEditor*>(page->GetChild(i)); ed && ed->osc == c) vxSetDisabledX(ed, s.fully);
    vxSetDisabledX(g->GetControlWithTag(kTagSpreadView0 + c), s.fully);
  }
  // Has to follow the block above. Both write blend, detune power and the spreads, and the
  // voice-count answer must be the one that stays.
  for (int n = 0; n < 3; ++n) {
    const OscState& s = st[static_cast<std::size_t>(n)];
    // Blend needs three voices and detune power four: with exactly three, blend is live and detune
    // power is dimmed.
    const bool blend = s.fully || s.voices < 3;
    dimAny(kBlend0 + n, blend);
    DimTag(g, kTagBlend2 + n, blend);
    dimAny(kDetPow0 + n, s.fully || s.voices < 4);
    bool width = s.fully;
    // Two or more voices keep the width live. A single voice needs true stereo or loaded sample
    // content, since it has no spread of voices to widen.
    if (!(s.voices >= 2 || s.fully)) width = !(vxrules::value(page, kTrueStereo0 + n, 0.0) > 0.5 || s.loaded);
    dimAny(kWidth0 + n, width);
    DimTag(g, kTagWidth2 + n, width);
    // With one voice there is nothing to detune or spread. With more, the earlier answers are left
    // as they are.
    if (s.voices <= 1)
      for (int p : {kDetune0 + n, kWtSpread0 + 2 * n, kSpread0 + n, kSpecSpread0 + 2 * n, kDistSpread0 + 2 * n, kStack0 + n,
                    kSpecUnison0 + n})
        dimAny(p, true);
  }
  const bool idle = StacksIdle(page);
  // The same formula as in applySyncRateDim, so the order of the two passes does not matter for
  // this control.
  dimAny(kStackPhase, idle || AllPhasesFree(page));
  dimAny(kUniPan, idle);
}

namespace vxlayout {

void applySyncRateVisibility(IGraphics& g) {
  IContainerBase* page = voicePage(g);
  if (page && !page->IsHidden()) applySyncRateDim(page);
}

void applyAudioInDim(IGraphics& g) {
  IContainerBase* page = voicePage(g);
  if (!page || page->IsHidden()) return;
  // A negative mode is raised to 0, which dims all the audio input controls.
  applyAudioInDim_(page, std::max(0, static_cast<int>(vxrules::value(page, 258, 0.0))));
}

void applyEnvModeVisibility(IGraphics& g) {
  IContainerBase* page = voicePage(g);
  if (page && !page->IsHidden()) applyEnvModeDim_(page);
}

namespace {

// Note lengths in whole notes by "Delay Sync" item, and the right time's
// share of the left by "Delay R Mode" item.
constexpr float kSyncFrac[14] = {1.0f, 0.125f, 0.25f, 0.5f, 1.0f, 0.31831f, 0.0625f, 0.03125f, 2.0f, 4.0f, 0.083333f, 0.166667f, 0.1875f, 0.375f};
constexpr float kTimeRRatio[7] = {1.0f, 0.5f, 0.666667f, 1.5f, 1.618034f, 0.31831f, 1.0f};
constexpr float kDelayLine = 384000.0f, kMaxDelaySeconds = 8.0f;
constexpr int kDelaySync = 191, kDelayRMode = 266;
// The left time is in use while 191 is 0, the right one while 266 is 6. These repeat two rows of
// kPairs and have to change with them.
constexpr int kTimeIdx[2] = {188, 265}, kTimeGate[2] = {191, 266}, kTimeLive[2] = {0, 6};
const char* const kTimeName[2] = {"Time", "Time R"};
constexpr const char* kClip = "CLIP ";

// The binding is compared before the class: the whole list is walked at
// every call while the FX page is not built.
template <class T>
T* FirstOf(IGraphics& g, int param) {
  for (int i = 0; i < g.NControls(); ++i)
    if (IControl* c = g.GetControl(i); c && c->GetParamIdx(0) == param)
      if (auto* t = dynamic_cast<T*>(c)) return t;
  return nullptr;
}

template <class T>
T* FirstChildOf(IContainerBase* page, int param) {
  for (int i = 0; page && i < page->NChildren(); ++i)
    if (IControl* c = page->GetChild(i); c && c->GetParamIdx(0) == param)
      if (auto* t = dynamic_cast<T*>(c)) return t;
  return nullptr;
}

// The delay card's control bound to param. A control bound to it elsewhere
// (a Simple view knob, which is rebound as the patch changes) stands in only
// while the card has none, and is looked up again at every call.
template <class T>
T* DelayControl(IGraphics& g, T* onCard, int param) {
  // The binding is checked again at each call, so a kept pointer that now serves another parameter
  // is not used.
  return onCard && onCard->GetParamIdx(0) == param ? onCard : FirstOf<T>(g, param);
}

void SetPrefix(VXDropdownPilot* d, const char* prefix) {
  if (d && d->prefixText != prefix) {
    d->prefixText = prefix;
    d->SetDirty(false);
  }
}

double ParamValue(const iplug::IEditorDelegate* dlg, int p, double fallback) {
  return dlg && p >= 0 && p < dlg->NParams() ? dlg->GetParam(p)->Value() : fallback;
}

} // namespace

// Marks with a prefix each delay setting that asks for more time than the delay line holds at this
// sample rate.
void applyDelaySyncBudget(IGraphics* g, float tempo, double sampleRate) {
  if (!g) return;
  // At 48000 Hz the line holds 384000 / 48000 = 8 s, and at 96000 Hz 4 s. At 44100 Hz it would
  // hold about 8.7 s, so the 8 s cap applies. The floor of 8000 also prevents a division by zero.
  const float capacity = std::min(kDelayLine / static_cast<float>(std::max(sampleRate, 8000.0)), kMaxDelaySeconds);
  // The extra half millisecond keeps a time right at the limit from being marked through rounding.
  const float limitMs = capacity * 1000.0f + 0.5f;
  const float t = std::max(std::min(tempo, 999.0f), 1.0f);
  // Result in seconds. At tempo 100, item 9 gives 60 / 100 * 4 * 4.0 = 9.6 s, above the 8 s
  // capacity. Items past the table use its last entry; negative ones are not caught, so callers
  // test for n >= 1 first.
  const auto synced = [t](int item) { return 60.0f / t * 4.0f * kSyncFrac[std::min(item, 13)]; };
  struct Found {
    VXDropdownPilot* sync = nullptr;
    VXDropdownPilot* rmode = nullptr;
    VXGLKnob3DShader* time[2] = {};
  };
  // The FX page is built when first shown, so its card can come after the
  // Simple view's knobs in the editor's list: the card is looked at first.
  static VXFound<Found> found;
  const Found& card = found.get(*g, [g] {
    IContainerBase* rack = vxlayout::fxRack(*g);
    Found own{FirstChildOf<VXDropdownPilot>(rack, kDelaySync), FirstChildOf<VXDropdownPilot>(rack, kDelayRMode),
              {FirstChildOf<VXGLKnob3DShader>(rack, kTimeIdx[0]), FirstChildOf<VXGLKnob3DShader>(rack, kTimeIdx[1])}};
    // A Simple view knob marked before the card was built is no longer kept
    // up to date: it gives its mark back rather than keep one gone stale.
    // Wherever it lies in the list, before or after the card.
    for (int e = 0; e < 2; ++e)
      if (own.time[e])
        g->ForControlWithParam(kTimeIdx[e], [&own, e](IControl& c) {
          auto* other = dynamic_cast<VXGLKnob3DShader*>(&c);
          if (other && other != own.time[e] && other->caption.starts_with(kClip)) {
            other->caption.erase(0, std::char_traits<char>::length(kClip));
            other->SetDirty(false);
          }
        });
    return own;
  });
  const Found f{DelayControl(*g, card.sync, kDelaySync), DelayControl(*g, card.rmode, kDelayRMode),
                {DelayControl(*g, card.time[0], kTimeIdx[0]), DelayControl(*g, card.time[1], kTimeIdx[1])}};
  if (auto* sync = f.sync) {
    const int n = sync->GetParam() ? static_cast<int>(sync->GetParam()->Value()) : 0;
    // Item 0 means not synced, so it is never marked.
    SetPrefix(sync, sync->GetParam() && n >= 1 && synced(n) > capacity ? kClip : "");
  }
  for (int e = 0; e < 2 && g->NControls() > 0; ++e) {
    auto* knob = f.time[e];
    if (!knob) continue;
    const double time = knob->GetParam() ? knob->GetParam()->Value() : 0.0;
    const iplug::IEditorDelegate* dlg = knob->GetDelegate();
    const bool gateHeld = dlg && kTimeGate[e] < dlg->NParams();
    // Without a gate parameter the knob counts as in use. A time that is not in use gets no mark,
    // however long it is.
    const bool inUse = !gateHeld || static_cast<int>(ParamValue(dlg, kTimeGate[e], 0.0)) == kTimeLive[e];
    // Built from the plain name each time, so the prefix cannot pile up. At 48000 Hz, 8100 ms on
    // the left gives "CLIP Time".
    const std::string caption = (time > limitMs && inUse ? std::string(kClip) : std::string()) + kTimeName[e];
    if (knob->caption != caption) {
      knob->caption = caption;
      knob->SetDirty(false);
    }
  }
  if (auto* rmode = f.rmode; rmode && vxface::instrument(rmode->GetDelegate())) {
    const int m = rmode->GetParam() ? static_cast<int>(rmode->GetParam()->Value()) : 0;
    const iplug::IEditorDelegate* dlg = rmode->GetDelegate();
    double leftMs = ParamValue(dlg, kTimeIdx[0], 0.0);
    // A synced left time replaces the knob's value, because the right time is derived from what
    // really plays.
    if (const int n = static_cast<int>(ParamValue(dlg, kDelaySync, 0.0)); n >= 1) leftMs = synced(n) * 1000.0;
    // Modes 1 to 5 derive the right time from the left: at 48000 Hz, 6000 ms in mode 3 gives 6000
    // * 1.5 = 9000 ms and is marked. In mode 6 the right knob sets its own time and carries the
    // mark itself.
    SetPrefix(rmode, m >= 1 && m <= 5 && leftMs * kTimeRRatio[m] > limitMs ? kClip : "");
  }
}

// The tab passes come first and the dimming rules after them, so where both write a state, the
// rules have the last word. A hidden page is skipped whole.
void applyVoiceRulesPass(IGraphics& g) {
  IContainerBase* page = voicePage(g);
  if (!page || page->IsHidden()) return;
  const VXVoiceTabs& tabs = vxVoiceTabsFor(&g);
  applyVoiceLfoTab(page, voiceLfoTabFor(&g));
  applyVoiceEnvTab(page, tabs.env);
  applyVoiceOscTab(page, tabs.osc);
  applyVoiceRandTab(page);
  applyFilterMainTab(page, tabs.filterMain);
  vxApplyNoiseMiniX_(page);
  applySyncRateDim(page);
  applyAudioInDim(g);
}

} // namespace vxlayout
