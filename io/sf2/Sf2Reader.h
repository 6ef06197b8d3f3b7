#pragma once
// A SoundFont 2 file as a description: its samples as float buffers (stereo
// pairs joined), its instruments as zones with their global zone applied,
// and its presets as lists of instruments sorted by bank and program. Only
// what the sampler plays is kept. Compressed samples (the version 3 form)
// are refused: read as 16-bit points they would play as noise.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sf2 {

// An initial filter cutoff at or above this leaves the sound unfiltered.
constexpr int kNoFilterCents = 13500;

struct SampleBuffer {
  // Filled by readSamples; empty until then.
  std::vector<float> left, right;
  bool stereo = false;
  double sampleRate = 44100.0; // limited to what the sampler accepts
  int originalPitch = 60;
  int pitchCorrection = 0;
  int loopStart = 0, loopEnd = 0; // relative to the first frame; not checked
  std::string name;
  // Where the points lie in the file (16-bit point indices, end exclusive).
  std::uint32_t start = 0, end = 0, rightStart = 0, rightEnd = 0;
  std::size_t frames() const { return stereo ? std::min(end - start, rightEnd - rightStart) : end - start; }
};

// A sample address offset as the format stores it: frames, and a coarse
// part in steps of 32768 frames.
struct AddressOffset {
  int fine = 0, coarse = 0;
  long frames() const { return static_cast<long>(fine) + 32768L * coarse; }
};

struct Zone {
  int sample = -1;
  int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
  int rootKey = -1;
  int coarseTune = 0, fineTune = 0;
  float attenuation = 0.0f; // dB
  float pan = 0.0f;         // -1..1
  int sampleModes = 0;
  float delay = -1.0f, attack = -1.0f, hold = -1.0f, decay = -1.0f; // seconds, -1 not given
  float sustain = 0.0f;                                              // dB of attenuation
  float release = -1.0f;
  // The modulation envelope (seconds, -1 not given; its sustain as the
  // fall from the peak in tenths of a percent) and how far it moves the
  // filter cutoff at its peak (cents).
  float modDelay = -1.0f, modAttack = -1.0f, modHold = -1.0f, modDecay = -1.0f, modRelease = -1.0f;
  int modSustain = 0;
  int modEnvToFilterFc = 0, modEnvToPitch = 0;
  int filterFc = kNoFilterCents; // absolute cents (8.176 Hz at 0)
  int filterQ = 0;               // centibels of resonance
  int scaleTuning = 100;         // cents a key
  // Timecents each key under 60 adds to the volume envelope's hold and decay.
  int keyToHold = 0, keyToDecay = 0;
  // Offsets of the sample's start and end and of its loop points (frames).
  AddressOffset startOffset, endOffset, loopStartOffset, loopEndOffset;
  // A note of a class (1 or more) cuts the class's earlier notes short.
  int exclusiveClass = 0;
};

// What a preset zone says of the instrument zones under it: the key and
// velocity ranges that choose them and amounts added to theirs (centibels,
// cents, timecents and tenths of a percent of pan, as stored).
struct PresetZone {
  int instrument = -1;
  int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
  int attenuation = 0, coarseTune = 0, fineTune = 0, pan = 0;
  int delay = 0, attack = 0, hold = 0, decay = 0, sustain = 0, release = 0;
  int modDelay = 0, modAttack = 0, modHold = 0, modDecay = 0, modSustain = 0, modRelease = 0, modEnvToFilterFc = 0,
      modEnvToPitch = 0;
  int filterFc = 0, filterQ = 0, scaleTuning = 0, keyToHold = 0, keyToDecay = 0;
};

struct Instrument {
  std::string name;
  std::vector<Zone> zones;
};

struct Preset {
  std::string name;
  int bank = 0, program = 0;
  std::vector<int> instruments; // each once, in the order first met
  std::vector<PresetZone> zones;
};

struct Patch {
  std::string path;                  // the file the points are read from
  std::uint64_t pointsOffset = 0;    // of the sample data in the file
  std::vector<SampleBuffer> samples;
  std::vector<Instrument> instruments;
  std::vector<Preset> presets; // by bank, then program
};

// ".sf2", or ".sf3" (the compressed form, which load refuses with its reason):
// the lower-cased extensions loaded as SoundFonts.
inline bool isSoundFontExtension(const std::string& ext) { return ext == ".sf2" || ext == ".sf3"; }

// Reads the file's lists into `patch` (emptied first); the sample points stay
// on disk until readSamples. False with a reason when the file is not a
// SoundFont 2 we can play or holds no sample.
bool load(const std::string& path, Patch& patch, std::string* why = nullptr);
// The same over an open file of `size` bytes (also a file in memory).
bool loadFile(std::FILE* f, std::uint64_t size, Patch& patch, std::string* why = nullptr);
// Converts the points of the samples whose `wanted` entry is set (all when
// `wanted` is empty) into their float buffers. False when the file cannot be read.
bool readSamples(std::FILE* f, Patch& patch, const std::vector<char>& wanted);
bool readSamples(Patch& patch, const std::vector<char>& wanted);

// The instrument zones a preset zone lets sound (within both ranges), with
// the preset zone's amounts added; false when the ranges do not meet.
bool applyPreset(const Zone& zone, const PresetZone& preset, Zone& out);
// Every zone the preset at `index` plays; every instrument's zones as they
// stand when the patch has no preset (index below 0).
std::vector<Zone> presetZones(const Patch& patch, int index);

} // namespace sf2
