// The Simple view's analysis of the patch. It reads parameters and routes
// only: an oscillator or filter card appears when it sounds, a setting joins
// its card when it differs from its default or a route moves it, and each
// parameter is shown once, on the first card that claims it.
#include "ui/editor/SimpleModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "framework/plugin/IEditorDelegate.h"
#include "framework/plugin/IParam.h"
#include "ui/mod/ModParamMap.h"
#include "engine/core/EngineParamIds.h"

namespace vxsimple {

namespace {

// Measured on the normalized 0 to 1 scale, so it means a thousandth of the knob's travel whatever
// the parameter's unit.
constexpr double kChangedBy = 0.001;
constexpr float kActiveDepth = 0.0001f;
constexpr double kOn = 0.5;
constexpr double kAudibleLevel = 0.001;
constexpr double kFilterAudible = 0.005;
constexpr double kFxAudible = 0.005;
constexpr double kSubOn = 0.001;
// Lies between one and two unison voices, so the settings ruled by kIfStacked need at least two.
constexpr double kStacked = 1.5;

using vxnode::pid::kOscOn;
constexpr int kLv[3] = {66, 61, 68};
constexpr int kSamplerOn = 292, kSampLevel = 293;
constexpr int kB[3][3] = {{327, 328, 329}, {330, 331, 332}, {342, 343, 344}}; // [filter][osc]
constexpr int kSB[3] = {823, 824, 825};
constexpr int kMix[3] = {1009, 1010, 1011};
constexpr int kTyp[3] = {24, 307, 336};
// One row per filter. These join the filter's card when they differ from their defaults; mix and
// type are added without that test.
constexpr int kSum[3][7] = {{22, 23, 238, 25, 178, 177, 311}, {304, 305, 306, 325, 324, 322, 323}, {333, 334, 335, 340, 339, 337, 338}};
constexpr int kRS[4] = {33, 34, 35, 36}, kRM[4] = {1072, 1073, 1164, 1165}, kRR[4] = {1074, 1075, 1166, 1167};
constexpr int kES[5] = {3, 4, 37, 38, 39};
// Runs parallel to kES: row e holds the settings of the envelope whose modulation source is
// kES[e].
constexpr int kEA[5][4] = {{77, 79, 80, 81}, {84, 86, 87, 88}, {517, 519, 520, 521}, {534, 536, 537, 538}, {551, 553, 554, 555}};
// Runs parallel to kLfoRate: the same index means the same LFO in both lists.
constexpr int kLfoSource[8] = {1, 2, 9, 10, 52, 53, 54, 55};
constexpr int kLfoRate[8] = {28, 50, 164, 167, 1213, 1227, 1241, 1255};
constexpr int kArpFeeds[4] = {883, 896, 909, 822};
constexpr int kArpMode = 43, kArpRate = 44, kArpGate = 222, kArpSwing = 221;
constexpr int kAttack = 3, kDecay = 4, kSustain = 5, kRelease = 6;
constexpr int kEnv1Source = 11;
constexpr int kMacroSource0 = 12, kMacroParam0 = 46;
constexpr int kXy1[2] = {18, 19}, kXy2[2] = {50, 51};

// Per oscillator: the settings its card may show, in card order.
enum Rule : unsigned char { kIfChanged, kIfSubOn, kType, kRuleA, kRuleB, kIfStacked };
constexpr Rule kOscRule[32] = {kIfChanged, kIfChanged, kIfChanged, kIfChanged, kIfSubOn,   kIfSubOn,   kIfChanged, kIfChanged,
                               kIfChanged, kIfChanged, kType,      kRuleA,     kType,      kRuleA,     kType,      kRuleB,
                               kType,      kRuleB,     kType,      kRuleB,     kIfChanged, kIfChanged, kIfChanged, kIfChanged,
                               kIfChanged, kIfChanged, kIfChanged, kIfChanged, kIfStacked, kIfStacked, kIfStacked, kIfChanged};
// Positions within a kOscSum row, not parameter ids; they must be moved along if entries are
// inserted before them.
constexpr int kSubEntry = 3, kUnisonEntry = 27;
// Each column is judged by the kOscRule entry at the same index. An entry of -1 means that this
// oscillator has no such setting, and it is skipped.
constexpr int kOscSum[3][32] = {
    {275, 1449, 276, 1066, 1423, 1426, 242, 755, 282, 859, 116, 117, 214, 760, 772, 763,
     773, 764,  774, 765,  114,  170,  115, 175, 1063, 59, 285, 37,  383, 386, 389, 211},
    {62,  1450, 63,  1067, 1424, 1427, 243, 756, 283, 860, 118, 119, 20, 761, 775, 766,
     776, 767,  777, 768,  171,  172,  176, -1,  1064, 65,  286, 64,  384, 387, 390, 212},
    {69,  1451, 70,  1068, 1425, 1428, 244, 757, 284, 861, 120, 121, 21, 762, 778, 769,
     779, 770,  780, 771,  173,  174,  -1,  -1,  1065, 72,  287, 71,  385, 388, 391, 213},
};

// One active route's target parameter with its section key; the key is empty when the name fits no
// section.
struct RoutePair {
  int param;
  std::string key;
};

// Holds what the cards share while they are built: the budget, the parameters already claimed and
// the active routes. Because a parameter goes to the first card that adds it, the order of the
// calls in analyze decides where it appears.
class Analysis {
public:
  Analysis(const iplug::IEditorDelegate& d, int budget) : d_(d), budget_(budget) {}

  bool usable(int p) const { return p >= 0 && p < d_.NParams() && d_.GetParam(p); }
  double value(int p) const { return usable(p) ? d_.GetParam(p)->Value() : 0.0; }
  // Both values pass through the same constrain, normalize and clamp, so rounding to steps does
  // not pass for an edit. On a linear 0 to 100 parameter, 0.05 off the default is 0.0005 and
  // ignored, while 0.5 off is 0.005 and counts.
  bool changed(int p) const {
    if (!usable(p)) return false;
    const iplug::IParam& prm = *d_.GetParam(p);
    const auto norm = [&prm](double v) { return std::clamp(prm.ToNormalized(prm.Constrain(v)), 0.0, 1.0); };
    return std::fabs(norm(prm.Value()) - norm(prm.GetDefault())) > kChangedBy;
  }
  void add(Group& g, int p) {
    // The insert comes last on purpose: a parameter refused for its range or for the budget is not
    // marked as claimed, and a repeated one costs no budget.
    if (!usable(p) || count_ >= budget_ || !seen_.insert(p).second) return;
    g.params.push_back(p);
    ++count_;
  }
  void addIfChanged(Group& g, int p) {
    if (changed(p)) add(g, p);
  }
  // Adds the routed parameters of one section in route order, whether or not their own values were
  // changed.
  void addSection(Group& g, const std::string& key) {
    for (const RoutePair& r : pairs_)
      if (r.key == key) add(g, r.param);
  }
  // A source also counts when it merely scales the depth of another active route.
  bool uses(int source) const {
    for (const vxnode::ModSlot& s : active_)
      if (s.source == source || s.depthModSource == source) return true;
    return false;
  }

  // Has to run before uses, addSection and pairs give useful answers, since it fills the lists
  // they read.
  void routes(const std::vector<vxnode::ModSlot>& slots) {
    for (const vxnode::ModSlot& s : slots) {
      if (s.bypass || s.source == 0 || s.dest == 0) continue;
      // A route with depth 0 still moves its target when a second source modulates the depth, so
      // either amount is enough.
      const bool moved = std::fabs(s.depth) > kActiveDepth || (s.depthModSource != 0 && std::fabs(s.depthModAmount) > kActiveDepth);
      if (!moved) continue;
      // Stored before the destination is looked up, so the source counts as used even if the
      // destination maps to no parameter.
      active_.push_back(s);
      const int p = vxmoddrag::modDestToParam(s.dest);
      if (p < 0 || !usable(p)) continue;
      pairs_.push_back({p, sectionOf(d_.GetParam(p)->GetName())});
    }
  }
  const std::vector<RoutePair>& pairs() const { return pairs_; }

private:
  const iplug::IEditorDelegate& d_;
  int budget_;
  int count_ = 0;
  std::unordered_set<int> seen_;
  std::vector<vxnode::ModSlot> active_;
  std::vector<RoutePair> pairs_;
};

// Drops a card that got no parameters, for instance because the budget ran out or earlier cards
// had claimed them.
void Emit(std::vector<Group>& out, Group&& g) {
  if (!g.params.empty()) out.push_back(std::move(g));
}

void OscCard(Analysis& a, Group& g, int n) {
  const int* col = kOscSum[n];
  for (int e = 0; e < 32; ++e) {
    const int p = col[e];
    if (p < 0) continue;
    switch (kOscRule[e]) {
    case kIfChanged: a.addIfChanged(g, p); break;
    case kIfSubOn:
      if (a.value(col[kSubEntry]) > kSubOn) a.addIfChanged(g, p);
      break;
    case kIfStacked:
      if (a.value(col[kUnisonEntry]) > kStacked) a.addIfChanged(g, p);
      break;
    case kType: break;
    case kRuleA:
      // With a type chosen, the amount appears if either the type or the amount was changed; a
      // default type with a default amount stays out.
      if (static_cast<int>(a.value(col[e - 1])) != 0 && (a.changed(col[e - 1]) || a.changed(p))) a.add(g, p);
      break;
    case kRuleB:
      // Here a type other than 0 is enough, even with the amount at its default.
      if (static_cast<int>(a.value(col[e - 1])) != 0) a.add(g, p);
      break;
    }
  }
}

} // namespace

bool startsWith_(const char* text, const char* prefix) {
  return text && prefix && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The table order is also the display order of the effect cards. Unused prefix slots are null, and
// a mixParam of -1 means that the effect has no mix to test or show.
const std::vector<FxDef>& fxDefs() {
  static const std::vector<FxDef> defs = {
      {"REVERB", {"Rev", "Fib Reverb", "Reverb"}, 1345, 13},
      {"DELAY", {"Delay", "Pi Delay", "Del "}, 1344, 14},
      {"CHORUS", {"Chorus", "Cho ", nullptr}, 1343, 103},
      {"FLANGER", {"Flanger", nullptr, nullptr}, 1346, 107},
      {"PHASER", {"Phaser", "Phs ", nullptr}, 1347, 111},
      {"DISTORTION", {"Dist", "Tesla Dist", nullptr}, 1341, 245},
      {"BITCRUSH", {"Crush", "Bit Crush", nullptr}, 1348, 249},
      {"RING MOD", {"Ring", nullptr, nullptr}, 1349, 251},
      {"COMPRESSOR", {"Comp", nullptr, nullptr}, 1342, 17},
      {"GRANULAR FX", {"Gran ", "Gran", nullptr}, 1350, 234},
      {"TREMOLO", {"Tremolo", "Trem", nullptr}, 1410, 1398},
      {"AUTO WAH", {"Wah", nullptr, nullptr}, 1352, 1135},
      {"EQ", {"EQ", nullptr, nullptr}, 1340, -1},
  };
  return defs;
}

std::string sectionOf(const char* name) {
  if (!name) return {};
  for (int n = 1; n <= 3; ++n) {
    // Appended piece by piece: GCC 12's release build sees a false overlap in literal + string.
    const std::string digit = std::to_string(n);
    std::string osc = "OSC", shortName = "O", mixedCase = "Osc";
    osc += digit;
    shortName += digit;
    shortName += ' ';
    mixedCase += digit;
    if (startsWith_(name, osc.c_str()) || startsWith_(name, shortName.c_str()) || startsWith_(name, mixedCase.c_str()))
      return osc;
  }
  if (startsWith_(name, "Samp")) return "SAMP";
  // The numbered filters must be tested before the plain "Filter" prefix, or "Filter2 Cutoff"
  // would be filed under F1.
  if (startsWith_(name, "F2 ") || startsWith_(name, "Filter2")) return "F2";
  if (startsWith_(name, "F3 ") || startsWith_(name, "Filter3")) return "F3";
  if (startsWith_(name, "Filter") || startsWith_(name, "F1 ")) return "F1";
  for (const FxDef& fx : fxDefs())
    for (const char* prefix : fx.prefix)
      if (startsWith_(name, prefix)) return std::string("FX:") + fx.label;
  return {};
}

std::vector<Group> analyze(const iplug::IEditorDelegate* delegate, const std::vector<vxnode::ModSlot>& slots, int budget) {
  std::vector<Group> out;
  if (!delegate) return out;
  Analysis a(*delegate, budget);
  // Comes first, because the cards below ask which sources and sections the routes touch.
  a.routes(slots);

  // Macros claim their share of the budget before the other cards but are appended last, so they
  // survive a tight budget and still stand at the end.
  Group macros{"MACROS", {}};
  for (int m = 0; m < 4; ++m)
    if (a.uses(kMacroSource0 + m)) a.add(macros, kMacroParam0 + m);

  bool oscUsed[3];
  for (int n = 0; n < 3; ++n) oscUsed[n] = a.value(kOscOn[n]) >= kOn && a.value(kLv[n]) > kAudibleLevel;
  const bool samplerUsed = a.value(kSamplerOn) >= kOn && a.value(kSampLevel) > kAudibleLevel;

  for (int n = 0; n < 3; ++n) {
    if (!oscUsed[n]) continue;
    Group g{"OSC " + std::to_string(n + 1), {}};
    // The level goes in first so that it leads the card, then routed settings, then changed ones.
    // What a route has already claimed is not added again by OscCard.
    a.add(g, kLv[n]);
    a.addSection(g, "OSC" + std::to_string(n + 1));
    OscCard(a, g, n);
    Emit(out, std::move(g));
  }
  if (samplerUsed) {
    Group g{"SAMPLER", {}};
    a.add(g, kSampLevel);
    a.addSection(g, "SAMP");
    Emit(out, std::move(g));
  }
  // The arpeggiator needs both a switched-on feed and a mode above 0.5, so a mode set without a
  // feed shows no card.
  const bool arpFed = std::any_of(std::begin(kArpFeeds), std::end(kArpFeeds), [&a](int p) { return a.value(p) > kOn; });
  if (arpFed && a.value(kArpMode) > kOn) {
    Group g{"ARP", {}};
    for (int p : {kArpRate, kArpGate, kArpSwing}) a.add(g, p);
    Emit(out, std::move(g));
  }
  for (int k = 0; k < 3; ++k) {
    // A filter counts as fed only by sources that passed their own test above; a silent oscillator
    // routed into it brings up no card.
    bool fed = samplerUsed && a.value(kSB[k]) >= kOn;
    for (int n = 0; n < 3; ++n) fed = fed || (oscUsed[n] && a.value(kB[k][n]) >= kOn);
    if (!fed || a.value(kMix[k]) <= kFilterAudible) continue;
    Group g{"FILTER " + std::to_string(k + 1), {}};
    a.add(g, kMix[k]);
    a.add(g, kTyp[k]);
    std::string section = "F";
    section += std::to_string(k + 1);
    a.addSection(g, section);
    for (int p : kSum[k]) a.addIfChanged(g, p);
    Emit(out, std::move(g));
  }
  {
    Group g{"AMP", {}};
    a.add(g, kAttack);
    a.add(g, kRelease);
    Emit(out, std::move(g));
  }
  {
    Group g{"MOTION", {}};
    for (int i = 0; i < 8; ++i)
      if (a.uses(kLfoSource[i])) a.add(g, kLfoRate[i]);
    Emit(out, std::move(g));
  }
  for (int r = 0; r < 4; ++r) {
    if (!a.uses(kRS[r])) continue;
    Group g{"RANDOM " + std::to_string(r + 1), {}};
    a.add(g, kRM[r]);
    a.add(g, kRR[r]);
    Emit(out, std::move(g));
  }
  if (a.uses(kXy1[0]) || a.uses(kXy1[1])) {
    Group g{"XY 1", {}};
    a.add(g, 346);
    a.add(g, 347);
    Emit(out, std::move(g));
  }
  if (a.uses(kXy2[0]) || a.uses(kXy2[1])) {
    Group g{"XY 2", {}};
    a.add(g, 1176);
    a.add(g, 1177);
    Emit(out, std::move(g));
  }
  for (int e = 0; e < 5; ++e) {
    if (!a.uses(kES[e])) continue;
    // Numbering starts at 2 because the AMP card stands for envelope 1. The view reads this number
    // back from the name to pick the graph.
    Group g{"ENV " + std::to_string(e + 2), {}};
    for (int p : kEA[e]) a.add(g, p);
    Emit(out, std::move(g));
  }
  // Decay and sustain join the AMP card when envelope 1 also works as a modulation source. They
  // are added after the envelope cards and so draw on what is left of the budget.
  if (a.uses(kEnv1Source))
    for (Group& g : out)
      if (g.name == "AMP") {
        a.add(g, kDecay);
        a.add(g, kSustain);
      }
  // Kept in a separate list so that the effects claim their routed parameters before MORE collects
  // the rest, yet are displayed after it.
  std::vector<Group> effects;
  for (const FxDef& fx : fxDefs()) {
    if (a.value(fx.onParam) < kOn || (fx.mixParam >= 0 && a.value(fx.mixParam) <= kFxAudible)) continue;
    Group g{fx.label, {}};
    if (fx.mixParam >= 0) a.add(g, fx.mixParam);
    a.addSection(g, std::string("FX:") + fx.label);
    Emit(effects, std::move(g));
  }
  {
    Group g{"MORE", {}};
    // Takes the routed parameters that no earlier card claimed; add drops the others as
    // duplicates.
    for (const RoutePair& r : a.pairs()) a.add(g, r.param);
    Emit(out, std::move(g));
  }
  for (Group& g : effects) out.push_back(std::move(g));
  Emit(out, std::move(macros));
  return out;
}

} // namespace vxsimple
