// Temporary bodies so the contract links; replaced file by file.
#include "params/BlockDeclarers.h"
#include "params/Display.h"
#include "params/OscParamMap.h"
#include "params/ParamSet.h"
#include "params/Parse.h"

namespace vxparams {
// The single entry and the count of 1 below belong together, since the extern declaration carries
// no array length for a loop to use.
const int kTimeParamIdx[] = {3};
const int kNumTimeParams = 1;
const int kPercentParamIdx[6] = {520, 537, 554, 522, 539, 556};
// Does not call the four steps below, so giving one of them a body does not change what this does.
void finishDeclarations(ParamTable&) {}
void attachTimeDisplays(ParamTable&) {}
void attachTextEntry(ParamTable&) {}
void attachPercentParams(ParamTable&) {}
void markRetired(ParamTable&) {}
void declareEnvBlock(ParamTable&, const std::array<int, 17>&, const char*) {}
void declareCompBand(ParamTable&, const std::array<int, 4>&, const char*) {}
void declareEqBand(ParamTable&, const std::array<int, 7>&, int, int, double) {}
void declareRandSync(ParamTable&, int, const char*) {}
// Value-initialised, so all 50 rows hold zeros, the id that means no destination.
const std::array<Triple, kNumOscModDst> kVxOscModDst{};
void vxBuildOscPrmMap_(VxOscPrmMap&, const ParamTable&, const ParamToModDest&) {}
// The static gives the returned reference a lifetime beyond the call. The map has no triples and
// its sync entries are -1.
const VxOscPrmMap& vxOscPrmMap_(const ParamTable&, const ParamToModDest&) { static VxOscPrmMap m; return m; }
// False is the declared answer for a copy that changed nothing.
bool copyOscParams(const VxOscPrmMap&, const ParamTable&, int, int) { return false; }
int remapOscModDest(const VxOscPrmMap&, int, int, int) { return 0; }
}  // namespace vxparams

namespace vxparse {
std::string lowerTrim(const char*) { return {}; }
// Neither output is written, so a caller may use them only after a true result.
bool readNum(const char*, double&, const char*&) { return false; }
// A default Canon has ok = false, which reads as text that is not a number.
Canon canon(const char*) { return {}; }
bool parseParamText(const iplug::IParam&, const char*, double&) { return false; }
bool percentFirst(const iplug::IParam&, const char*, double&) { return false; }
}  // namespace vxparse

namespace vxdisplay {
// The string is left as the caller passed it, here and in the other void display bodies.
void volumeDb(double, std::string&) {}
DisplayFunc solfeggioCutoff(const vxparams::ParamTable&) { return nullptr; }
void solfeggioCutoff(double, int, std::string&) {}
DisplayFunc phiQ(const vxparams::ParamTable&) { return nullptr; }
void phiQ(double, int, std::string&) {}
DisplayFunc macroValue(const vxparams::ParamTable&, int) { return nullptr; }
void macroValue(double, bool, std::string&) {}
DisplayFunc waveSlotName(const iplug::IParam&) { return nullptr; }
void signedPercent(double, std::string&) {}
void midGainDb(double, std::string&) {}
void time(double, std::string&) {}
void percent(double, std::string&) {}
void setWaveLibraryNames(WaveLibraryNames) {}
}  // namespace vxdisplay
