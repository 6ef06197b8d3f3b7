// The sampler layer under the performance controls, heard end to end: an MPE
// note bends with its own channel and follows its channel's pressure and
// slide, an arpeggiator that mutes what is not
// routed to it silences the sampler, "All Notes Off" ends the sampler's
// notes, and the soft pedal quietens and darkens it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "framework/plugin/IParam.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/Sf2Builder.h"
#include "support/TempDir.h"
#include "support/ToneStages.h"

namespace {

namespace pid = vxnode::pid;
constexpr double kRate = 48000.0;
constexpr int kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339, kArpUnrouted = 203;
constexpr int kArpUp = 1;
constexpr double kToneHz = 480.0; // the bank's sine at its root key 69

// A bank of one looped sine over the whole keyboard, the sampler on and the
// oscillators off, so that what sounds is the sampler layer alone.
struct SineBank {
  testsupport::TempDir dir;
  testsupport::OfflineRender r{kRate, 64};
  SineBank() {
    testsupport::Sf2Builder s;
    const int period = static_cast<int>(kRate / kToneHz);
    for (int i = 0; i < period * 40; ++i)
      s.points.push_back(static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * (i % period) / period))));
    const auto end = static_cast<std::uint32_t>(s.points.size());
    s.samples = {{"Sine", 0, end, end - 11 * period, end - period, 48000, 69, 0, 0, 1}};
    s.instruments = {{"Sine", {{{54, 1}, {53, 0}}}}};
    s.presets = {{"P", 0, 0, {{{41, 0}}}}};
    const std::string path = dir.path() + "/sine.sf2";
    const auto bytes = s.bytes();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (int p : {kOsc1On, kOsc2On, kOsc3On}) set(p, 0.0);
    r.idleTickEvery(960);
    EXPECT_GT(r.plug().loadSf2(path, true, -1, 255, 0), 0) << r.plug().sampler().samplerLastError();
    set(pid::kSamplerOn, 1.0);
    r.render(960);
  }
  void set(int index, double value) {
    r.plug().GetParam(index)->Set(value);
    r.plug().OnParamChange(index);
  }
  void bend(std::int64_t frame, int channel, double amount) { r.pitchBend(frame, channel, amount); }
};

// Member channel 2 with MPE's default range of 48 semitones: a quarter bend
// is an octave. Stages of a quarter second each: the bend sent before the
// note, a bend down while it sounds, a bend on another member channel (the
// note must not follow it), and the performance reset (controller 121).
TEST(SamplerPlaying, EachMpeNoteBendsWithItsOwnChannel) {
  SineBank b;
  b.set(pid::kMpe, 1.0);
  const std::int64_t t0 = b.r.position();
  const auto q = static_cast<std::int64_t>(kRate / 4);
  b.bend(t0, 1, 0.25);
  b.r.noteOn(t0 + 64, 69, 100, 1);
  b.bend(t0 + q, 1, -0.25);
  b.bend(t0 + 2 * q, 2, 0.25);
  b.r.controlChange(t0 + 3 * q, 121, 0, 1);
  const testsupport::StereoBuffer out = b.r.render(4 * q);
  ASSERT_TRUE(testsupport::allFinite(out.left));
  testsupport::expectToneStages(out.left, kRate, q,
                                {{"the bend sent before the note", 2.0 * kToneHz},
                                 {"a bend down while it sounds", 0.5 * kToneHz},
                                 {"another channel's bend leaves it", 0.5 * kToneHz},
                                 {"reset to rest", kToneHz}});
}

// A member channel told a bend range of 0 semitones (RPN 0) does not bend:
// the sampler layer and, beside it, the synth voices of the default patch
// stay at the key's pitch under a quarter bend, where the default range of
// 48 semitones would take them an octave up.
TEST(SamplerPlaying, AnMpeChannelWithABendRangeOfZeroStaysAtPitch) {
  const auto rangeZeroThenBend = [](testsupport::OfflineRender& r) {
    const std::int64_t t0 = r.position();
    r.controlChange(t0, 101, 0, 1);
    r.controlChange(t0, 100, 0, 1);
    r.controlChange(t0, 6, 0, 1);
    const int v = 8192 + 8192 / 4;
    r.midi(t0 + 64, 0xE1, static_cast<std::uint8_t>(v & 127), static_cast<std::uint8_t>(v >> 7));
    r.noteOn(t0 + 128, 69, 100, 1);
    return r.render(static_cast<std::int64_t>(kRate / 2)).left;
  };
  SineBank sampler;
  sampler.set(pid::kMpe, 1.0);
  sampler.r.render(960);
  testsupport::OfflineRender synth{kRate, 64};
  synth.plug().GetParam(pid::kMpe)->Set(1.0);
  synth.plug().OnParamChange(pid::kMpe);
  synth.render(960);
  const struct Layer {
    const char* what;
    std::vector<float> out;
    double hz;
  } layers[] = {{"sampler", rangeZeroThenBend(sampler.r), kToneHz}, {"synth", rangeZeroThenBend(synth), 440.0}};
  for (const Layer& l : layers) {
    SCOPED_TRACE(l.what);
    const auto from = static_cast<std::size_t>(kRate / 8), window = static_cast<std::size_t>(kRate / 4);
    ASSERT_GT(testsupport::rms(l.out, from, from + window), 0.01) << "it sounds";
    EXPECT_NEAR(testsupport::dominantFrequency(l.out, kRate, 100.0, 2000.0, from, window), l.hz, 0.004 * l.hz);
  }
}

// In "MPE Mode" a note on member channel 2 follows its channel's pressure
// (channel aftertouch): full pressure doubles its level, "Press>Vib" adds
// vibrato and "Press>Cut" opens the layer's low-pass; its slide (controller
// 74) moves that low-pass an octave either way. Another member channel's
// pressure leaves it alone. Each case is a quarter second at rest, then
// half a second with the expression.
TEST(SamplerPlaying, AnMpeNoteFollowsItsChannelsPressureAndSlide) {
  constexpr int kSampFilt = 794, kSampCutoff = 795, kSampRes = 796, kVibDelay = 987, kVibFade = 988, kPressToCut = 989,
                kPressToVib = 990;
  constexpr int kLowPass = 1, kAftertouch = 0xD0, kControl = 0xB0, kSlideCC = 74;
  const auto q = static_cast<std::int64_t>(kRate / 4);
  struct Case {
    const char* what;
    int status, data1, data2, channel;
    double vib, cut;
    bool lowPass;
    double gainLo, gainHi; // dB of the second quarter against the first
    double wobbleCents;    // pitch swing in the second quarter
  };
  // Half pressure is +3.5 dB of its own; "Press>Cut" 1.5 then opens the
  // low-pass at the tone by 0.76 octave, another 3.4 dB. A slide to the top
  // doubles the cutoff (+4.1 dB at the tone), to the bottom halves it (-8 dB).
  const Case cases[] = {
      {"full pressure", kAftertouch, 127, 0, 1, 0.0, 0.0, false, 5.7, 6.3, 0.0},
      {"another channel's pressure", kAftertouch, 127, 0, 2, 0.0, 0.0, false, -0.3, 0.3, 0.0},
      {"pressure with vibrato", kAftertouch, 127, 0, 1, 1.0, 0.0, false, 5.0, 7.0, 30.0},
      {"pressure opening the low-pass", kAftertouch, 64, 0, 1, 0.0, 1.5, true, 5.5, 8.5, 0.0},
      {"slide up opening the low-pass", kControl, kSlideCC, 127, 1, 0.0, 0.0, true, 2.5, 5.5, 0.0},
      {"slide down closing the low-pass", kControl, kSlideCC, 0, 1, 0.0, 0.0, true, -11.0, -5.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SineBank b;
    b.set(pid::kMpe, 1.0);
    b.set(kPressToVib, c.vib);
    b.set(kVibDelay, 0.0);
    b.set(kVibFade, 50.0);
    b.set(kPressToCut, c.cut);
    if (c.lowPass) {
      b.set(kSampFilt, kLowPass);
      b.set(kSampCutoff, kToneHz);
      b.set(kSampRes, 0.0);
    }
    const std::int64_t t0 = b.r.position();
    // Softly, so that twice the level stays clear of the output's limiter.
    b.r.noteOn(t0, 69, 40, 1);
    b.r.midi(t0 + q, static_cast<std::uint8_t>(c.status | c.channel), static_cast<std::uint8_t>(c.data1),
             static_cast<std::uint8_t>(c.data2));
    const testsupport::StereoBuffer out = b.r.render(3 * q);
    ASSERT_TRUE(testsupport::allFinite(out.left));
    // At rest over the first quarter's second half; with the expression from
    // a quarter after it came (2.2 cycles of the vibrato).
    const auto rest0 = static_cast<std::size_t>(q / 2), rest1 = static_cast<std::size_t>(q);
    const auto held0 = static_cast<std::size_t>(q + q / 4), held1 = static_cast<std::size_t>(3 * q);
    const double rest = testsupport::rms(out.left, rest0, rest1);
    ASSERT_GT(rest, 0.001) << "the sampler sounds";
    const double gain = 20.0 * std::log10(testsupport::rms(out.left, held0, held1) / rest);
    EXPECT_GT(gain, c.gainLo);
    EXPECT_LT(gain, c.gainHi);
    const auto [lo, hi] = testsupport::pitchRangeCents(out.left, kRate, held0, held1, kToneHz);
    if (c.wobbleCents > 0.0)
      EXPECT_NEAR(hi - lo, c.wobbleCents, 4.0) << "+-15 cents at full pressure";
    else
      EXPECT_LT(hi - lo, 1.0);
  }
}

// An arpeggiator stepping up a held key, with only OSC 1 routed to it: with
// "Arp Unrouted Oscs" at "Mute" the sampler layer, not routed, is silent;
// with "Play", routed itself, or with the arpeggiator off, it sounds.
TEST(SamplerPlaying, AnArpeggiatorMutingUnroutedSourcesSilencesTheSampler) {
  const struct Case {
    const char* what;
    bool arpOn;
    int unrouted; // 0 "Mute", 1 "Play"
    bool samplerRouted;
    bool sounds;
  } cases[] = {
      {"the arpeggiator off", false, 0, false, true},
      {"unrouted sources muted", true, 0, false, false},
      {"unrouted sources played", true, 1, false, true},
      {"the sampler routed to it", true, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SineBank b;
    b.set(pid::kOsc1ToArp, 1.0);
    b.set(pid::kArpMode, kArpUp);
    b.set(kArpUnrouted, c.unrouted);
    b.set(pid::kSampToArp, c.samplerRouted ? 1.0 : 0.0);
    b.set(pid::kArpOn, c.arpOn ? 1.0 : 0.0);
    b.r.noteOn(b.r.position(), 69);
    const auto half = static_cast<std::int64_t>(kRate / 2);
    const testsupport::StereoBuffer out = b.r.render(half);
    const double db = 20.0 * std::log10(testsupport::rms(out.left, static_cast<std::size_t>(half / 4)) + 1e-12);
    if (c.sounds)
      EXPECT_GT(db, -40.0);
    else
      EXPECT_LT(db, -100.0);
  }
}

// The sustain pedal down, the sampler alone routed to a stepping
// arpeggiator: its notes ring on under the pedal. Switching "Samp→Arp" off
// ends them once, pedal or not, where the pedal held every note the
// arpeggiator had played until it was lifted. Switched off while nothing
// sounds (the engine idling), it ends nothing: the next key plays.
TEST(SamplerPlaying, UnroutingTheSamplerFromItsArpeggiatorEndsItsNotesOnce) {
  const auto half = static_cast<std::int64_t>(kRate / 2);
  for (const bool ringing : {true, false}) {
    SCOPED_TRACE(ringing ? "unrouted while its notes ring" : "unrouted in silence, then a key");
    SineBank b;
    b.set(pid::kSampToArp, 1.0);
    b.set(pid::kArpMode, kArpUp);
    b.set(pid::kArpOn, 1.0);
    const std::int64_t t0 = b.r.position();
    if (ringing) {
      b.r.controlChange(t0, 64, 127);
      b.r.noteOn(t0 + 64, 69);
      const testsupport::StereoBuffer driven = b.r.render(half);
      ASSERT_GT(testsupport::rms(driven.left, static_cast<std::size_t>(half / 2)), 0.01) << "the arpeggiator plays the sampler";
    } else {
      b.r.render(4 * half);
    }
    b.set(pid::kSampToArp, 0.0);
    if (!ringing) b.r.noteOn(b.r.position() + 64, 69);
    const testsupport::StereoBuffer after = b.r.render(half);
    const double db = 20.0 * std::log10(testsupport::rms(after.left, static_cast<std::size_t>(half / 2)) + 1e-12);
    std::printf("sampler 0.25-0.5 s after it was unrouted: %.1f dBFS\n", db);
    if (ringing)
      EXPECT_LT(db, -100.0) << "no note rings on under the pedal";
    else
      EXPECT_GT(db, -40.0) << "the key sounds";
  }
}

// "All Notes Off" (controller 123) with a key held, and again with the
// sustain pedal holding a released key: the sampler's notes end with their
// release either way.
TEST(SamplerPlaying, AllNotesOffEndsTheSamplersNotes) {
  for (bool pedal : {false, true}) {
    SCOPED_TRACE(pedal ? "held by the pedal" : "key held");
    SineBank b;
    const std::int64_t t0 = b.r.position();
    if (pedal) b.r.controlChange(t0, 64, 127);
    b.r.noteOn(t0 + 64, 69);
    if (pedal) b.r.noteOff(t0 + 2400, 69);
    const auto half = static_cast<std::int64_t>(kRate / 2);
    b.r.controlChange(t0 + half, 123, 0);
    const testsupport::StereoBuffer out = b.r.render(3 * half);
    ASSERT_GT(testsupport::rms(out.left, static_cast<std::size_t>(half / 2), static_cast<std::size_t>(half)), 0.01);
    EXPECT_LT(testsupport::rms(out.left, static_cast<std::size_t>(2 * half)), 1e-5) << "no note hangs";
  }
}

// The soft pedal (controller 67) held over a sounding note and let go: the
// layer falls 6 dB, a high note a good deal more than a low one (the pedal
// also softens the highs), and both come back when it is lifted.
TEST(SamplerPlaying, TheSoftPedalQuietensAndDarkensTheSampler) {
  const auto q = static_cast<std::int64_t>(kRate / 4);
  auto dropsAt = [&](int key, double& held, double& lifted) {
    SineBank b;
    const std::int64_t t0 = b.r.position();
    b.r.noteOn(t0, key);
    b.r.controlChange(t0 + q, 67, 127);
    b.r.controlChange(t0 + 2 * q, 67, 0);
    const testsupport::StereoBuffer out = b.r.render(3 * q);
    ASSERT_TRUE(testsupport::allFinite(out.left));
    auto db = [&](std::int64_t stage) {
      const auto from = static_cast<std::size_t>(stage * q + q / 2);
      return 20.0 * std::log10(testsupport::rms(out.left, from, from + static_cast<std::size_t>(q / 3)) + 1e-12);
    };
    const double before = db(0);
    ASSERT_GT(before, -40.0) << "the sampler sounds";
    held = before - db(1);
    lifted = before - db(2);
  };
  double lowHeld = 0.0, lowLifted = 0.0, highHeld = 0.0, highLifted = 0.0;
  dropsAt(69, lowHeld, lowLifted);   // 480 Hz, below the pedal's low-pass
  dropsAt(105, highHeld, highLifted); // 3.84 kHz, above it
  EXPECT_NEAR(lowHeld, 6.0, 0.6) << "the level halves";
  EXPECT_GT(highHeld, lowHeld + 2.0) << "the highs soften";
  EXPECT_NEAR(lowLifted, 0.0, 0.2);
  EXPECT_NEAR(highLifted, 0.0, 0.2);
}

} // namespace
