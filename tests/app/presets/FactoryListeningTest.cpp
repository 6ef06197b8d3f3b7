// The factory bank as a listener meets it: every preset and the init patch,
// loaded from its shipped file and played through the instrument's MIDI and
// block entries on its category's material once its load's fade has passed.
// Each keeps below -1 dBFS true peak on a full-velocity chord, on a phrase,
// on its category's material at velocity 127 and on that phrase at full
// velocity after a rest, sits
// within 3 LU of its category's median loudness (BS.1770) on what a
// musician plays first, a C major chord and a single C4 held two seconds,
// each at velocity 100 and at 127, and is no quieter at 127, sounds in the octave its recipe
// and category say (the fundamental of a held key, by phase) with that
// fundamental heard beside its partials and no strong line under it, a
// bass's lowest key above 30 Hz,
// arpeggiates from the first beat when it is an arpeggio, spreads in stereo
// when it claims width (as every pad, texture and lead does unless its name
// says mono), plays louder when struck harder when it says so, a riser
// rises and opens, and keeps its name, author, style and description
// through a load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "presets/FactoryBank.h"
#include "presets/PresetLibrary.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;
constexpr double kPeakCeilingDb = -1.0;
constexpr double kLoudnessSpreadLu = 3.0;
constexpr double kRegisterCents = 50.0;
constexpr double kWideCorrelation = 0.9;
constexpr double kVelocityDb = 3.0;
constexpr double kHarderNotQuieterLu = 0.5;
constexpr double kFundamentalUnderDb = 30.0; // the most a fundamental lies under the strongest partial
constexpr double kStrongPartialDb = 25.0;    // a line this near the strongest sets the pitch heard
constexpr double kLowestPartialHz = 15.0;
constexpr double kSubSonicHz = 30.0; // under it a factory sound plays nothing strong
constexpr double kLineSpan = 1.08; // a line is the strongest within 8 % of its frequency either side
constexpr double kPartialCents = 100.0;
constexpr double kLowestBassHz = 30.0;        // a bass's fundamental at its lowest usual key, C2
constexpr int kLowestBassKey = 36;
constexpr double kRiseDb = 3.0, kOpenDb = 6.0; // a riser's growth in level and in its top
constexpr double kBeat = 0.5;               // seconds, at the default 120 BPM
constexpr int kOnsetsInFirstBeat = 2;       // four a second
constexpr double kFirstOnsetLatest = 0.06;  // seconds
constexpr double kMiddleCHz = 261.6255653;
constexpr int kKey = 60;

std::int64_t at(double seconds) { return static_cast<std::int64_t>(seconds * kRate); }

// What a category is played with for its loudness.
enum class Material { Chord, Phrase, Hits };

Material materialOf(const std::string& category) {
  if (category == "Drum") return Material::Hits;
  if (category == "Bass" || category == "Lead" || category == "Pluck" || category == "FX") return Material::Phrase;
  return Material::Chord;
}

bool arpeggiates(const std::string& category) { return category == "Arp" || category == "Sequence"; }

// Categories whose presets spread in stereo unless their name says mono.
bool wideByCategory(const std::string& category, const std::string& name) {
  return (category == "Pad" || category == "Texture" || category == "Lead") && name.find("Mono") == std::string::npos;
}

// The octaves a category's key may sound in.
struct Span {
  int lo, hi;
};
Span registerOf(const std::string& category) {
  static const std::map<std::string, Span> kSpans = {
      {"Bass", {-2, -1}}, {"Lead", {-1, 1}},     {"Pad", {-1, 1}}, {"Keys", {-1, 0}},  {"Pluck", {-1, 1}},
      {"Arp", {-1, 1}},   {"Sequence", {-1, 1}}, {"FX", {-2, 2}},  {"Drum", {-3, 0}}, {"Texture", {-1, 1}},
  };
  const auto it = kSpans.find(category);
  return it == kSpans.end() ? Span{0, 0} : it->second;
}

// Loads the preset (the init patch for an empty path) into a fresh renderer
// and lets it run until the load's fade has risen again, as a musician hears
// a preset come up before playing it. The end is the instrument's own word,
// read block by block on the render clock, and a moment more. Note times
// count from there.
constexpr std::int64_t kSettleMoment = 2048;
constexpr double kLongestSettle = 1.0; // seconds of render clock a load's fade may take
constexpr double kLoadFadeIn = 0.09;    // seconds: the fade a load rises with at its end

struct Player {
  OfflineRender r{kRate, 64};
  std::int64_t preRoll = 0;
  explicit Player(const std::string& path) {
    r.plug().setQuietLoad(true);
    if (!path.empty()) {
      EXPECT_TRUE(r.plug().loadVxwpFile(path.c_str())) << path << ": " << r.plug().lastLoadError();
    }
    do r.skip(r.hostBlock());
    while (!r.plug().devChecks().settled() && r.position() < at(kLongestSettle));
    EXPECT_TRUE(r.plug().devChecks().settled()) << path << ": still fading after " << kLongestSettle << " s";
    r.skip(kSettleMoment);
    preRoll = r.position();
  }
  void on(std::int64_t frame, int note, int velocity) { r.noteOn(preRoll + frame, note, velocity); }
  void off(std::int64_t frame, int note) { r.noteOff(preRoll + frame, note); }
};

StereoBuffer chord(const std::string& path, int velocity) {
  Player p(path);
  for (int note : {48, 60, 64, 67}) {
    p.on(0, note, velocity);
    p.off(at(2.0), note);
  }
  return p.r.render(at(3.5));
}

// Eight eighths at 120 BPM, a minor-seventh figure from C3 for basses and
// from C4 for the rest; drums hit their key four times, a beat apart.
// `rest` seconds of silence come first (the effect chains fall asleep in a
// quarter of a second), and drum hits `hitGap` seconds apart meet a sleeping
// chain each time when it is over a second.
StereoBuffer phrase(const std::string& path, const std::string& category, int velocity = 100, double rest = 0.0,
                    double hitGap = kBeat) {
  Player p(path);
  const double t0 = rest;
  if (materialOf(category) == Material::Hits) {
    for (int i = 0; i < 4; ++i) {
      p.on(at(t0 + i * hitGap), kKey, velocity == 100 ? 110 : velocity);
      p.off(at(t0 + i * hitGap + 0.1), kKey);
    }
  } else {
    const int base = category == "Bass" ? 48 : kKey;
    const int steps[] = {0, 3, 7, 10, 12, 10, 7, 3};
    for (int i = 0; i < 8; ++i) {
      p.on(at(t0 + i * 0.25), base + steps[i], velocity);
      p.off(at(t0 + i * 0.25 + 0.2), base + steps[i]);
    }
  }
  const bool hits = materialOf(category) == Material::Hits;
  return p.r.render(at(t0 + (hits ? 3.0 * hitGap + 2.0 : 3.5)));
}

// One C4 as the chord's notes are played: held 2 s, its release heard out.
StereoBuffer singleNote(const std::string& path, int velocity) {
  Player p(path);
  p.on(0, kKey, velocity);
  p.off(at(2.0), kKey);
  return p.r.render(at(3.5));
}

StereoBuffer heldKey(const std::string& path, int velocity = 100, int key = kKey, double seconds = 0.8) {
  Player p(path);
  p.on(0, key, velocity);
  p.off(at(seconds), key);
  return p.r.render(at(seconds));
}

std::vector<float> mono(const StereoBuffer& b) {
  std::vector<float> m(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) m[i] = 0.5f * (b.left[i] + b.right[i]);
  return m;
}

struct Heard {
  std::string name, category, tags;
  int octave = vxfactorybank::kUnpitched;
  bool recipeFound = false;
  double chordPeakDb = 0.0, phrasePeakDb = 0.0, restedPeakDb = 0.0, lufs = 0.0, fundamentalHz = 0.0, correlation = 1.0;
  // Loudness of the chord and of the single note at velocity 100 and 127.
  enum Take { kChord100, kChord127, kNote100, kNote127, kTakes };
  double takeLufs[kTakes] = {};
  double velocityDb = 0.0; // level of a key struck at 127 over one struck at 40
  double hardPeakDb = 0.0, hardLufs = 0.0; // the category's material at velocity 127
  double fundamentalDb = 0.0;  // the held key's fundamental against its strongest partial
  double lowestPartialHz = 0.0; // the lowest line of the held key near its strongest
  double subSonicDb = 0.0;      // the held key's share of power from 15 to 30 Hz
  double lowestBassHz = 0.0;   // a bass's fundamental at C2
  double riseDb = 0.0, openDb = 0.0; // a riser's level and share above 2 kHz, late against early
  std::vector<std::size_t> onsets;
  std::string loadedName;
  std::int64_t preRoll = 0; // frames from the load to the first note
  vxmeta::PresetMeta meta;
  const vxfactorybank::Recipe* recipe = nullptr;
};

// The lowest line of a spectrum (bins of kRate / 2 / (mag.size() - 1) Hz)
// from kLowestPartialHz up that stands within kStrongPartialDb of the
// strongest: the pitch a listener hears the key in, whatever a phase-tracked
// period makes of it. A line is the strongest bin within kLineSpan of its
// frequency, so the sidebands a repeated or chorused note spreads around a
// partial are no lines of their own.
double lowestStrongPartialHz(const std::vector<double>& mag) {
  const double binHz = kRate / 2.0 / static_cast<double>(mag.size() - 1);
  const auto first = static_cast<std::size_t>(kLowestPartialHz / binHz);
  const auto last = std::min(mag.size() - 1, static_cast<std::size_t>(12000.0 / binHz));
  double strongest = 0.0;
  for (std::size_t b = first; b < last; ++b) strongest = std::max(strongest, mag[b]);
  const double floor = strongest * std::pow(10.0, -kStrongPartialDb / 20.0);
  for (std::size_t b = first + 1; b + 1 < last; ++b) {
    if (mag[b] < floor) continue;
    const auto lo = static_cast<std::size_t>(static_cast<double>(b) / kLineSpan);
    const auto hi = std::min(last, static_cast<std::size_t>(static_cast<double>(b) * kLineSpan) + 1);
    if (*std::max_element(mag.begin() + static_cast<std::ptrdiff_t>(lo), mag.begin() + static_cast<std::ptrdiff_t>(hi)) >
        mag[b])
      continue;
    // The line's centre between its neighbours, on the log magnitudes.
    const double l = std::log(std::max(mag[b - 1], 1e-30)), c = std::log(mag[b]), r = std::log(std::max(mag[b + 1], 1e-30));
    const double d = l - 2.0 * c + r;
    return (static_cast<double>(b) + (d < 0.0 ? 0.5 * (l - r) / d : 0.0)) * binHz;
  }
  return 0.0;
}

Heard listen(const vxpresets::LibraryEntry& e) {
  Heard h;
  h.name = e.name;
  h.category = e.path.empty() ? std::string("Keys") : e.category;
  if (e.path.empty()) h.octave = 0; // the init patch plays its key
  for (const auto& r : vxfactorybank::recipes())
    if (e.name == r.name) {
      h.recipe = &r;
      h.octave = r.octave;
      h.tags = r.tags;
    }
  const StereoBuffer loud = chord(e.path, 127);
  h.chordPeakDb = std::max(testsupport::truePeakDb(loud.left), testsupport::truePeakDb(loud.right));
  const StereoBuffer line = phrase(e.path, h.category);
  h.phrasePeakDb = std::max(testsupport::truePeakDb(line.left), testsupport::truePeakDb(line.right));
  // The same at full velocity after a rest, drum hits 1.2 s apart: every
  // first note after silence meets effect chains that slept.
  const StereoBuffer rested = phrase(e.path, h.category, 127, 1.2, 1.2);
  h.restedPeakDb = std::max(testsupport::truePeakDb(rested.left), testsupport::truePeakDb(rested.right));
  const bool chords = materialOf(h.category) == Material::Chord;
  const StereoBuffer soft = chord(e.path, 100);
  const StereoBuffer held = chords ? soft : line;
  h.lufs = testsupport::integratedLufs(held.left, held.right);
  h.takeLufs[Heard::kChord100] = testsupport::integratedLufs(soft.left, soft.right);
  h.takeLufs[Heard::kChord127] = testsupport::integratedLufs(loud.left, loud.right);
  for (const auto& [take, velocity] : {std::pair{Heard::kNote100, 100}, std::pair{Heard::kNote127, 127}}) {
    const StereoBuffer one = singleNote(e.path, velocity);
    h.takeLufs[take] = testsupport::integratedLufs(one.left, one.right);
  }
  const StereoBuffer hard = chords ? loud : phrase(e.path, h.category, 127);
  h.hardPeakDb = std::max(testsupport::truePeakDb(hard.left), testsupport::truePeakDb(hard.right));
  h.hardLufs = testsupport::integratedLufs(hard.left, hard.right);
  h.correlation = testsupport::channelCorrelation(held.left, held.right, static_cast<std::size_t>(at(0.2)),
                                                  static_cast<std::size_t>(at(2.0)));
  if (arpeggiates(h.category)) h.onsets = testsupport::onsets(mono(held), kRate, 0, static_cast<std::size_t>(at(kBeat)));
  if (h.octave != vxfactorybank::kUnpitched) {
    const StereoBuffer key = heldKey(e.path);
    // Short sounds and arpeggio steps are read early, the rest once settled.
    const bool early = arpeggiates(h.category) || h.category == "Drum" || h.category == "Pluck";
    const double from = early ? 0.01 : 0.15, span = early ? 0.1 : 0.3;
    h.fundamentalHz = testsupport::fundamentalByPhase(mono(key), kRate, 25.0, 3000.0,
                                                      static_cast<std::size_t>(at(from)),
                                                      static_cast<std::size_t>(at(span)));
    // The partials of the key's own pitch, once a slow attack has risen.
    const double f0 = kMiddleCHz * std::exp2(h.octave);
    const std::vector<float> m = mono(heldKey(e.path, 100, kKey, 2.0));
    constexpr std::size_t kCount = 32768;
    const std::vector<double> mag =
        testsupport::magnitudeSpectrum(m, early ? static_cast<std::size_t>(at(from)) : m.size() - kCount, kCount);
    const auto near = [&](double hz) {
      double best = 0.0;
      for (std::size_t b = static_cast<std::size_t>(hz * 0.98 * kCount / kRate);
           b <= static_cast<std::size_t>(hz * 1.02 * kCount / kRate) + 1 && b < mag.size(); ++b)
        best = std::max(best, mag[b]);
      return best;
    };
    double strongest = 1e-30;
    for (int k = 1; k * f0 < 12000.0; ++k) strongest = std::max(strongest, near(k * f0));
    h.fundamentalDb = 20.0 * std::log10(std::max(near(f0), 1e-30) / strongest);
    // The lines from where the key is first heard settled, before a short
    // sound has died away.
    h.lowestPartialHz =
        lowestStrongPartialHz(early ? mag : testsupport::magnitudeSpectrum(m, static_cast<std::size_t>(at(from)), kCount));
    if (h.category == "Bass")
      h.lowestBassHz = testsupport::fundamentalByPhase(mono(heldKey(e.path, 100, kLowestBassKey)), kRate, 10.0, 200.0,
                                                       static_cast<std::size_t>(at(0.15)),
                                                       static_cast<std::size_t>(at(0.6)));
  }
  if (h.octave == vxfactorybank::kUnpitched) {
    // An unpitched sound's lines too: nothing strong under what a listener
    // hears as pitch. Drums are read while they sound, the rest once settled.
    const std::vector<float> m = mono(heldKey(e.path, 100, kKey, 2.0));
    constexpr std::size_t kCount = 32768;
    const auto from = static_cast<std::size_t>(at(h.category == "Drum" ? 0.01 : 0.15));
    h.lowestPartialHz = lowestStrongPartialHz(testsupport::magnitudeSpectrum(m, from, kCount));
  }
  {
    // Printed beside the lowest line: the share of power from 15 to 30 Hz.
    const std::vector<float> m = mono(heldKey(e.path, 100, kKey, 2.0));
    const auto from = static_cast<std::size_t>(at(0.15));
    constexpr std::size_t kSpan = 65536;
    h.subSonicDb = testsupport::bandEnergyDb(m, kRate, kLowestPartialHz, kSubSonicHz, from, kSpan) -
                   testsupport::bandEnergyDb(m, kRate, kLowestPartialHz, 20000.0, from, kSpan);
  }
  if (h.tags.find("riser") != std::string::npos) {
    const std::vector<float> m = mono(heldKey(e.path, 100, kKey, 3.0));
    const auto early = static_cast<std::size_t>(at(0.4)), late = static_cast<std::size_t>(at(2.5));
    constexpr std::size_t kSpan = 16384;
    h.riseDb = 20.0 * std::log10(testsupport::rms(m, late, late + kSpan) /
                                 std::max(testsupport::rms(m, early, early + kSpan), 1e-12));
    h.openDb = testsupport::bandEnergyDb(m, kRate, 2000.0, kRate / 2, late, kSpan) -
               testsupport::bandEnergyDb(m, kRate, 2000.0, kRate / 2, early, kSpan);
  }
  if (h.tags.find("velocity") != std::string::npos) {
    constexpr int kSoft = 40, kHard = 127;
    h.velocityDb = 20.0 * std::log10(testsupport::rms(mono(heldKey(e.path, kHard))) /
                                     std::max(testsupport::rms(mono(heldKey(e.path, kSoft))), 1e-12));
  }
  if (!e.path.empty()) {
    Player p(e.path);
    h.loadedName = p.r.plug().presetName();
    h.preRoll = p.preRoll;
    h.meta = p.r.plug().presetMeta();
  }
  return h;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::vector<Heard> listenToTheBank() {
  const std::vector<vxpresets::LibraryEntry> entries = vxpresets::scanLibrary(vxpresets::factoryBankDir());
  // Each preset plays on its own instrument: a few at a time.
  const unsigned lanes = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
  std::vector<Heard> heard(entries.size());
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < lanes; ++w)
    workers.emplace_back([&, w] {
      for (std::size_t i = w; i < entries.size(); i += lanes) heard[i] = listen(entries[i]);
    });
  for (std::thread& t : workers) t.join();
  return heard;
}

TEST(FactoryListening, EveryPresetIsCleanLevelInItsRegisterAndKeepsItsNames) {
  const std::vector<Heard> bank = listenToTheBank();
  ASSERT_GT(bank.size(), 1u);
  std::map<std::string, std::vector<double>> loudness[Heard::kTakes];
  for (std::size_t i = 1; i < bank.size(); ++i)
    for (int t = 0; t < Heard::kTakes; ++t) loudness[t][bank[i].category].push_back(bank[i].takeLufs[t]);
  std::map<std::string, double> medians[Heard::kTakes];
  for (int t = 0; t < Heard::kTakes; ++t)
    for (const auto& [category, values] : loudness[t]) medians[t][category] = median(values);
  static const char* const kTakeNames[Heard::kTakes] = {"the chord at velocity 100", "the chord at velocity 127",
                                                         "a single note at velocity 100",
                                                         "a single note at velocity 127"};
  std::printf("%-22s %-9s %s\n", "preset", "category",
              "LUFS and LU from the category's median: chord 100, chord 127, note 100, note 127");
  for (std::size_t i = 1; i < bank.size(); ++i) {
    const Heard& h = bank[i];
    std::printf("%-22s %-9s", h.name.c_str(), h.category.c_str());
    for (int t = 0; t < Heard::kTakes; ++t)
      std::printf("  %6.1f %+5.1f", h.takeLufs[t], h.takeLufs[t] - medians[t][h.category]);
    std::printf("\n");
  }

  std::printf("%-22s %-9s %9s %9s %9s %9s %8s %8s %8s %7s %7s %7s %7s %6s %5s\n", "preset", "category", "chord dB",
              "phrase dB", "rested dB", "127 dB", "LUFS", "LUFS127", "Hz @C4", "octave", "fund dB", "low Hz", "Hz @C2",
              "corr", "onset");
  std::printf("  (low Hz: the lowest line within %.0f dB of the strongest at C4)\n", kStrongPartialDb);
  for (std::size_t i = 0; i < bank.size(); ++i) {
    const Heard& h = bank[i];
    const bool init = i == 0;
    const double octaves = h.fundamentalHz > 0.0 ? std::log2(h.fundamentalHz / kMiddleCHz) : 0.0;
    std::printf("%-22s %-9s %9.2f %9.2f %9.2f %9.2f %8.1f %8.1f %8.1f %7.2f %7.1f %7.1f %7.1f %6.2f %5zu\n",
                h.name.c_str(), init ? "-" : h.category.c_str(), h.chordPeakDb, h.phrasePeakDb, h.restedPeakDb,
                h.hardPeakDb, h.lufs, h.hardLufs, h.fundamentalHz, octaves, h.fundamentalDb, h.lowestPartialHz,
                h.lowestBassHz, h.correlation, h.onsets.size());
    std::printf("  lowest strong line %.1f Hz, %.1f dB of the power under %.0f Hz\n", h.lowestPartialHz, h.subSonicDb,
                kSubSonicHz);
    if (h.tags.find("riser") != std::string::npos)
      std::printf("  a riser: level %+.1f dB, share above 2 kHz %+.1f dB from 0.4 s to 2.5 s\n", h.riseDb, h.openDb);
    SCOPED_TRACE(h.category + "/" + h.name);
    // The init patch keeps its limiter off, as its parameters' defaults have
    // it: a full-velocity chord of it may go over, a phrase may not.
    if (!init) {
      EXPECT_LE(h.chordPeakDb, kPeakCeilingDb) << "true peak on the chord at velocity 127";
    }
    EXPECT_LE(h.phrasePeakDb, kPeakCeilingDb) << "true peak on the phrase";
    if (!init) {
      EXPECT_LE(h.restedPeakDb, kPeakCeilingDb) << "true peak on the phrase at velocity 127 after a rest";
      EXPECT_LE(h.hardPeakDb, kPeakCeilingDb) << "true peak on the category's material at velocity 127";
    }
    if (h.octave != vxfactorybank::kUnpitched) {
      EXPECT_NEAR(1200.0 * (octaves - h.octave), 0.0, kRegisterCents) << h.fundamentalHz << " Hz for the key of C4";
      // The lowest strong line is the key's pitch or its recipe's octave: no
      // comb tooth, sub or octave-down line pulls the pitch heard away.
      const double lowest = h.lowestPartialHz > 0.0 ? 1200.0 * std::log2(h.lowestPartialHz / kMiddleCHz) : -1e9;
      EXPECT_TRUE(std::fabs(lowest) <= kPartialCents || std::fabs(lowest - 1200.0 * h.octave) <= kPartialCents)
          << "the lowest strong line at C4, " << h.lowestPartialHz << " Hz";
    }
    if (h.lowestPartialHz > 0.0) {
      EXPECT_GE(h.lowestPartialHz, kSubSonicHz) << "a strong line under 30 Hz at C4";
    }
    if (init) continue;
    if (!h.recipe) {
      ADD_FAILURE() << "a shipped file without a recipe: rebuild the bank";
      continue;
    }
    for (int t = 0; t < Heard::kTakes; ++t)
      EXPECT_NEAR(h.takeLufs[t], medians[t][h.category], kLoudnessSpreadLu) << kTakeNames[t] << " against the category's median";
    EXPECT_GE(h.hardLufs, h.lufs - kHarderNotQuieterLu) << "quieter at velocity 127 than at 100";
    EXPECT_GE(h.takeLufs[Heard::kChord127], h.takeLufs[Heard::kChord100] - kHarderNotQuieterLu) << "a chord quieter at 127";
    EXPECT_GE(h.takeLufs[Heard::kNote127], h.takeLufs[Heard::kNote100] - kHarderNotQuieterLu) << "a note quieter at 127";
    if (h.octave != vxfactorybank::kUnpitched) {
      EXPECT_GE(h.fundamentalDb, -kFundamentalUnderDb) << "the fundamental against the strongest partial";
    }
    if (h.category == "Bass") {
      EXPECT_GE(h.lowestBassHz, kLowestBassHz) << "the fundamental of C2";
    }
    if (wideByCategory(h.category, h.name)) {
      EXPECT_NE(h.tags.find("wide"), std::string::npos) << "a pad, texture or lead claims width";
    }
    if (h.tags.find("riser") != std::string::npos) {
      EXPECT_GE(h.riseDb, kRiseDb) << "a riser's level grows over a held key";
      EXPECT_GE(h.openDb, kOpenDb) << "a riser's top opens over a held key";
    }
    if (h.octave != vxfactorybank::kUnpitched) {
      const Span s = registerOf(h.category);
      EXPECT_TRUE(h.octave >= s.lo && h.octave <= s.hi) << "octave " << h.octave << " outside its category's";
      if (h.name.find("Sub") != std::string::npos) {
        EXPECT_LE(h.octave, -1) << "a sub sounds below its key";
      }
    }
    if (arpeggiates(h.category)) {
      EXPECT_GE(static_cast<int>(h.onsets.size()), kOnsetsInFirstBeat) << "notes in the first beat of a held chord";
      EXPECT_TRUE(!h.onsets.empty() && h.onsets.front() <= static_cast<std::size_t>(at(kFirstOnsetLatest)))
          << "the first note waits";
    }
    if (h.tags.find("velocity") != std::string::npos) {
      EXPECT_GE(h.velocityDb, kVelocityDb) << "answers velocity";
    }
    if (h.tags.find("wide") != std::string::npos) {
      EXPECT_LT(h.correlation, kWideCorrelation) << "claims width";
    }
    EXPECT_GT(h.preRoll, at(kLoadFadeIn)) << "the first note comes inside the load's fade-in";
    EXPECT_EQ(h.loadedName, h.name);
    EXPECT_EQ(h.meta.author, vxfactorybank::kAuthor);
    EXPECT_EQ(h.meta.category, h.category);
    EXPECT_EQ(h.meta.desc, std::string(h.recipe->desc));
    EXPECT_EQ(h.meta.tags, std::string(h.recipe->tags));
  }
  // Every category of the bank is one the preset browser knows as a style.
  for (const auto& [category, values] : loudness[0]) {
    const auto& cats = vxfactorybank::categories();
    EXPECT_NE(std::find(cats.begin(), cats.end(), category), cats.end()) << category;
  }
}

} // namespace
