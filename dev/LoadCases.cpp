// The load test's case lines: which loader a line goes to, the files a
// "SEED " line writes from the current state, and the checks that look at
// what a tuning, picture, drawing or mesh file decoded to.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"
#include "dev/LoadTest.h"
#include "io/ArpPatternFile.h"
#include "state/StateRecord.h"
#include "wavetable/editor/Mesh.h"

namespace vxdev {

namespace {

constexpr std::size_t kMaxKindChars = 11;
constexpr const char* kSeedPrefix = "SEED ";
constexpr int kSvgWaveSlot = 3;
constexpr int kMeshFrames = 256;
constexpr int kMeshSamples = 512;
// How long each check's diagnostic line may be.
constexpr std::size_t kLineChars = 199, kSvgChars = 119, kObjChars = 159;

// Joins messages with "; ", so the loader's text and a check's diagnostics share one line. An
// empty err gets no separator in front.
void Append(std::string& err, const std::string& msg) {
  if (!err.empty()) err += "; ";
  err += msg;
}

// The loader's own message first: a program preset's refusal arrives in the
// instrument's last load error while the test keeps the loads quiet.
void TakeLoaderMessage(Corvalith& plug, std::string& err) {
  if (!plug.lastLoadError().empty()) {
    Append(err, plug.lastLoadError());
    // Cleared once taken, or the next case would report the same refusal again.
    plug.devChecks().clearLoadError();
  }
}

// Only s is lowered, so tail must be given in lower case: ".SCL" at the end of a path matches
// ".scl".
bool EndsWithNoCase(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

// Non-finite values (every exponent bit set) and the largest finite magnitude.
struct Stats {
  std::size_t nonFinite = 0;
  float maxAbs = 0.0f;
  // Adds to what earlier calls found, so several buffers can share one result. A NaN or infinity
  // is counted and kept out of the maximum, which would otherwise tell nothing about the finite
  // values.
  void add(const float* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(v[i])) {
        ++nonFinite;
      } else if (std::fabs(v[i]) > maxAbs) {
        maxAbs = std::fabs(v[i]);
      }
    }
  }
  void add(const std::vector<float>& v) { add(v.data(), v.size()); }
};

// Imports the file the way a dropped one is, then measures the tuning now in force. The result is
// the import's own answer; the figures are added to err on success as well and do not turn a load
// into a failure.
bool TuningCheck(Corvalith& plug, const std::string& path, std::string& err) {
  const bool r = plug.handleDroppedPresetOrTuning(path.c_str());
  TakeLoaderMessage(plug, err);
  // Which reader refused the file, from what the import said of it.
  int rejectCode = 0;
  const std::string& status = plug.tuning().status();
  // The status text is consulted for tuning files alone, so a path of another type keeps
  // failKind=0 whatever the status says.
  const bool tuningFile = EndsWithNoCase(path, ".scl") || EndsWithNoCase(path, ".tun");
  if (tuningFile && status.rfind("Scala file rejected", 0) == 0) rejectCode = 1;
  if (tuningFile && status.rfind("AnaMark .tun rejected", 0) == 0) rejectCode = 2;
  const vxstate::Tuning t = plug.tuning().current();
  // Distance of the base frequency from middle C in cents: twice middle C gives 1200. A base that
  // is not finite or not above 1 Hz gives 0, which keeps the logarithm from bad input.
  const double c0 = std::isfinite(t.baseHz) && t.baseHz > 1.0 ? 1200.0 * std::log2(t.baseHz / vxstate::Tuning::kMiddleC)
                                                               : 0.0;
  int badOffs = 0;
  float maxOffs = 0.0f;
  for (int i = 0; i < 128; ++i) {
    // How far note i lies from equal temperament, in cents. With c0 at 0, note 69 and a table
    // entry of 900 give -900 + 900 = 0, so an ordinary tuning shows maxOffs=0.
    const float v = static_cast<float>(c0 + ((i - 60) * -100.0 + t.notes[static_cast<std::size_t>(i)]));
    if (!std::isfinite(v)) ++badOffs;
    else if (std::fabs(v) > maxOffs) maxOffs = std::fabs(v);
  }
  Append(err, Fmt("scl=%d failKind=%d base=%.6g badOffs=%d maxOffs=%.4g", t.active ? 1 : 0, rejectCode, t.baseHz,
                  badOffs, static_cast<double>(maxOffs))
                  .substr(0, kLineChars));
  return r;
}

bool ImageCheck(const std::string& path, std::string& err) {
  std::vector<float> a, b, red, green, blue;
  // The picture is decoded three ways: with the flag off, with it on, and into separate colour
  // channels. One success is enough for the case to pass; the three dec digits show which ones
  // worked.
  const bool da = Corvalith::decodeImageToWtGrid(path.c_str(), a, false);
  const bool db = Corvalith::decodeImageToWtGrid(path.c_str(), b, true);
  const bool dc = Corvalith::decodeImageToWtGridRGB(path.c_str(), red, green, blue, false);
  Stats sa, sb, sc;
  sa.add(a);
  sb.add(b);
  for (const auto* v : {&red, &green, &blue}) sc.add(*v);
  // The third size is the red channel's alone, while the third non-finite count and maximum cover
  // red, green and blue together.
  Append(err, Fmt("dec=%d%d%d n=%zu/%zu/%zu nonfinite=%zu/%zu/%zu max=%.4g/%.4g/%.4g", da ? 1 : 0, db ? 1 : 0,
                  dc ? 1 : 0, a.size(), b.size(), red.size(), sa.nonFinite, sb.nonFinite, sc.nonFinite,
                  static_cast<double>(sa.maxAbs), static_cast<double>(sb.maxAbs), static_cast<double>(sc.maxAbs))
                  .substr(0, kLineChars));
  return da || db || dc;
}

bool SvgCheck(Corvalith& plug, const std::string& path, std::string& err) {
  // The decoder receives a bare pointer without a length, so the buffer must have the full frame
  // size beforehand.
  std::vector<float> frame(Corvalith::kCustomWaveFrameLen, 0.0f);
  const bool f = Corvalith::svgFileToFrame(path.c_str(), frame.data());
  Stats s;
  if (f) s.add(frame);
  Append(err,
         Fmt("frame=%d nonfinite=%zu max=%.4g", f ? 1 : 0, s.nonFinite, static_cast<double>(s.maxAbs)).substr(0, kSvgChars));
  // The wave slot is loaded only after the frame decoded, so a drawing that fails there never
  // reaches loadSvgAsWT.
  return f && plug.loadSvgAsWT(kSvgWaveSlot, path.c_str());
}

// Reads the mesh and, if that works, converts it once in each of the two modes to look for bad
// values. Only the reading decides the result; the conversion shows in the figures.
bool MeshCheck(const std::string& path, std::string& err) {
  vxmesh::Mesh mesh;
  const bool ok = vxmesh::loadObj(path.c_str(), mesh);
  Stats s[2];
  if (ok) {
    const float params[6] = {0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
    std::vector<float> positions(kMeshFrames);
    // Spreads the 256 positions evenly over 0 to 1 with both ends included: k=51 gives 0.2 and
    // k=255 gives 1. The divisor is kMeshFrames - 1 and must follow it.
    for (int k = 0; k < kMeshFrames; ++k) positions[static_cast<std::size_t>(k)] = static_cast<float>(k) / 255.0f;
    std::vector<float> out;
    for (int mode = 0; mode < 2; ++mode) {
      vxmesh::meshToLum(mesh, params, mode, positions.data(), kMeshFrames, kMeshSamples, out);
      // Measured inside the loop because the next mode reuses the same buffer.
      s[mode].add(out);
    }
  }
  Append(err, Fmt("obj=%d nonfinite=%zu/%zu max=%.4g/%.4g", ok ? 1 : 0, s[0].nonFinite, s[1].nonFinite,
                  static_cast<double>(s[0].maxAbs), static_cast<double>(s[1].maxAbs))
                  .substr(0, kObjChars));
  return ok;
}

// Writes a file from the instrument's present state, so a later line of the list can load it back.
// Envelope, LFO and pattern are taken at index 0, the same index Load uses for them.
bool Seed(Corvalith& plug, const std::string& kind, const std::string& path, std::string& err) {
  const char* p = path.c_str();
  if (kind == "vxmx") return plug.saveMatrixFile(p);
  if (kind == "vxenv") return plug.saveEnvPreset(0, p);
  if (kind == "vxlfo") return plug.saveLfoPreset(0, p);
  if (kind == "vxarp") {
    std::string why;
    return vxarpfile::SavePatternFile(path, plug.dsp().params(), 0, -1, why);
  }
  Append(err, "SEED: bilinmeyen tur " + kind);
  return false;
}

// Sends the path to the loader of its kind, with index 0 where a loader takes an oscillator, LFO
// or envelope. Loaders that return a number pass when it is above 0. An unknown kind fails with a
// message, so a misspelt line shows up as a rejected case.
bool Load(Corvalith& plug, const std::string& kind, const std::string& path, std::string& err) {
  const char* p = path.c_str();
  if (kind == "wt" || kind == "wtwav") return plug.loadWtOntoOsc(0, p);
  // The last character of the kind is the conversion mode: "conv2" gives '2' - '0' = 2.
  if (kind == "conv0" || kind == "conv1" || kind == "conv2") return plug.convertSampleToWt(0, p, kind.back() - '0');
  if (kind == "osc") return plug.loadOscWav(0, p, true, -1);
  if (kind == "sampler") return plug.loadSamplerFromWav(path, true);
  if (kind == "noise") return plug.loadNoiseSampleFile(path, -1);
  if (kind == "exs") return plug.loadExs(path) > 0;
  if (kind == "sf2") return plug.loadSf2(path, true, -1, 255, 0) > 0;
  if (kind == "dspreset") return plug.loadDspreset(path, true) > 0;
  if (kind == "vxlfo") return plug.loadLfoPreset(0, p);
  if (kind == "vxenv") return plug.loadEnvPreset(0, p);
  if (kind == "vxmx") return plug.loadMatrixFile(p);
  if (kind == "vxfxp") return plug.loadFxPresetFile(p);
  if (kind == "vxarp") {
    std::string why;
    return vxarpfile::LoadPatternFile(path, plug.dsp().params(), 0, -1, why);
  }
  if (kind == "vxpreset") {
    const bool ok = plug.loadVxwpFile(p);
    TakeLoaderMessage(plug, err);
    return ok;
  }
  if (kind == "tuning") return TuningCheck(plug, path, err);
  if (kind == "image") return ImageCheck(path, err);
  if (kind == "svg") return SvgCheck(plug, path, err);
  if (kind == "obj") return MeshCheck(path, err);
  Append(err, "bilinmeyen tur " + kind);
  return false;
}

} // namespace

// Splits a line at its first bar: "SEED vxlfo|a.vxlfo" saves an LFO to a.vxlfo and "vxlfo|a.vxlfo"
// loads it. Later bars stay in the path. err is added to, not emptied, so the caller clears it
// before a case.
bool runLoadCase(Corvalith& plug, const std::string& line, std::string& err) {
  const bool seed = line.rfind(kSeedPrefix, 0) == 0;
  const std::string body = seed ? line.substr(5) : line;
  const std::size_t bar = body.find('|');
  // The bar's position is the length of the kind. An empty kind, or one longer than 11 characters,
  // is not taken as a kind and the line is treated as a plain path.
  if (bar >= 1 && bar <= kMaxKindChars && bar != std::string::npos) {
    const std::string kind = body.substr(0, bar), path = body.substr(bar + 1);
    return seed ? Seed(plug, kind, path, err) : Load(plug, kind, path, err);
  }
  // No kind: an SFZ instrument or a program preset, by the whole line.
  if (EndsWithNoCase(line, ".sfz")) return plug.loadSfz(line, true, true, false, -1, 255) > 0;
  const bool ok = plug.loadVxwpFile(line.c_str());
  TakeLoaderMessage(plug, err);
  return ok;
}

} // namespace vxdev
