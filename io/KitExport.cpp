/*
 * Turns sampler zones into audio files and the SFZ text that maps them. exportKit works out the
 * kit folder, cuts the played frame range out of each zone's data, saves it and appends the line
 * kitRegionLine builds for it. Because the file holds only that range, kitRegionLine shifts the
 * loop points by the range's start. The text grows in memory and is saved last, so it names only
 * samples that were saved before it.
 */
#include "io/KitExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "framework/platform/VXPlatform.h"
#include "framework/plugin/SaveFile.h"
#include "io/WavWriter.h"

namespace vxkit {

namespace {

// Keeps the logarithm finite: a gain of 0 is written as 20 * log10(0.0001) = -80 dB, not minus
// infinity.
constexpr float kMinGain = 0.0001f;

// Numbers in the text never depend on the locale's decimal separator.
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  // snprintf follows the C locale and may print 0,5. The format asks for no digit grouping, so a
  // comma here can only be the decimal separator.
  std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

} // namespace

std::string kitRegionLine(const vxnode::PolySamplerLayer::Zone& z, int start, int end, const std::string& file) {
  char head[512];
  std::snprintf(head, sizeof head, "<region> sample=%s lokey=%d hikey=%d pitch_keycenter=%d", file.c_str(), z.keyLo, z.keyHi,
                z.rootKey);
  std::string s = head;
  auto item = [&s](const std::string& key, const std::string& value) { s += " " + key + "=" + value; };
  const int length = end - start;
  if (z.noExtend == 1) s += " vx_noextend=1";
  if (z.reverse == 1) s += " reverse=on";
  if (static_cast<int>(z.tuneCents) != 0) item("tune", std::to_string(static_cast<int>(z.tuneCents)));
  const float volume = 20.0f * std::log10(std::max(z.gain, kMinGain));
  if (std::abs(volume) > 0.1f) item("volume", fixed(volume, 1));
  if (std::abs(z.pan) > 0.01f) item("pan", std::to_string(static_cast<int>(z.pan * 100.0f)));
  // A zone's upper velocity is exclusive and the text's is inclusive, hence top - 1. Two layers
  // meeting at 0.5 both round 63.5 to 64: the lower gets hivel=63, the upper lovel=64, with no gap
  // or overlap. A velHi of 1.0 keeps 127, which the subtraction would lose.
  const int lo = static_cast<int>(std::lround(z.velLo * 127.0f));
  const int top = static_cast<int>(std::lround(z.velHi * 127.0f));
  const int hi = z.velHi >= 1.0f ? 127 : top <= 0 ? 0 : std::min(top - 1, 127);
  if (lo > 0 || hi <= 126) {
    item("lovel", std::to_string(std::clamp(lo, 0, 127)));
    item("hivel", std::to_string(hi));
  }
  // One-shot wins over any loop mode, and ping-pong over the sustain flag.
  if (z.loopMode >= 0 || z.oneShot)
    item("loop_mode", z.oneShot           ? "one_shot"
                      : z.loopMode == 0     ? "no_loop"
                      : z.loopMode == 2     ? "loop_pingpong"
                      : z.sustainLoop != 0  ? "loop_sustain"
                                            : "loop_continuous");
  // Loop points become relative to the cut file. With start 1000, loopStart 1500 and loopEnd 3000
  // the line says loop_start=500 and loop_end=1999, the zone's end being exclusive. The test for
  // short lengths keeps clamp's upper bound from falling below its lower one, which is undefined.
  if (z.loopStart >= 0) item("loop_start", std::to_string(length < 2 ? 0 : std::clamp(z.loopStart - start, 0, length - 1)));
  if (z.loopEnd >= 0) item("loop_end", std::to_string(length < 0 ? 0 : std::clamp(z.loopEnd - start - 1, 0, length)));
  // Negative means unset for the envelope values, so 0 is still written. Milliseconds become
  // seconds: 5 ms gives ampeg_attack=0.0050.
  if (z.attackMs >= 0.0f) item("ampeg_attack", fixed(z.attackMs * 0.001, 4));
  if (z.decayMs >= 0.0f) item("ampeg_decay", fixed(z.decayMs * 0.001, 4));
  if (z.sustain >= 0.0f) item("ampeg_sustain", fixed(z.sustain * 100.0, 2));
  if (z.releaseMs >= 0.0f) item("ampeg_release", fixed(z.releaseMs * 0.001, 4));
  if (z.filterType >= 0 && (z.filterType <= 3 || z.filter4Pole)) {
    static const char* const kTypes[] = {"none", "lpf_2p", "hpf_2p", "bpf_2p"};
    item("fil_type", z.filterType == 0 ? "none" : z.filter4Pole == 1 ? "lpf_4p" : kTypes[std::clamp(z.filterType, 0, 3)]);
  }
  if (z.cutoffHz >= 0.0f) item("cutoff", std::to_string(static_cast<int>(z.cutoffHz)));
  // The file's resonance is the peak's gain in dB, 0 at the least.
  if (z.resonance >= 0.0f)
    item("resonance", fixed(std::max(0.0f, vxnode::PolySamplerLayer::peakDbOfResonance(z.resonance)), 2));
  if (z.filterDrive > 0.0f) item("fil_drive", fixed(z.filterDrive, 2));
  if (z.playCount > 1) item("count", std::to_string(z.playCount));
  if (z.filter24dB == 1) s += " fil_slope=24";
  const std::pair<const char*, int> fades[] = {{"xfin_lovel", z.xfinVelLo},  {"xfin_hivel", z.xfinVelHi},
                                               {"xfout_lovel", z.xfoutVelLo}, {"xfout_hivel", z.xfoutVelHi},
                                               {"xfin_lokey", z.xfinKeyLo},  {"xfin_hikey", z.xfinKeyHi},
                                               {"xfout_lokey", z.xfoutKeyLo}, {"xfout_hikey", z.xfoutKeyHi},
                                               {"sw_lokey", z.swLoKey},      {"sw_hikey", z.swHiKey},
                                               {"sw_last", z.swLast},        {"sw_default", z.swDefault}};
  // Key 0 and velocity 0 are real values, so only negatives count as unset.
  for (const auto& [key, v] : fades)
    if (v >= 0) item(key, std::to_string(v));
  if (z.chokeGroup > 0) item("group", std::to_string(z.chokeGroup));
  if (z.offBy > 0) {
    item("off_by", std::to_string(z.offBy));
    if (z.offMode != 1 && z.offTimeMs > 0.0f) s += " off_mode=time off_time=" + fixed(z.offTimeMs * 0.001, 4);
    else if (z.offMode != 1) s += " off_mode=normal";
  }
  if (z.eqOn == 1)
    for (int b = 0; b < 3; ++b) {
      const auto& band = z.eqBands[static_cast<std::size_t>(b)];
      // A skipped flat band keeps its number: with only the second band raised, the line holds eq2
      // and no eq1.
      if (std::abs(band.gainDb) < 0.01f) continue;
      const std::string n = std::to_string(b + 1);
      s += " eq" + n + "_freq=" + std::to_string(static_cast<int>(band.freqHz)) + " eq" + n + "_gain=" + fixed(band.gainDb, 2) +
           " eq" + n + "_bw=" + fixed(band.bwOct, 3);
    }
  return s + "\n";
}

std::string exportKit(const std::string& path, const std::vector<KitZone>& zones) {
  if (path.empty()) return "Failed: no path";
  const std::filesystem::path p = vxfile::u8ToPath(path);
  // The name without its last extension: ".sfz" alone names no kit (the
  // library's stem would keep it whole and hide the kit in a dot folder).
  std::string name = p.filename().string();
  // Only the last dot counts: Brass.v2.sfz gives Brass.v2, while .sfz leaves nothing and becomes
  // kit.
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  if (name.empty()) name = "kit";
  const std::filesystem::path folder = p.parent_path() / name;
  // The error is not looked at here; if nothing can be saved below, the count of 0 gives the
  // message.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (zones.empty()) return "Empty: keyboard has no samples";
  std::string text = std::string(kKitHeadLine) + "\n";
  int written = 0;
  for (std::size_t j = 0; j < zones.size(); ++j) {
    const KitZone& k = zones[j];
    const auto& z = k.zone;
    const int n = k.data->frames();
    const int start = std::clamp(std::max(z.startFrame, 0), 0, n);
    // An endFrame of 0 or less means the end of the data. For 48000 frames, start 1000 and end 0
    // give [1000, 48000); an empty range writes nothing.
    const int end = z.endFrame <= 0 ? n : std::min(z.endFrame, n);
    if (start >= end) continue;
    // Named by zone index, so a skipped zone leaves a gap: smp_000, smp_002.
    char file[32];
    std::snprintf(file, sizeof file, "smp_%03d.wav", static_cast<int>(j));
    const std::vector<float> none;
    // The right channel must reach the end of the range, or the zone is written in mono.
    const bool stereo = k.data->stereo && static_cast<int>(k.data->right.size()) >= end;
    const std::string bytes = vxwav::wavRangeBytes(k.data->left, stereo ? k.data->right : none, start, end,
                                                   static_cast<int>(z.sampleRate), 16, false);
    std::string error;
    // A zone that can't be saved is dropped alone, without a region line; the final status counts
    // only the files saved.
    if (bytes.empty() || !iplug::SaveFileAtomically((folder / file).string(), bytes, error)) continue;
    if (j == 0 || z.groupId != zones[j - 1].zone.groupId) text += "<group>\n";
    text += kitRegionLine(z, start, end, file);
    ++written;
  }
  if (written == 0) return "Failed: could not write samples";
  std::string error;
  if (!iplug::SaveFileAtomically((folder / (name + ".sfz")).string(), text, error)) return "Failed: cannot write .sfz";
  return "Saved kit (" + std::to_string(written) + " samples)";
}

} // namespace vxkit
