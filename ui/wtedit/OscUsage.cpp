/*
 * Works out which oscillators take part in the sound and how, from parameter values and live
 * modulation. readParams takes the parameter side into a ParamReads that a caller can keep, and
 * compute joins it with modulation depths read afresh. compute seeds use from audibility, adds
 * ring partners, then spreads use back through frequency modulation and sync, so the order of its
 * loops matters. badge and key turn the resulting Usage into text and into a number for comparing.
 */
#include "ui/wtedit/OscUsage.h"

#include "app/EditorFace.h"
#include "framework/graphics/IControl.h"
#include "framework/plugin/IParam.h"
#include "ui/mod/ModParamMap.h"
#include "engine/core/EngineParamIds.h"

namespace vxoscuse {

namespace {

constexpr const auto& kOnParam = vxnode::pid::kOscOn;
constexpr int kLevel[3] = {66, 61, 68};
// Row i modulates (or rings with) column j; -1 none.
constexpr int kFm[3][3] = {{-1, 114, 170}, {171, -1, 172}, {173, 174, -1}};
// Symmetric, as one amount serves both members of a pair: 115 stands at [0][1] and [1][0], so
// raising it can mark both.
constexpr int kRm[3][3] = {{-1, 115, 175}, {115, -1, 176}, {175, 176, -1}};
constexpr int kSync2To1 = 758;
constexpr int kSync3To1 = 759;
constexpr double kActiveValue = 1e-9;
constexpr float kActiveDepth = 0.0001f;
constexpr int kFmPasses = 3;

const iplug::IParam* paramOf(const iplug::igraphics::IControl* c, int idx) {
  const auto* d = c ? c->GetDelegate() : nullptr;
  return d && idx >= 0 && idx < d->NParams() ? d->GetParam(idx) : nullptr;
}

bool above(const iplug::igraphics::IControl* c, int idx, double limit) {
  const iplug::IParam* p = paramOf(c, idx);
  return p && p->Value() > limit;
}

} // namespace

namespace {

// Live modulation of the parameter's destination has depth.
bool modulated(const Corvalith* plug, int paramIdx) {
  const int dest = vxmoddrag::paramToModDest(paramIdx);
  return dest >= 1 && dest <= 788 && plug && vxface::modView(*plug).destAbs(dest) > kActiveDepth;
}

} // namespace

bool paramActive(const iplug::igraphics::IControl* control, int paramIdx) {
  if (above(control, paramIdx, kActiveValue)) return true;
  return modulated(vxapp::instrumentFor(control), paramIdx);
}

ParamReads readParams(const iplug::igraphics::IControl* control) {
  ParamReads r;
  const auto* d = control ? control->GetDelegate() : nullptr;
  if (!d) return r;
  r.held = d->NParams() == 0 ? ParamReads::kNoParams : ParamReads::kHeld;
  if (r.held != ParamReads::kHeld) return r;
  for (int i = 0; i < 3; ++i) {
    r.on[i] = above(control, kOnParam[i], 0.5);
    r.level[i] = above(control, kLevel[i], kActiveValue);
    for (int j = 0; j < 3; ++j) {
      r.rm[i][j] = kRm[i][j] >= 0 && above(control, kRm[i][j], kActiveValue);
      r.fm[i][j] = kFm[i][j] >= 0 && above(control, kFm[i][j], kActiveValue);
    }
  }
  r.sync2 = above(control, kSync2To1, 0.5);
  r.sync3 = above(control, kSync3To1, 0.5);
  return r;
}

Usage compute(const iplug::igraphics::IControl* control) { return compute(control, readParams(control)); }

Usage compute(const iplug::igraphics::IControl* control, const ParamReads& r) {
  Usage u;
  // Without a delegate the defaults stand, all true, so the display is not veiled as unused.
  if (r.held == ParamReads::kNoDelegate) return u;
  if (r.held == ParamReads::kNoParams) {
    for (int i = 0; i < 3; ++i) u.on[i] = u.audible[i] = u.used[i] = false;
    return u;
  }
  const Corvalith* plug = vxapp::instrumentFor(control);
  for (int i = 0; i < 3; ++i) {
    u.on[i] = r.on[i];
    u.audible[i] = u.on[i] && (r.level[i] || modulated(plug, kLevel[i]));
    u.used[i] = u.audible[i];
  }
  // j != i comes first, so the -1 of the diagonal never reaches modulated. A ring partner needs
  // only its switch on; its own level may be zero.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (j != i && u.on[i] && u.on[j] && (r.rm[i][j] || modulated(plug, kRm[i][j]))) {
        u.rmWith[i] |= 1 << j;
        u.used[i] = true;
      }
  // Use travels from the modulated oscillator back to its modulator. With only oscillator 3
  // audible, 2 modulating 3 and 1 modulating 2, the first pass marks 2 and the second marks 1,
  // because 1 was looked at before 2 was marked.
  for (int pass = 0; pass < kFmPasses; ++pass) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (j != i && u.on[i] && u.used[j] && (r.fm[i][j] || modulated(plug, kFm[i][j]))) {
          u.fmTo[i] |= 1 << j;
          u.used[i] = true;
        }
    if (u.on[0] && ((r.sync2 && u.used[1]) || (r.sync3 && u.used[2]))) {
      u.sync = true;
      u.used[0] = true;
    }
  }
  return u;
}

std::string badge(const Usage& u, int osc) {
  if (osc < 0 || osc > 2) return {};
  const auto digits = [](int bits) {
    std::string s;
    for (int j = 0; j < 3; ++j)
      if (bits & (1 << j)) s += static_cast<char>('1' + j);
    return s;
  };
  std::string t;
  if (u.fmTo[osc]) t = "FM>" + digits(u.fmTo[osc]);
  if (u.rmWith[osc]) t += (t.empty() ? "" : "  ") + std::string("RMx") + digits(u.rmWith[osc]);
  if (osc == 0 && u.sync) t += (t.empty() ? "" : "  ") + std::string("SYNC");
  return t;
}

// One bit for sync and nine per oscillator make 28 bits, so an int holds every field without
// overlap.
int key(const Usage& u) {
  int k = u.sync ? 1 : 0;
  for (int i = 0; i < 3; ++i) {
    k = (k << 1) | (u.on[i] ? 1 : 0);
    k = (k << 1) | (u.audible[i] ? 1 : 0);
    k = (k << 1) | (u.used[i] ? 1 : 0);
    k = (k << 3) | (u.fmTo[i] & 7);
    k = (k << 3) | (u.rmWith[i] & 7);
  }
  return k;
}

} // namespace vxoscuse
