#pragma once
// The effects' biquad section with the two designs the reverb and the chorus
// ask for by name.
#include "engine/core/Biquad.h"

namespace vxnode::timefx {

struct Section : Biquad {
  void peak(double rate, double f, double qv, double db) { design_(rate, kPeak, f, qv, db); }
  void shelf(double rate, double f, double qv, double db, bool high) {
    design_(rate, high ? kHighShelf : kLowShelf, f, qv, db);
  }
  float run(float x) { return tick(x); }

private:
  void design_(double rate, std::int32_t t, double f, double qv, double db) {
    design = kCookbook;
    sampleRate = rate;
    type = t;
    freq = static_cast<float>(f);
    q = static_cast<float>(qv);
    gainDb = static_cast<float>(db);
    recalc();
  }
};

} // namespace vxnode::timefx
