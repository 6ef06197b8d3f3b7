// The default patch as a musician hears it: no level jump on the first note,
// oversampling that keeps the shapers and the filter drive clean, and the
// other faults a demanding ear finds, each measured through the instrument's
// MIDI and block entries only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "presets/PresetLibrary.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;
constexpr int kUniDrift = 310;    // "Uni Drift"
constexpr int kOversample = 216;  // "Oversample": 0 1x, 1 2x, 2 4x, 3 8x
constexpr int kOsc1Shape = 116;   // "OSC1 Shape": 1 Clip, 2 Fold, 4 FM
constexpr int kOsc1ShapeAmt = 117;
constexpr int kFilterDrive = 238; // "Filter Drive"

std::size_t frames(double seconds) { return static_cast<std::size_t>(seconds * kRate); }
double noteHz(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }
double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

// A parameter change as the host makes it: the value, then the dispatch.
void setParam(OfflineRender& r, int index, double value) {
  r.plug().GetParam(index)->Set(value);
  r.plug().OnParamChange(index);
}

// A fresh instrument with the pitch held still ("Uni Drift" off), so that
// spectra and levels do not wander.
struct Steady : OfflineRender {
  Steady() : OfflineRender(kRate, 64) { setParam(*this, kUniDrift, 0.0); }
};

// The very first note of an instrument starts at the level of any later one:
// a soft note must not begin at full level and sink to its own.
TEST(PlayingClean, FirstNoteStartsAtItsOwnLevel) {
  auto onsetPeak = [](bool warmedUp) {
    Steady r;
    if (warmedUp) {
      r.noteOn(0, 60, 1);
      r.noteOff(static_cast<std::int64_t>(frames(0.3)), 60);
      r.skip(static_cast<std::int64_t>(frames(1.0)));
    }
    r.noteOn(r.position(), 69, 1);
    const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(0.05)));
    return testsupport::peak(out.left);
  };
  const double first = onsetPeak(false);
  const double later = onsetPeak(true);
  ASSERT_GT(later, 0.0);
  EXPECT_NEAR(db(first / later), 0.0, 0.5) << "first " << first << ", later " << later;
}

// Everything that bends a tone keeps its aliases 60 dB under the fundamental
// at C7 at the instrument's default oversampling ("Oversample" 4x for the
// oscillator shapers and the filter drive, "Dist OS" 2x for the distortion):
// each shaper and the filter drive at full amount, the distortion at full
// drive on its default curve and on Fold and Tanh, and the factory Electric Tines (its chorus off:
// the chorus's delay sweep sets pitch-moved copies of every harmonic up to 7 %
// away from it, which a line measure cannot tell from aliases). Before, the
// FM shaper stood at -26 dB at every factor: it ran at the base rate.
// The hard-edged curves reach the aim at "Dist OS" 4x and at "Auto", which
// takes 4x at full drive, also an octave and more above C7: at 2x the
// averaging over each segment leaves HardClip at -55 dB and Tesla369 at
// -57 dB (lines above 20 kHz), and Sin Fold and Tri Fold fold the tone so
// often at full drive that no factor holds them under -35 dB.
TEST(PlayingClean, AliasesAtC7StayBelow60DbAtTheDefaultOversampling) {
  constexpr int kMasterToDist = 1357, kTeslaDist = 15, kDistMix = 245, kDistOs = 360, kDistType = 112;
  constexpr int kNote = 96;
  constexpr double kTanh = 0.0, kHardClip = 2.0, kFold = 4.0, kTesla369 = 7.0, kOs2x = 1.0, kOs4x = 2.0, kOsAuto = 3.0;
  constexpr int kMasterToChorus = 1359;
  using Settings = std::vector<std::pair<int, double>>;
  const Settings drive = {{kMasterToDist, 1.0}, {kTeslaDist, 1.0}, {kDistMix, 1.0}};
  auto driveWith = [&](double curve, double os) {
    Settings s = drive;
    s.insert(s.end(), {{kDistType, curve}, {kDistOs, os}});
    return s;
  };
  struct Case {
    const char* what;
    Settings settings;
    const char* preset;
    int note = kNote;
  };
  const Case cases[] = {
      {"Shape Clip", {{kOsc1Shape, 1.0}, {kOsc1ShapeAmt, 1.0}}, nullptr},
      {"Shape Fold", {{kOsc1Shape, 2.0}, {kOsc1ShapeAmt, 1.0}}, nullptr},
      {"Shape FM", {{kOsc1Shape, 4.0}, {kOsc1ShapeAmt, 1.0}}, nullptr},
      {"Filter Drive", {{kFilterDrive, 1.0}}, nullptr},
      {"Tesla Dist, default curve", drive, nullptr},
      {"Tesla Dist Fold, default 2x", driveWith(kFold, kOs2x), nullptr},
      {"Tesla Dist Tanh, default 2x", driveWith(kTanh, kOs2x), nullptr},
      {"Tesla Dist HardClip, 4x", driveWith(kHardClip, kOs4x), nullptr},
      {"Tesla Dist HardClip, 4x, at 4978 Hz", driveWith(kHardClip, kOs4x), nullptr, 111},
      {"Tesla Dist HardClip, Auto", driveWith(kHardClip, kOsAuto), nullptr},
      {"Tesla Dist Tesla369, 4x", driveWith(kTesla369, kOs4x), nullptr},
      {"Tesla Dist Tesla369, Auto, at 4978 Hz", driveWith(kTesla369, kOsAuto), nullptr, 111},
      {"Electric Tines without its chorus", {{kMasterToChorus, 0.0}}, "Keys/Electric Tines.vxwp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Steady r;
    ASSERT_EQ(r.plug().GetParam(kOversample)->Value(), 2.0);
    ASSERT_EQ(r.plug().GetParam(kDistOs)->Value(), 1.0);
    if (c.preset) {
      r.plug().setQuietLoad(true);
      const std::string path = vxpresets::factoryBankDir() + "/" + c.preset;
      ASSERT_TRUE(r.plug().loadVxwpFile(path.c_str())) << path << ": " << r.plug().lastLoadError();
      setParam(r, kUniDrift, 0.0);
    }
    for (const auto& [param, value] : c.settings) setParam(r, param, value);
    r.noteOn(r.position(), c.note);
    const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(0.4)));
    for (const std::vector<float>* side : {&out.left, &out.right})
      EXPECT_LT(testsupport::worstInharmonicDb(*side, kRate, noteHz(c.note), frames(0.2), 8192), -60.0);
  }
}

// The one curve whose aliasing at C7 the design leaves above the aim at the
// default "Dist OS" 2x: HardClip at full drive, whose averaging over each
// segment keeps lines above 20 kHz at -55 dB (-49 dB with ideal 2x filters
// on a bright saw); it holds there, and the aim at 4x above.
TEST(PlayingClean, HardClipAtTheDefaultDistortionOversamplingStaysAtItsDesignedLevel) {
  constexpr int kMasterToDist = 1357, kTeslaDist = 15, kDistMix = 245, kDistType = 112;
  constexpr double kHardClip = 2.0;
  constexpr int kNote = 96;
  Steady r;
  for (const auto& [param, value] :
       std::vector<std::pair<int, double>>{{kMasterToDist, 1.0}, {kTeslaDist, 1.0}, {kDistMix, 1.0}, {kDistType, kHardClip}})
    setParam(r, param, value);
  r.noteOn(r.position(), kNote);
  const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(0.4)));
  for (const std::vector<float>* side : {&out.left, &out.right})
    EXPECT_LT(testsupport::worstInharmonicDb(*side, kRate, noteHz(kNote), frames(0.2), 8192), -55.0);
}

// Eight unison copies at detune 0 start at their own phases: they neither
// add up in phase (6 dB louder than one copy, left and right identical) nor
// cancel, but stay near the loudness of one copy with a stereo image.
TEST(PlayingClean, UnisonCopiesAtDetuneZeroStartApart) {
  constexpr int kUnison = 37, kO1UniDet = 383, kO1RndPh = 285;
  auto play = [](int copies) {
    Steady r;
    setParam(r, kO1RndPh, 0.0); // the copies' fixed start pattern alone
    setParam(r, kUnison, copies);
    setParam(r, kO1UniDet, 0.0);
    r.noteOn(0, 57);
    return r.render(static_cast<std::int64_t>(frames(1.0)));
  };
  const StereoBuffer one = play(1), eight = play(8);
  const std::size_t from = frames(0.3);
  for (const auto& [a, b] : {std::pair{&one.left, &eight.left}, std::pair{&one.right, &eight.right}})
    EXPECT_NEAR(db(testsupport::rms(*b, from) / testsupport::rms(*a, from)), 0.0, 3.0);
  double ll = 0.0, rr = 0.0, lr = 0.0;
  for (std::size_t i = from; i < eight.size(); ++i) {
    ll += eight.left[i] * eight.left[i];
    rr += eight.right[i] * eight.right[i];
    lr += eight.left[i] * eight.right[i];
  }
  EXPECT_LT(lr / std::sqrt(ll * rr), 0.9) << "left and right carry the same in-phase sum";
}


// A mono or legato line moves from note to note without a click: the largest
// sample step as a key goes down or comes back up stays near the steady
// step of the note that then sounds, where a lane that restarted its onset
// ramp from silence would drop to zero in one sample.
TEST(PlayingClean, MonoLinesChangeNotesWithoutClicks) {
  constexpr int kVoiceMode = 236; // 1 "Mono", 2 "Legato"
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode == 1 ? "Mono" : "Legato");
    Steady r;
    setParam(r, kVoiceMode, mode);
    // Hold C4; press and release G4 (back to C4), then E4 (from C4) and
    // release C4 while E4 stays (no return).
    const double events[] = {0.3, 0.6, 0.9, 1.2};
    r.noteOn(0, 60);
    r.noteOn(static_cast<std::int64_t>(frames(events[0])), 67);
    r.noteOff(static_cast<std::int64_t>(frames(events[1])), 67);
    r.noteOn(static_cast<std::int64_t>(frames(events[2])), 64);
    r.noteOff(static_cast<std::int64_t>(frames(events[3])), 60);
    const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(1.5)));
    for (const double t : events) {
      const double change = testsupport::maxStep(out.left, frames(t), frames(t + 0.01));
      const double steady = testsupport::maxStep(out.left, frames(t + 0.01), frames(t + 0.03));
      ASSERT_GT(steady, 0.0) << "at " << t << " s";
      EXPECT_LT(change / steady, 1.5) << "at " << t << " s: step " << change << " against " << steady;
    }
  }
}


// A mono note that arrives while the oscillator is fading between two
// shaper types, or between two wavetables, lets that fade run on: the one
// lane of the line is still sounding, so ending the fade at once would step
// from the faded old sound to the full new one. The largest step around the
// note stays near the larger of the note's own and the change's own.
TEST(PlayingClean, AMonoNoteLetsAShapeOrWaveChangeFadeOn) {
  constexpr int kVoiceMode = 236; // 1 "Mono"
  constexpr int kWaveform = 1;    // OSC1's table: 0 "Sine", 1 "Triangle"
  struct Case {
    const char* what;
    int index;
    double from, to;
  };
  const Case cases[] = {
      {"shaper Clip to Fold", kOsc1Shape, 1.0, 2.0},
      {"wavetable Sine to Triangle", kWaveform, 0.0, 1.0},
  };
  const std::int64_t at = static_cast<std::int64_t>(frames(0.3)); // a block start
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto stepAround = [&](bool change, bool note) {
      Steady r;
      setParam(r, kVoiceMode, 1.0);
      setParam(r, kOsc1ShapeAmt, 1.0);
      setParam(r, c.index, c.from);
      r.noteOn(0, 48);
      StereoBuffer out = r.render(at);
      if (change) setParam(r, c.index, c.to);
      // Inside the fade, which starts with the block.
      if (note) r.noteOn(at + 24, 50);
      const StereoBuffer rest = r.render(static_cast<std::int64_t>(frames(0.1)));
      out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
      return testsupport::maxStep(out.left, static_cast<std::size_t>(at), static_cast<std::size_t>(at) + frames(0.02));
    };
    const double own = std::max(stepAround(true, false), stepAround(false, true));
    const double both = stepAround(true, true);
    ASSERT_GT(own, 0.0);
    EXPECT_LT(both / own, 1.25) << "step " << both << " against " << own;
  }
}

// A pan move glides: whether the host jumps "OSC1 Pan" from centre to hard
// right or sweeps it left to right block by block, neither channel steps
// beyond the note's own steady step (times the at most 3 dB a channel gains)
// nor leaves zipper noise above 3 kHz, where the note itself has nothing.
TEST(PlayingClean, PanMovesWithoutZipperNoise) {
  constexpr int kOsc1Pan = 242;
  constexpr int kBlock = 64;
  for (const bool sweep : {false, true}) {
    SCOPED_TRACE(sweep ? "sweep left to right" : "jump centre to right");
    Steady r;
    r.noteOn(0, 24); // 33 Hz: a slow sine, whose own steps are small
    const StereoBuffer before = r.render(static_cast<std::int64_t>(frames(0.3)));
    StereoBuffer moving;
    constexpr int kSteps = 150;
    for (int k = 0; k <= kSteps; ++k) {
      if (k == 0 || sweep) setParam(r, kOsc1Pan, sweep ? -1.0 + 2.0 * k / kSteps : 1.0);
      const StereoBuffer b = r.render(kBlock);
      moving.left.insert(moving.left.end(), b.left.begin(), b.left.end());
      moving.right.insert(moving.right.end(), b.right.begin(), b.right.end());
    }
    for (const auto& [still, moved] : {std::pair{&before.left, &moving.left}, std::pair{&before.right, &moving.right}}) {
      const double steady = testsupport::maxStep(*still, frames(0.2)) * std::sqrt(2.0);
      EXPECT_LT(testsupport::maxStep(*moved), 1.2 * steady);
      EXPECT_LT(testsupport::bandEnergyDb(*moved, kRate, 3000.0, kRate / 2, 0, 8192), -80.0);
    }
  }
}

// A voice cut while it is still releasing fades from the level it sounds at:
// the quick fade of a stolen voice or of a key struck again must not jump to
// where a fade started at the release's beginning would already be. Low notes
// keep the notes' own steps small, so a jump stands out.
TEST(PlayingClean, VoicesCutInTheirReleaseFadeWithoutAJump) {
  constexpr int kRelease = 6, kMaxVoices = 217;
  struct Case {
    const char* what;
    int maxVoices, second;
  };
  const Case cases[] = {{"same key struck again", 32, 36}, {"voice stolen by another key", 1, 38}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Steady r;
    setParam(r, kRelease, 2000.0);
    setParam(r, kMaxVoices, c.maxVoices);
    r.noteOn(0, 36);
    r.noteOff(static_cast<std::int64_t>(frames(0.3)), 36);
    r.noteOn(static_cast<std::int64_t>(frames(0.8)), c.second);
    const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(1.0)));
    const double releasing = testsupport::maxStep(out.left, frames(0.7), frames(0.8));
    // The new note is still near silent in its first 3 ms.
    const double cut = testsupport::maxStep(out.left, frames(0.8), frames(0.803));
    ASSERT_GT(releasing, 0.0);
    EXPECT_LT(cut, 1.5 * releasing) << "releasing " << releasing;
  }
}

// A panic takes a held note down over 4 ms on a raised cosine before it
// silences the voices: above half its level 1 to 2 ms in (C6, a period
// under 1 ms), a tenth at most after 4 ms, and no edge on the way down.
TEST(PlayingClean, APanicFadesTheHeldNoteOutBeforeItSilencesIt) {
  Steady r;
  r.noteOn(0, 84);
  const StereoBuffer before = r.render(static_cast<std::int64_t>(frames(0.3)));
  const double level = testsupport::peak(before.left, frames(0.25), frames(0.3));
  const double steady = testsupport::maxStep(before.left, frames(0.25), frames(0.3));
  ASSERT_GT(level, 0.01);
  r.plug().requestDeferredPanic();
  const StereoBuffer after = r.render(static_cast<std::int64_t>(frames(0.1)));
  EXPECT_GT(testsupport::peak(after.left, frames(0.001), frames(0.002)), 0.4 * level);
  EXPECT_LT(testsupport::peak(after.left, frames(0.0042), frames(0.1)), 0.1 * level);
  EXPECT_LT(testsupport::maxStep(after.left, 0, frames(0.005)), 1.5 * steady);
}

// A jump of "Master Tune" or an oscillator's fine tune while a note sounds
// moves its phase on without an edge: nothing above 3 kHz, where a low sine
// carries nothing, and every period after the jump at the new pitch.
TEST(PlayingClean, TuningJumpsMoveThePitchWithoutAnEdge) {
  constexpr int kMasterTune = 34, kOsc1Fine = 276;
  for (const int param : {kMasterTune, kOsc1Fine}) {
    SCOPED_TRACE(param == kMasterTune ? "Master Tune" : "OSC1 Fine");
    Steady r;
    r.noteOn(0, 24);
    r.skip(static_cast<std::int64_t>(frames(0.3)));
    setParam(r, param, 100.0);
    const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(0.6)));
    const double edges = testsupport::bandEnergyDb(out.left, kRate, 3000.0, kRate / 2, 0, 8192);
    EXPECT_LT(edges, -95.0);
    const auto [lo, hi] = testsupport::pitchRangeCents(out.left, kRate, frames(0.02), out.size(), noteHz(25));
    EXPECT_NEAR(lo, 0.0, 0.5);
    EXPECT_NEAR(hi, 0.0, 0.5);
  }
}

// The 0.3 s after "Unison" goes from one count to another under a note held
// for 0.3 s.
StereoBuffer afterUnisonChange(int from, int to) {
  constexpr int kUnison = 37;
  Steady r;
  setParam(r, kUnison, from);
  r.noteOn(0, 57);
  r.skip(static_cast<std::int64_t>(frames(0.3)));
  setParam(r, kUnison, to);
  return r.render(static_cast<std::int64_t>(frames(0.3)));
}

// A change of the unison count while a note sounds fades copies in and out
// and glides the others to their new detune and level, and the glide ends
// where it aims: a snap to the target at its end would leave an edge whose
// energy above 3 kHz stands 40 dB above what the note carries.
TEST(PlayingClean, UnisonCountChangesLeaveNoEdge) {
  const std::pair<int, int> changes[] = {{1, 8}, {8, 1}, {4, 16}, {16, 3}};
  for (const auto& [from, to] : changes) {
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
    const StereoBuffer out = afterUnisonChange(from, to);
    EXPECT_LT(testsupport::bandEnergyDb(out.left, kRate, 3000.0, kRate / 2, 0, 8192), -95.0);
  }
}

// Turning the copies down under a held note fades the surplus copies out at
// their own pitch: the 85 ms after the change keep nothing between 20 and
// 160 Hz, under the 220 Hz key (a held note leaves -59 to -80 dB there),
// where copies gliding toward 0 Hz as they fade sound as a dive (-7 dB).
TEST(PlayingClean, CopiesTurnedDownFadeOutAtTheirOwnPitch) {
  const std::pair<int, int> changes[] = {{8, 4}, {16, 2}, {5, 1}};
  for (const auto& [from, to] : changes) {
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
    const StereoBuffer out = afterUnisonChange(from, to);
    for (const std::vector<float>* side : {&out.left, &out.right})
      EXPECT_LT(testsupport::bandEnergyDb(*side, kRate, 20.0, 160.0, 0, 4096), -45.0);
  }
}

// Level of the component at hz over count samples from `from`, under a
// Kaiser window (beta 20) whose side lobes lie near -150 dB, so a ripple far
// under a tone's own level reads clear of the tone's leakage.
double kaiserLevel(const std::vector<float>& x, double hz, std::size_t from, std::size_t count) {
  constexpr double kBeta = 20.0;
  const auto bessel0 = [](double v) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
      term *= (v / (2.0 * k)) * (v / (2.0 * k));
      sum += term;
    }
    return sum;
  };
  double re = 0.0, im = 0.0, weight = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double u = 2.0 * static_cast<double>(i) / static_cast<double>(count - 1) - 1.0;
    const double w = bessel0(kBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / bessel0(kBeta);
    const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    re += w * x[from + i] * std::cos(phase);
    im -= w * x[from + i] * std::sin(phase);
    weight += w;
  }
  return 2.0 * std::hypot(re, im) / weight;
}

// A controller sweeping "Filter Cutoff" one message a block moves the
// cutoff on through its 5 ms glide: a sine near the cutoff carries its
// sidebands at the block rate (750 Hz at 64 frames) and its multiples far
// under the tone, where a cutoff that stepped with each message would leave
// a buzz.
TEST(PlayingClean, CutoffSweptByAControllerGlidesBetweenItsBlockSteps) {
  constexpr int kCutoff = 22, kWaveform = 1, kBlock = 64, kCc = 21, kNote = 84;
  constexpr double kBlockHz = kRate / kBlock;
  const double f0 = noteHz(kNote);
  Steady r;
  setParam(r, kWaveform, 0.0);
  r.plug().learnTarget[kCc].store(kCutoff);
  r.controlChange(0, kCc, 40);
  r.noteOn(0, kNote);
  r.skip(static_cast<std::int64_t>(frames(0.5)));
  // From about 180 Hz to 4.6 kHz, a step a block: the window below sees the
  // cutoff pass through the tone, where its level moves most.
  std::vector<float> out;
  for (int k = 0; k < 96; ++k) {
    r.controlChange(r.position(), kCc, 40 + k * 60 / 96);
    const StereoBuffer b = r.render(kBlock);
    out.insert(out.end(), b.left.begin(), b.left.end());
  }
  constexpr std::size_t kFrom = 1024, kCount = 4096;
  const double tone = kaiserLevel(out, f0, kFrom, kCount);
  ASSERT_GT(tone, 0.01);
  double worst = -300.0;
  for (int k = 1; k <= 3; ++k)
    for (const int side : {-1, 1})
      worst = std::max(worst, db(kaiserLevel(out, std::fabs(f0 + side * k * kBlockHz), kFrom, kCount) / tone));
  std::printf("block-rate ripple under the tone: %.1f dB\n", worst);
  // The glide leaves about -63 dB.
  EXPECT_LT(worst, -58.0);
}

} // namespace
