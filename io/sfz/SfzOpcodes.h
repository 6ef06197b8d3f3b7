#pragma once
// Everything one SFZ header level says about a region (the opcode bag), the
// value readers, the opcode vocabulary, the inheritance of a region from its
// group, master and global levels, and the curves defined by curve headers.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxsfz {

inline constexpr int kMaxVelPoints = 8;
inline constexpr float kMaxResonanceDb = 40.0f;
inline constexpr int kMaxCcRanges = 8;
inline constexpr int kMaxCcMods = 12;
inline constexpr int kMaxXfCcs = 8;
inline constexpr int kMaxEgCcs = 8;
inline constexpr int kLfoRecords = 7; // pitch, amplitude, filter, then numbered 1..4
// loop_mode in a bag: -1 not given, 0 none, 1 continuous, 2 ping-pong, and
// this one: the loop plays while the note is held, the release plays on to
// the end of the sample.
inline constexpr int kLoopSustain = 3;

struct VelPoint {
  std::uint8_t velocity = 0;
  float value = 0.0f;
};
struct CcRange {
  int controller = 0, lo = 0, hi = 127;
};
struct CcMod {
  int controller = 0, target = 0; // 0 gain, 1 pitch, 2 cutoff, 3 pan, 4 amplitude, 5 width, 6 offset
  float depth = 0.0f;
  int curve = -1;
};
struct XfCc {
  int controller = 0, inLo = -1, inHi = -1, outLo = -1, outHi = -1;
};
// A controller moving one stage of the amplitude envelope at note start:
// stage 0 delay, 1 attack, 2 hold, 3 decay, 4 sustain, 5 release; the amount
// at the controller's top in the stage's own unit (seconds, sustain percent).
struct EgCc {
  int stage = 0, controller = 0;
  float amount = 0.0f;
};
struct LfoRecord {
  float freq = 0, delay = 0, fade = 0, pitch = 0, cutoff = 0, amplitude = 0, pan = 0;
  int wave = 0;
};
struct EgTimes {
  float delay = -1, attack = -1, hold = -1, decay = -1, sustain = -1, release = -1;
  float depth = 0;
};

struct OpcodeBag {
  std::string sample, default_path;
  int lokey = 0, hikey = 127, key = -1, lovel = 0, hivel = 127;
  // The MIDI programs the region answers.
  int loprog = 0, hiprog = 127;
  float lorand = 0, hirand = 1;
  int pitch_keycenter = 60;
  // "pitch_keycenter=sample": the root is the unity note of the sample file.
  bool keycenter_from_sample = false;
  bool keycenter_set = false, lokey_set = false, hikey_set = false, lovel_set = false, hivel_set = false;
  bool disabled = false;
  int transpose = 0, tune = 0;
  float volume = 0;
  bool volume_set = false;
  float master_volume = 0, group_volume = 0, global_volume = 0;
  std::array<float, 3> eq_freq{1000, 3000, 6000}, eq_gain{0, 0, 0}, eq_bw{1, 1, 1};
  float pan = 0;
  float ampeg_attack = -1, ampeg_decay = -1, ampeg_sustain = -1, ampeg_release = -1, ampeg_hold = -1, ampeg_delay = -1;
  float ampeg_attackcc_depth = 0;
  int ampeg_attackcc_number = 1;
  int gain_cc_number = 1;
  float gain_cc_depth = 0;
  float ampeg_vel2attack = 0, ampeg_vel2decay = 0, ampeg_vel2release = 0;
  float ampeg_vel2sustain = 0, ampeg_vel2hold = 0, ampeg_vel2delay = 0;
  int fil_type = -1;
  float cutoff = -1, resonance = -1, fil_drive = 0;
  bool fil_slope24 = false;
  int fil_four_pole = -1;
  int offset = -1, end = -1, loop_start = -1, loop_end = -1;
  int loop_mode = -1, one_shot = -1;
  bool vx_noextend = false;
  int group_ordinal = 0;
  float amplitude = -1;
  float loop_crossfade = -1;
  int note_offset = 0, octave_offset = 0;
  int xfin_lokey = -1, xfin_hikey = -1, xfout_lokey = -1, xfout_hikey = -1;
  int xfin_lovel = -1, xfin_hivel = -1, xfout_lovel = -1, xfout_hivel = -1;
  int group = 0, off_by = 0;
  float amp_veltrack = -1000, pitch_keytrack = 100;
  int trigger = 0;
  int note_polyphony = -1;
  float rt_decay = 0, amp_keytrack = 0;
  int amp_keycenter = 60, sw_previous = -1, curve_index = -1, ampeg_dynamic = 0;
  EgTimes fileg, pitcheg;
  std::array<LfoRecord, kLfoRecords> lfos{};
  int seq_length = 1, seq_position = 1, polyphony = 0;
  int count = -1; // times the sample plays on each note; -1 not given
  float off_time = 0;
  int off_mode = -1, sustain_cc = -1, sostenuto_cc = -1;
  float amp_random = 0, pitch_random = 0, ampeg_attack_random = 0, ampeg_release_random = 0, ampeg_decay_random = 0;
  int offset_random = 0;
  float delay_random = 0, delay = 0;
  bool random = false, reverse = false;
  float pan_random = 0, width = 100;
  int group_polyphony = 0;
  float fil_keytrack = 0, fil_veltrack = 0, fil_random = 0;
  int fil_keycenter = 60;
  // Cents at the wheel's top and below the note at its bottom ("bend_down=-1200" keeps 1200).
  int bend_up = 200, bend_down = 200;
  bool bend_set = false;
  int sw_lokey = -1, sw_hikey = -1, sw_last = -1, sw_default = -1;
  std::vector<VelPoint> vel_points;
  std::vector<CcRange> cc_ranges;
  std::vector<CcMod> cc_mods;
  std::vector<XfCc> xf_ccs;
  std::vector<EgCc> eg_ccs;

  // Fills what this (region) bag left unset from a parent level's bag; a few
  // fields add up or multiply across the levels, the lists are unioned.
  void mergeFrom(const OpcodeBag& parent);
};

// Value readers. Malformed text reads as 0 (parseNote: -1).
int parseInt(std::string_view s);
float parseFloat(std::string_view s);
float parseDb(std::string_view s);
int parseNote(std::string_view s);

// Applies one opcode to a bag; "set_cc" pairs go to initialCc. Unknown keys are ignored.
void applyOpcode(OpcodeBag& bag, std::string_view key, std::string_view value,
                 std::vector<std::pair<int, float>>& initialCc);

// One curve of a curve header: 128 points, a straight ramp until given.
struct CurveAccum {
  int index = -1;
  std::array<float, 128> values{};
  std::array<bool, 128> set{};
  bool started = false;
  CurveAccum();
  void apply(std::string_view key, std::string_view value);
  // Holds the outer given points flat and joins the given points by lines.
  void interpolate();
};

} // namespace vxsfz
