#pragma once
// One wavetable: single-cycle frames of 2048 samples, each resynthesised from
// its spectrum into 19 band-limited versions (mip levels) of falling length
// and harmonic content, so a high note reads a version without harmonics
// above the audible band.
//
// Threads: the seeding writer (buildFromSeeds) runs while no reader uses the
// table. Every other writer of a level follows the ensuring rule (flag test,
// buildMutex, test again, build); ensureLevel does exactly that. The audio
// thread never builds: it reads `data`, `levelOffset`, `frameCount` and the
// built flags without locks and compares `generation` with the value it saw
// when it bound the table.
#include <array>
#include <atomic>
#include <mutex>
#include <span>
#include <vector>

namespace vxnode {

struct Wavetable {
  static constexpr int kFrameLength = 2048;
  static constexpr int kBins = kFrameLength / 2 + 1; // 0..1024
  static constexpr int kLevels = 19;
  static constexpr int kFloatsPerFrame = 17664;     // all levels of one frame
  static constexpr int kDefaultMaxHarmonics = 1023;

  using Frame = std::array<float, kFrameLength>;

  struct FrameSpectrum {
    float re[kBins]; // natural bin order: index k is harmonic k
    float im[kBins]; // im[0] and im[1024] are always 0
  };

  // Layout of one frame's levels: length, offset per frame and harmonic cap.
  static int levelLength(int level);
  static int levelCum(int level);
  static int harmonicCap(int level);

  std::vector<FrameSpectrum> spectra;     // until every level is built
  int maxHarmonics = kDefaultMaxHarmonics;
  bool keepDc = false;
  int frameCount = 0;
  mutable std::vector<float> storage;     // level-major, then frame
  int levelOffset[kLevels] = {};
  mutable std::atomic<bool> levelBuilt[kLevels] = {};
  mutable std::mutex buildMutex;
  std::atomic<float*> data{nullptr};      // first float of storage, or null
  std::atomic<int> generation{0};         // moves on every seeding and release

  Wavetable() = default;
  Wavetable(const Wavetable&) = delete;
  Wavetable& operator=(const Wavetable&) = delete;

  // Spectra of every frame, the storage layout and level 0. An empty
  // sequence leaves the table as it was. Not locked: no reader may use the
  // table meanwhile.
  void buildFromSeeds(std::span<const Frame> frames, int maxHarmonics, bool keepDc);
  // Builds level L of every frame from the spectra; does nothing without
  // spectra or with too small a storage. Callers other than the seeding
  // writer hold buildMutex.
  void buildMipLevel(int level) const;
  // All 19 levels, then frees the spectra.
  void finalizeMips();
  // Level 0 of the first frames becomes the given frames as they stand
  // (non-finite samples as 0) instead of their resynthesis. Same threading
  // as buildFromSeeds.
  void overwriteLevel0(std::span<const Frame> frames);
  // Frees everything under buildMutex; frameCount, maxHarmonics and keepDc stay.
  void releaseTable();
  // The same, handing the storage to the caller for reuse.
  std::vector<float> takeStorage();

  // Building frame by frame, for a table that differs from another in a few
  // frames (same threading as buildFromSeeds). Each frame's levels depend on
  // that frame alone, so a frame built here equals the whole build's.
  // beginFrameBuild lays out n frames (keeping the storage's old values, or
  // taking `reuse` when it has the right size); buildFrames builds the listed
  // frames' levels (rawTop as overwriteLevel0); copyFrame copies one frame's
  // levels from a complete table of the same layout; endFrameBuild marks
  // every level built once every frame is written.
  void beginFrameBuild(int n, int maxHarmonics, bool keepDc, std::vector<float>&& reuse);
  void buildFrames(std::span<const Frame> frames, std::span<const int> which, bool rawTop);
  void copyFrame(const Wavetable& from, int frame);
  void endFrameBuild();
  // Every level built over a storage of frameCount frames.
  bool complete() const;

  // The ensuring rule; true when the level is built afterwards. Never on the audio thread.
  bool ensureLevel(int level) const;
  bool isLevelBuilt(int level) const {
    return level >= 0 && level < kLevels && levelBuilt[level].load(std::memory_order_acquire);
  }
  // Frame f of level L, or null when the level is not built or f is out of range.
  const float* levelFrame(int level, int frame) const;

private:
  struct LevelPlan {
    int len = 0, k = 0;
    float gain[kBins] = {};
  };
  LevelPlan planLevel(int level) const;
  void synthFrame(const LevelPlan& plan, int level, const FrameSpectrum& s, float* buf) const;
  static void seedSpectrum(const Frame& frame, float* scratch, FrameSpectrum& s);
};

} // namespace vxnode
