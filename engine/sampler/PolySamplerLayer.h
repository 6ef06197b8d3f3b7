#pragma once
// The multi-zone sampler layer. Zones describe what to play (key and velocity
// ranges, key switches, articulations, round robin, loops, envelopes) over
// shared, immutable sample blocks; 64 lanes play them. Writers (loaders,
// restores, editors) change the zone list under the writer lock, which holds
// the audio-busy byte for the whole change: the render never waits, it skips
// a block a writer owns, and note-ons that meet a busy layer are parked by the
// engine and replayed by the next render while their key is still held.
#include <algorithm>
#include <cmath>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/filters/MonoFilters.h"
#include "engine/fx/DcBlocker.h"
#include "engine/sampler/StreamReader.h"
#include "engine/sampler/ZoneEdits.h"
#include "engine/mod/MultiPointEnv.h"
#include "engine/core/SnapshotCell.h"
#include "engine/timefx/Convolver.h"

namespace vxnode {

class StreamSample;
struct SamplerPlayState;

class PolySamplerLayer {
public:
  static constexpr int kNumKeys = 128;
  static constexpr int kLanes = 64;
  // Frames a lane's buffered release tail holds, each side.
  static constexpr int kTailBufFrames = 2304;
  static constexpr int kPendingRingSize = 16;
  static constexpr int kMpeChannels = 17; // 0 and the MIDI channels 1..16
  static constexpr float kMaxBendCents = 9600.0f;
  static constexpr int kDefaultSustainCC = 64;
  static constexpr int kDefaultSostenutoCC = 66;
  static constexpr int kMaxController = 127;
  static constexpr int kControllers = 128;
  static constexpr int kMics = 4;
  static constexpr int kArticulationLevels = 5;
  static constexpr int kUnisonSubs = 16;
  // A zone's resonance r gives its filter a Q of r * 6.5 + 0.5 (the low-pass
  // peak's gain at the cutoff); a file's resonance in dB reaches a Q of 100.
  static constexpr float kResonanceQScale = 6.5f, kResonanceQBase = 0.5f, kMaxZoneQ = 100.0f;
  static float resonanceForPeakDb(float db) {
    return std::max(0.0f, (std::pow(10.0f, db / 20.0f) - kResonanceQBase) / kResonanceQScale);
  }
  static float peakDbOfResonance(float r) { return 20.0f * std::log10(r * kResonanceQScale + kResonanceQBase); }
  static constexpr int kSwitchSlots = 64;
  static constexpr std::uint8_t kInstrumentKeys = 2;
  // The zone's fileEnvelope: the shapes of the format its file came in.
  static constexpr std::uint8_t kSamplerShapes = 0, kSoundFontShapes = 1, kSfzShapes = 2;
  // Controller routes beyond the five the render sums into level, pitch,
  // cutoff and pan: the stereo width in percent, and frames of start
  // offset read once at note-on.
  static constexpr int kRouteWidth = 5, kRouteOffset = 6, kRouteLast = kRouteOffset;
  static constexpr int kGroupTables = 4096;
  static constexpr int kMaxMipLevels = 6;
  static constexpr int kCcConditions = 8;
  static constexpr int kCcRoutes = 12;
  static constexpr int kCcXfades = 8;
  static constexpr int kEgCcs = 8;

  // Immutable sample data shared by every zone cut from one file; level k of
  // the mips is the data decimated k times by two (entry 0 stays empty).
  struct SampleBlock {
    std::vector<float> left, right;
    std::vector<std::vector<float>> mipsLeft, mipsRight;
    bool stereo = false;
    int frames() const { return static_cast<int>(left.size()); }
  };
  using BlockPtr = std::shared_ptr<const SampleBlock>;

  struct EqBand {
    float freqHz = 1000.0f, gainDb = 0.0f, bwOct = 1.0f;
  };
  // delay, attack, hold, decay, sustain, release (-1 unset), depth in cents.
  // Linear stages: the attack rises from 0 to 1 in its time; decay and
  // release fall at a rate of the whole range in theirs, toward the sustain
  // level (0..1, unset 0) and 0.
  struct EgSet {
    float delayMs = -1.0f, attackMs = -1.0f, holdMs = -1.0f, decayMs = -1.0f, sustain = -1.0f, releaseMs = -1.0f,
          depthCents = 0.0f;
    // 1: the attack rises on the convex curve SoundFont players give it
    // (1 + 40/96 log10 of the straight ramp), quick at first.
    std::uint8_t convexAttack = 0;
  };
  struct ZoneLfo {
    float freqHz = 0.0f, delayMs = 0.0f, fadeMs = 0.0f, pitchCents = 0.0f, cutoffCents = 0.0f, volumeDb = 0.0f,
          panPercent = 0.0f;
    std::uint8_t wave = 0;
  };

  static constexpr std::int32_t kNoLoopCrossfade = -1;

  // One key/velocity region with every per-zone setting; -1 marks a setting
  // the layer supplies instead. A plain value: copied whole into snapshots.
  // When a zone plays: at note-on, at the key's release, only as a phrase's
  // first note, or only legato.
  enum ZoneTrigger : std::uint8_t { kTrigAttack = 0, kTrigRelease = 1, kTrigFirst = 2, kTrigLegato = 3 };
  struct Zone {
    BlockPtr block;
    // What every chunk of a lane playing the zone reads, together in its
    // first cache lines.
    float pan = 0.0f;
    float gain = 1.0f;
    std::int32_t filterType = -1; // -1 layer, 0 none, 1 low-pass, 2 high-pass, 3 band-pass
    float cutoffHz = -1.0f;
    float resonance = -1.0f;
    float filterDrive = 0.0f;
    std::int32_t startFrame = -1, endFrame = -1;
    std::int32_t loopStart = -1, loopEnd = -1;
    std::int32_t loopMode = -1; // -1 layer, 0 none, 1 forward, 2 forward-reverse
    float gainCcAmount = 0.0f;
    float ampVeltrack = -1000.0f;
    float ampKeytrack = 0.0f;
    std::int32_t ampKeycenter = 60;
    float width = 100.0f;
    std::int32_t bendUp = 200, bendDown = 200;
    std::int32_t curveIndex = -1;
    std::int32_t velCurveCount = 0;
    std::uint8_t oneShot = 0;
    std::uint8_t filter24dB = 0;
    std::uint8_t solo = 0;
    std::uint8_t artMask = 255;
    std::uint8_t micIndex = 0;
    // 1: the zone's own velocity response applies without the layer's follow
    // switch (a SoundFont zone's format curve).
    std::uint8_t fileVelocity = 0;
    std::uint8_t reverse = 0;
    std::uint8_t bendSet = 0;
    std::uint8_t ccRouteCount = 0;
    std::uint8_t ccXfadeCount = 0;
    // The rest, read at note starts and by the editor.
    double sampleRate = 44100.0;
    std::int32_t rootKey = 60;
    std::int32_t keyLo = 0, keyHi = 127;
    // Nonzero: the nearest-zone fallback never reaches this zone (1 the
    // user's or the file's own choice, kInstrumentKeys an instrument file's
    // zone, which plays only the keys the file maps).
    std::uint8_t noExtend = 0;
    std::string sourcePath;
    std::uint8_t isSlice = 0;
    // 1 for a zone the user added (a kit file or a slice), 0 for one an instrument file made.
    std::uint8_t kitFile = 0;
    // Nonzero: no note finds this zone (a state may mark zones muted).
    std::uint8_t muted = 0;
    std::int32_t zoneId = 0;
    float velLo = 0.0f, velHi = 1.0f;
    std::int32_t groupId = 0;
    std::int32_t chokeGroup = 0;
    std::int32_t offBy = 0;
    float tuneCents = 0.0f;
    std::array<EqBand, 3> eqBands{};
    std::uint8_t eqOn = 0;
    float attackMs = -1.0f;
    float velToAttackMs = 0.0f, velToDecayMs = 0.0f, velToReleaseMs = 0.0f;
    float velToSustain = 0.0f, velToHoldMs = 0.0f, velToDelayMs = 0.0f; // added at full velocity
    float releaseMs = -1.0f;
    std::int32_t filter4Pole = 0;
    float decayMs = -1.0f;
    float sustain = -1.0f;
    std::int32_t xfinVelLo = -1, xfinVelHi = -1, xfoutVelLo = -1, xfoutVelHi = -1;
    std::int32_t xfinKeyLo = -1, xfinKeyHi = -1, xfoutKeyLo = -1, xfoutKeyHi = -1;
    std::int32_t switchSlot = 0;
    float attackCcMs = 0.0f;
    std::uint8_t gainCc = 1, attackCc = 1;
  // kSoundFontShapes: the attack rises in a straight line and the decay
  // falls at a steady rate in dB to the sustain level. kSfzShapes: the
  // attack rises in a straight line, and attack and release as short as the
  // file writes them (down to a millisecond). kSamplerShapes: both approach
  // their targets on a curve.
  std::uint8_t fileEnvelope = kSamplerShapes;
  // 1: the loop plays while the note is held; the release plays on from it
  // to the end of the sample.
  std::uint8_t sustainLoop = 0;
    float pitchKeytrack = 100.0f;
    std::uint8_t trigger = 0; // 0 attack, 1 release, 2 first, 3 legato
    std::int16_t swPrevious = -1;
    float holdMs = -1.0f, delayEgMs = -1.0f;
    // Timecents each key under 60 adds to the zone's hold and decay times (a
    // SoundFont's key scaling: a lower note holds and decays longer).
    float holdKeyTimecents = 0.0f, decayKeyTimecents = 0.0f;
    std::int32_t notePolyphony = -1;
    float rtDecay = 0.0f;
    float ampRandom = 0.0f, pitchRandom = 0.0f, attackRandomMs = 0.0f, releaseRandomMs = 0.0f, decayRandomMs = 0.0f;
    std::int32_t offsetRandom = 0;
    std::uint8_t hasPadSound = 0;
    float panRandom = 0.0f;
    std::int32_t groupPolyphony = 0;
    float delayRandomMs = 0.0f;
    std::int32_t delayMs = 0;
    std::uint8_t randomFlag = 0;
    // Frames the loop crossfades over at its wrap: 0 the layer's crossfade,
    // kNoLoopCrossfade none (a loop that plays as its file stores it).
    std::int32_t loopCrossfadeFrames = 0;
    float filKeytrack = 0.0f;
    std::int32_t filKeycenter = 60;
    float filVeltrack = 0.0f, filRandom = 0.0f;
    std::int32_t swLoKey = -1, swHiKey = -1, swLast = -1, swDefault = -1;
    std::uint8_t ampegDynamic = 0;
    std::array<std::uint8_t, 8> velCurveKeys{};
    std::array<float, 8> velCurveValues{};
    EgSet filEg{}, pitchEg{};
    std::array<ZoneLfo, 7> lfos{};
    std::int32_t seqLength = 1, seqPosition = 1;
    std::int32_t playCount = 1; // times an unlooped sample plays through on each note
    float randLo = 0.0f, randHi = 1.0f;
    std::int32_t polyphony = 0;
    std::int32_t polyGroup = -1;
    float offTimeMs = 0.0f;
    std::uint8_t offMode = 1; // 0 normal, 1 fast, 2 time
    // 1: its group's notes cut it short in its release too (a SoundFont's
    // exclusive class: the open hi-hat's ring stops at the closed one).
    std::uint8_t offReleased = 0;
    std::int32_t sustainCc = -1, sostenutoCc = -1;
    std::uint8_t ccCondCount = 0;
    std::array<std::uint8_t, kCcConditions> ccCondNum{}, ccCondLo{}, ccCondHi{};
    std::array<std::uint8_t, kCcRoutes> ccRouteCc{}, ccRouteDest{};
    std::array<float, kCcRoutes> ccRouteAmount{};
    std::array<std::int16_t, kCcRoutes> ccRouteCurve{};
    std::array<std::uint8_t, kCcXfades> ccXfadeCc{};
    std::array<std::int16_t, kCcXfades> ccXfinLo{}, ccXfinHi{}, ccXfoutLo{}, ccXfoutHi{};
    // Controllers that move amplitude envelope stages at note start: stage 0
    // delay, 1 attack, 2 hold, 3 decay (ms at the controller's top), 4 sustain
    // (fraction), 5 release (ms).
    std::uint8_t egCcCount = 0;
    std::array<std::uint8_t, kEgCcs> egCcStage{}, egCcNum{};
    std::array<float, kEgCcs> egCcAmount{};
    BlockPtr endBlock;
    std::int64_t endBlockStart = 0;
  };

  // The per-zone values addZone takes besides the sample data.
  struct ZoneArgs {
    double rate = 44100.0;
    int root = 60, keyLo = 0, keyHi = 127;
    float velLo = 0.0f, velHi = 1.0f;
    int group = 0;
    float tuneCents = 0.0f, volumeDb = 0.0f, pan = 0.0f;
    float attackMs = -1.0f, releaseMs = -1.0f;
    int filterType = -1;
    float cutoffHz = -1.0f, resonance = -1.0f, decayMs = -1.0f, sustain = -1.0f;
    int start = -1, end = -1, loopStart = -1, loopEnd = -1, loopMode = -1;
    int xfinVelLo = -1, xfinVelHi = -1, xfoutVelLo = -1, xfoutVelHi = -1;
    int xfinKeyLo = -1, xfinKeyHi = -1, xfoutKeyLo = -1, xfoutKeyHi = -1;
  };

  struct CurveTable {
    std::uint8_t valid = 0;
    std::array<float, 128> values{};
  };

  // Owns the layer for a change of its zones: excludes other writers and the
  // render (which skips blocks meanwhile). Nests on the owning thread.
  class WriteLock {
  public:
    explicit WriteLock(PolySamplerLayer& layer);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

  private:
    PolySamplerLayer& layer_;
    std::unique_lock<std::mutex> lock_;
    bool nested_ = false;
  };
  // One attempt for editor clicks; `acquired` tells whether it succeeded.
  class TryWriteLock {
  public:
    explicit TryWriteLock(PolySamplerLayer& layer);
    ~TryWriteLock();
    TryWriteLock(const TryWriteLock&) = delete;
    TryWriteLock& operator=(const TryWriteLock&) = delete;
    bool acquired = false;

  private:
    PolySamplerLayer& layer_;
    std::unique_lock<std::mutex> lock_;
  };

  PolySamplerLayer();
  ~PolySamplerLayer();
  PolySamplerLayer(const PolySamplerLayer&) = delete;
  PolySamplerLayer& operator=(const PolySamplerLayer&) = delete;

  // The switch slot whose keys choose a zone: untagged zones (switchSlot -1)
  // keep their switches in slot 0.
  static std::size_t switchSlotOf(const Zone& z) {
    return z.switchSlot >= 0 && z.switchSlot < kSwitchSlots ? static_cast<std::size_t>(z.switchSlot) : 0;
  }

  // ---- zones (callers hold WriteLock; each operation takes it itself too) ----
  int addZone(std::vector<float> left, std::vector<float> right, const ZoneArgs& args);
  int addZoneSharing(BlockPtr block, const ZoneArgs& args);
  int addZoneBlock(BlockPtr block, double rate, int root, int keyLo, int keyHi, float velLo, float velHi, int group);
  void setBuffer(std::vector<float> left, std::vector<float> right, double rate);
  bool removeZone(int index);
  int removeZonesCoveringKey(int key, bool onlyVisible);
  void removeVisibleZones();
  void clearZones();
  // Replaces every field of a zone but its sample data (the importer's and the
  // editor's way to set the fields addZone does not take); controller numbers
  // outside 0..127 are dropped.
  bool setZone(int index, const Zone& zone);
  void setZoneSourcePath(int index, const char* path);
  // Snaps a velocity range to MIDI steps; returns the stored pair.
  std::pair<float, float> setZoneVelRange(int index, float a, float b);
  int zoneCount() const { return zoneCount_.load(std::memory_order_acquire); }
  // A copy of one zone (the writer's or the audio thread's view).
  const Zone* zoneAt(int index) const;
  bool playRegion01Of(int zone, float& start, float& end) const;

  // ---- streaming from disk ----
  // Attaches a stream to a zone whose block holds the file's first frames.
  void setZoneStream(int index, std::shared_ptr<StreamSample> stream);
  std::shared_ptr<StreamSample> zoneStream(int index);
  bool zoneIsStreamed(int index, std::int64_t& frames);
  // One whole idle sweep over the streams at once; the worker makes the same
  // sweep a few streams a pass, every 500 passes (about a second), so a
  // stream no note read for about three seconds gives its read memory back.
  void sweepIdleStreams();
  // Test hook: extra microseconds the stream worker sleeps per pass.
  std::atomic<std::int32_t> streamWorkerExtraSleepUs{0};
  // Passes the stream worker made (it makes none while no zone streams).
  std::atomic<std::uint32_t> streamWorkerPasses{0};
  // Times the stream worker went to sleep for want of a stream or overview.
  std::atomic<std::uint32_t> streamWorkerSleeps{0};

  // ---- what the editor's sample view reads ----
  // A streamed zone's waveform overview: one minimum and one maximum per
  // column over frames [first, end), built by the streaming worker from disk.
  static constexpr int kOverviewMinColumns = 16;
  static constexpr int kOverviewMaxColumns = 8192;
  struct StreamOverview {
    std::vector<float> mins, maxs;
    std::int64_t total = 0, first = 0, end = 0;
  };
  // Asks for the overview of a streamed zone (columns clamped to 16..8192);
  // replaces an earlier request and returns at once. Nothing for a zone held
  // in memory or an index out of range.
  void requestZoneOverview(int zone, int columns, std::int64_t first, std::int64_t end);
  // The finished overview of a streamed zone; false (outputs untouched) for a
  // zone in memory or one whose overview does not exist yet.
  bool zoneStreamOverview(int zone, std::vector<float>& mins, std::vector<float>& maxs, std::int64_t& total,
                          std::int64_t& first, std::int64_t& end);
  // Load progress: pieces done of pieces in all (0 total: unknown), stored by
  // the loaders and their workers, both 0 when no load runs.
  std::atomic<std::int32_t> progressDone{0}, progressTotal{0};
  bool streamWorkerStarted() const { return streamWorkerRunning_.load(std::memory_order_acquire); }
  // Zones the stream worker keeps up; while none, it sleeps.
  int streamingZones() const { return streamsAttached_.load(std::memory_order_acquire); }
  // Grain slots of one lane.
  static constexpr int kGrainSlots = 64;
  // What an editor draws of the playing layer, published at the end of each
  // block while at least one watcher asked for it (a watcher adds one on
  // opening and takes it back on closing), so an unwatched layer pays
  // nothing for it.
  const SnapshotCell<SamplerPlayState>& playState() const;
  void watchPlayState(int delta) { playStateWatchers_.fetch_add(delta, std::memory_order_relaxed); }
  // UI thread: while no block has run since the previous call (no audio
  // runs), publishes the state itself, so a stopped layer shows its settings.
  void publishPlayStateIdle();

  // ---- sample blocks ----
  static void buildMipmap_(SampleBlock& block, bool detectMono);
  static BlockPtr makeBlock(std::vector<float> left, std::vector<float> right, bool detectMono);
  BlockPtr getOrCreateSampleBlock(const std::string& key, std::vector<float> left, std::vector<float> right,
                                  bool detectMono);
  BlockPtr findSampleBlock(const std::string& key) const;
  // Bytes allocated by the blocks the layer holds by key (both channels and every mip level).
  std::uint64_t heldSampleBytes() const;

  // ---- single-field edits from the editor ----
  // UI thread: queues an edit for the zone list's owner (the render at the
  // head of its next block, or applyZoneEditsIdle while no block runs); false
  // when the queue is full. Never waits.
  bool queueZoneEdit(const ZoneEdit& edit) { return edits_.push(edit); }
  bool zoneEditsPending() const { return !edits_.empty() || rootRequest_.load(std::memory_order_acquire) != 0; }
  // Audio thread (the parameter mirror): the root key of a single-zone
  // layer, set with the queued edits by the list's next owner, never under a
  // lock of the caller's; a zone set newer than `zoneSet` keeps its own root.
  void requestSingleZoneRoot(std::int32_t zoneSet, int key);
  // UI thread, each idle tick: while no block has run since the previous
  // tick the editor applies the queued edits itself (a running render applies
  // them at its next block instead). True when none is left.
  bool applyZoneEditsIdle();
  // The caller holds the write lock: applies what is queued before the list changes.
  void applyZoneEditsAsWriter();
  // Raised once per batch of edits applied, so views redraw what changed.
  std::uint32_t zoneEditsApplied() const { return editsApplied_.load(std::memory_order_acquire); }
  // A pad record onto a zone with the limits every zone's own sound keeps.
  static void applyPadFields(Zone& zone, const ZonePadFields& pad);

  // ---- copies of the zone list ----
  bool snapshotZones(std::vector<Zone>& out);
  // The zone count and, with exactly one zone, its root key (else -1), read
  // without waiting: false while a writer holds the list.
  bool tryReadSoleRoot(int& zones, int& root);
  std::vector<Zone> cloneZones();
  // The zone list with the stream each zone plays from (null for a zone held
  // in memory), copied in one hold of the zone mutex so the two agree.
  struct ZoneCopy {
    std::vector<Zone> zones;
    std::vector<std::shared_ptr<StreamSample>> streams;
  };
  ZoneCopy cloneZoneCopy();
  // Makes `zones` the list. A zone given its stream plays from disk again: its
  // block holds only the file's first frames, so without it a restored
  // streamed instrument would fall silent a third of a second into a note.
  void restoreZonesSnapshot(std::vector<Zone> zones, std::vector<std::shared_ptr<StreamSample>> streams = {});
  // Runs an edit while holding only the busy byte, for at most 50 ms.
  template <class F> bool guiSerialized(F&& edit) {
    if (!acquireBusyFor_(kGuiSerialMs)) return false;
    edit();
    busy.store(0, std::memory_order_release);
    return true;
  }

  // ---- the SFZ curves ----
  void installDefaultSfzCurves();
  std::vector<CurveTable> curves;

  // ---- audio thread ----
  void prepare(double sampleRate);
  void reset();
  // reset() under the busy flag; false (nothing done) while a writer holds it.
  bool tryReset();
  // Note-on with the busy flag held by the caller; reads startDelay and
  // extraTuneCents set just before the call.
  void noteOnLocked_(int note, float velocity, int channel, bool registerHeld);
  void noteOff(int note, int channel, float releaseVelocity);
  void setSustainPedal(bool down);
  void setSostenutoPedal(bool down);
  // The soft pedal: the layer's level falls 6 dB and its highs soften while
  // it is down, both eased in over 30 ms.
  void setSoftPedal(bool down) { softPedal_.store(down ? 1 : 0, std::memory_order_relaxed); }
  // Every note let go at once: the key tables forget their keys and every
  // sounding lane enters its release, the pedal-held ones too; the pedals
  // themselves stay as they are.
  void releaseAllNotes();
  void setController(int controller, int value);
  bool anyLaneAlive() const;
  // The frame of the last render from which the layer's blockers settled to
  // its end (its length when they did not): what the layer gave out from
  // there is their answer to its stop.
  int dcSettledFrom() const { return dcSettledFrom_; }
  // Whether every lane playing from disk has `frames` frames published ahead
  // of its play position (the stream worker has caught up).
  bool streamsFilledAhead(int frames) const;
  int activeLaneCount() const;
  // Adds n frames into the two buses.
  void render(float* left, float* right, int n);

  // MPE bend range of a channel (0..16) in cents, each clamped 0..9600.
  void setMpeBendRangeOnChannel(int channel, float upCents, float downCents);
  float mpeBendUpCents(int channel) const { return mpeBendUpCents_[static_cast<std::size_t>(channel % kMpeChannels)]; }
  float mpeBendDownCents(int channel) const {
    return mpeBendDownCents_[static_cast<std::size_t>(channel % kMpeChannels)];
  }
  // MPE bend of a channel, -1..1 of its range: every sounding lane on the
  // channel bends by it (in cents of its range up or down).
  void setMpeBendOnChannel(int channel, float bend);
  // Pressure (0..1) and slide (0..1, resting at 0.5) of an MPE channel on its
  // sounding lanes; in "MPE Mode" they move the level, vibrato and cutoff of
  // notes on channels 2..16.
  void setMpePressureOnChannel(int channel, float pressure);
  void setMpeSlideOnChannel(int channel, float slide);

  // ---- readers for the editor and tests ----
  int switchKey() const { return switchKey_; }
  int lastKey() const { return lastKey_; }
  int prevKey() const { return prevKey_; }
  std::uint32_t busySkips() const { return busySkips_.load(std::memory_order_relaxed); }
  int writerPendingCount() const { return writerPending.load(std::memory_order_acquire); }
  int laneZone(int lane) const;
  int laneKey(int lane) const;
  int laneStage(int lane) const;
  float laneLevel(int lane) const;
  double lanePos(int lane) const;
  float laneStep(int lane) const;
  int laneMipLevel(int lane) const;
  std::uint64_t laneStartStamp(int lane) const;
  bool laneTailActive(int lane) const;
  int unisonCount() const { return unisonCount_; }

  // ---- interpolation ----
  static void sampleHermite_(const float* l, int n, const float* r, int b, double pos, float& outL, float& outR);
  static void sampleSinc8_(const float* l, int n, const float* r, int b, double pos, float& outL, float& outR);
  void sampleHermite_(const Zone& z, int b, double pos, float& outL, float& outR) const;

  // Controller numbers the layer takes its sustain and sostenuto from, set
  // by a loader and read by the audio thread's MIDI entry.
  std::atomic<int> sustainController{kDefaultSustainCC};
  std::atomic<int> sostenutoController{kDefaultSostenutoCC};

  // Hand-over with the engine's note start: a writer that changes the zones
  // holds the busy flag (the audio-busy byte); a note-on that meets it parks
  // in the pending ring.
  std::atomic<std::uint8_t> busy{0};
  // Writers waiting for or holding the layer: a count, so that one writer's
  // release never clears another's mark.
  std::atomic<std::int32_t> writerPending{0};
  std::atomic<std::int32_t> writeCount{0};
  std::atomic<std::uint8_t> loadInProgress{0};
  int startDelay = 0;          // the note's offset inside the block
  float extraTuneCents = 0.0f; // the note's tuning offset
  // Cents by which each key of the tuning in force leaves equal temperament
  // (all 0 without a table); a zone takes its key's entry when it starts.
  // Audio thread.
  void setKeyTuneCents(const float* cents);
  float keyTuneCents(int key) const { return keyTuneCents_[static_cast<std::size_t>(key & (kNumKeys - 1))]; }
  // Held keys: per key one bit per channel, the number of channels, and one
  // bit per key (keys 0..127 in four words).
  std::array<std::atomic<std::uint16_t>, kNumKeys> keyChannelMask{};
  // Written by note-ons the engine parks while a writer holds the layer, so
  // atomic like the masks beside it.
  std::array<std::atomic<std::uint8_t>, kNumKeys> keyNoteCount{};
  std::array<std::atomic<std::uint32_t>, 4> pendingKeyMask{};
  std::array<std::atomic<std::uint32_t>, kPendingRingSize> pendingNoteOns{};
  std::atomic<std::uint32_t> pendingWrite{0};
  // Controller values 0..127 the zones' conditions and routes read: moved
  // by MIDI on the audio thread, set by a loader's initial values and reset
  // when the zones go, so atomic.
  std::array<std::atomic<std::uint8_t>, kControllers> ccValue{};
  // What a file's initial value holds beyond the whole step, in 256ths
  // (63.5 is 63 and 128); a MIDI controller message clears it.
  std::array<std::atomic<std::uint8_t>, kControllers> ccFraction{};
  float ccLevel(int controller) const {
    const auto c = static_cast<std::size_t>(controller & kMaxController);
    return static_cast<float>(ccValue[c].load(std::memory_order_relaxed)) +
           static_cast<float>(ccFraction[c].load(std::memory_order_relaxed)) * (1.0f / 256.0f);
  }
  // A loader's initial value, fractions kept.
  void setControllerLevel(int controller, float value);
  float aftertouch = 0.0f;
  // The bend applied, and the bend asked for: with "PB Smooth" the applied
  // one follows the asked one chunk by chunk, else the engine writes both.
  float bendCents = 0.0f, bendAmount = 0.0f;
  float bendCentsTarget = 0.0f, bendAmountTarget = 0.0f;

  // Counts zone sets: a loader that installs a new set of zones adds one.
  std::atomic<std::int32_t> zoneSetGeneration{0};
  // Raised after every change of the zone list.
  std::atomic<std::int32_t> zoneGeneration{0};
  // Root key (0..127) of a held zone; writers hold the busy flag.
  int zoneRootKey(int zone) const;
  void setZoneRootKey(int zone, int key);
  // The layer's own expression controller, 0..127 (127 until one is received).
  std::int32_t expressionCc() const { return ccValue[kExpressionCc].load(std::memory_order_relaxed); }
  // Switch-slot solo and mute masks (bit s for slot s < 32).
  std::uint32_t slotIncludeMask = 0, slotExcludeMask = 0;
  // Key switch assumed per slot while no key switch of the slot was played.
  std::array<std::int32_t, kSwitchSlots> slotDefaultSwitch{};

  // Settings the parameter mirror writes at the head of every sub-block and
  // the render reads in the same sub-block. Until the first pass they hold
  // neutral values: a silent layer at unity level that plays its zones as
  // they are.

  // playback, looping and tuning
  std::int32_t enabled = 0;
  float level = 1.0f;
  std::int32_t rootKey = 60;
  float start = 0.0f, end = 1.0f;
  std::int32_t loopMode = 0; // 0 off, 1 forward, 2 forward-reverse
  std::int32_t oneShot = 0, reverse = 0;
  float loopStart = 0.0f, loopEnd = 1.0f, loopXfade = 0.0f;
  float transposeCents = 0.0f, octaveCents = 0.0f;
  float pan = 0.0f;
  std::int32_t pitchSemitones = 0;
  float fineCents = 0.0f;
  // the synthesizer envelope the amplifier follows (times in ms)
  float followDelayMs = 0.0f, followHoldMs = 0.0f, followKeyTrack = 0.0f, followAtkCurve = 0.0f,
        followDecCurve = 0.0f, followRelCurve = 0.0f;
  std::int32_t followLoop = 0;
  float followLoopAmt = 0.0f;
  std::int32_t followRetrig = 0, followMultiPoint = 0, followIndex = 0;
  float followAttackMs = 0.5f, followDecayMs = 0.5f, followSustain = 1.0f, followReleaseMs = 0.5f;
  std::int32_t useSynthEnv = 0;
  // loading and velocity
  std::int32_t keyExt = 0, autoNormalize = 0, drumMode = 0;
  // Set by the audio thread's mirror, read by a loader choosing how to load.
  std::atomic<std::int32_t> diskStream{0};
  float velSens = 1.0f;
  std::int32_t velCurve = 0, followSfzVel = 0;
  float makeupDb = 0.0f;
  std::array<float, kMics> micGain{1.0f, 1.0f, 1.0f, 1.0f}; // close, tree, ambient, wide
  std::int32_t cc1ArtBlend = 0;
  float timeStretch = 1.0f;
  // filter
  std::int32_t filterType = 0;
  float cutoffHz = 20000.0f, resonance = 0.0f, velToFilter = 0.0f, cc1ToVol = 0.0f, filterEnvAmt = 0.0f;
  // articulations and performance
  float legatoMs = 0.0f;
  std::int32_t section = 0, articulation = 0;
  float modWheel = 0.0f, expression = 1.0f;
  std::int32_t artAuto = 0, divisi = 0, rrMode = 0, legatoMode = 0, sincInterp = 0;
  float sympathetic = 0.0f, bowAlt = 0.0f, autoVib = 0.0f, dynamics = 0.5f, brightness = 0.5f, panSpread = 0.5f,
        air = 0.0f, rrTail = 0.0f, noteSpread = 0.0f, atToFilter = 0.0f, atToVol = 0.0f;
  std::int32_t notePriority = 0, lockVariation = 0, mwCurve = 0;
  // humanising, vibrato and expression
  float timingHumanizeMs = 0.0f, pitchHumanize = 0.0f, gainHumanize = 0.0f, startHumanize = 0.0f,
        attackNoise = 0.0f, vibDelayMs = 0.0f, vibFadeMs = 50.0f, pressToCutoff = 0.0f, pressToVib = 0.0f,
        artEnv = 0.0f, noteRepeatDeadMs = 0.0f;
  std::int32_t mpeMode = 0;
  float holdSustainMs = 0.0f, legatoIntervalScale = 0.0f, legatoDip = 0.0f, busHighPassHz = 0.0f;
  std::int32_t offVelocity = 0;
  // impulse response, noises and articulation levels
  std::int32_t irOn = 0;
  float irMix = 0.0f, articulationXfadeMs = 0.0f, mechNoise = 0.0f, antiPopMs = 0.0f, vibFromMw = 0.0f;
  std::int32_t sympPedal = 0;
  float mwToCutoff = 0.0f, pbSmoothMs = 0.0f;
  bool bendSmoothed() const { return pbSmoothMs > 0.001f; }
  std::array<float, kArticulationLevels> articulationVolDb{}; // long, spiccato, pizzicato, tremolo, accent
  std::int32_t masterFxBypass = 0;

  // Granular source borrowed from an oscillator (0 none, 1..3 OSC1..OSC3);
  // the other fields keep their last values while none is chosen.
  // Set by the audio thread's mirror, read by a loader choosing how to load.
  std::atomic<std::int32_t> granSourceOsc{0};
  float srcGrainDensity = 0.0f, srcGrainSizeMs = 0.0f, srcGrainPos = 0.0f, srcGrainScan = 0.0f, srcGrainDry = 1.0f;
  std::int32_t srcGrainFollow = 0;
  float srcGrainSpray = 0.0f, srcGrainJitter = 0.0f, srcGrainPitch = 0.0f;
  std::int32_t srcGrainShape = 0;
  float srcGrainShimmer = 0.0f, srcGrainReverse = 0.0f, srcGrainSpread = 0.0f;

  // Unison borrowed from an oscillator: per sub-voice detune (octaves),
  // pan and gain; gain 0 at and beyond the sub-voice count.
  std::int32_t uniActive = 0, uniComputed = 0;
  std::array<float, kUnisonSubs> uniSubDetune{}, uniSubPan{}, uniSubGain{};
  std::int32_t uniStackId = 0;

  // The instrument's drawn shapes of envelopes 0..5, held for the lanes that
  // follow them; the loop rule of the synthesizer's envelopes applies.
  // Other envelope numbers are ignored.
  static constexpr int kPlugMpEnvs = 6;
  void setPlugMpEnvPoints(int env, const std::vector<MultiPointEnv::Point>& points, int sustain, int loopStart,
                          int loopEnd, bool loop) {
    if (env < 0 || env >= kPlugMpEnvs) return;
    MultiPointEnv& e = plugMpEnv_[static_cast<std::size_t>(env)];
    e.setPoints(points, sustain);
    e.setLoopRegion(loopStart, loopEnd, loop);
  }
  const MultiPointEnv& plugMpEnv(int env) const { return plugMpEnv_[static_cast<std::size_t>(env % kPlugMpEnvs)]; }

  struct Lane;

  // ---- the layer's own impulse response ----
  static constexpr int kMaxIrFrames = 250'000;
  // Any non-audio thread. Keeps a copy (cut to kMaxIrFrames; a null right
  // channel repeats the left) so preparing at another rate and saving the
  // state find it again, then publishes it to the convolver. Null or empty
  // audio changes nothing.
  void loadIr(const float* left, const float* right, int frames, double rate);
  void clearIr();
  // The kept copy; false when no response is loaded.
  bool irCopy(std::vector<float>& left, std::vector<float>& right, double& rate) const;
  bool hasIr() const { return irConvolver_.hasResponse(); }
  // A lane plays, or the response still rings after the notes ended.
  bool sounding() const { return irTail_.load(std::memory_order_relaxed) > 0 || anyLaneAlive(); }

private:
  static constexpr int kGuiSerialMs = 50;
  static constexpr int kVolumeCc = 7, kExpressionCc = 11;
  friend class WriteLock;
  friend class TryWriteLock;

  struct ChunkContext;
  void resetControllers_();

  bool acquireBusyFor_(int ms);
  // The busy flag is held: takes the zone mutex without waiting and applies
  // the queued edits (kept for later when a reader holds the mutex).
  void applyZoneEditsBusy_();
  void applyZoneEdit_(const ZoneEdit& e);
  void afterZoneListChange_();
  static void sanitizeZone_(Zone& z);
  int appendZone_(Zone z);
  template <class Test> int removeZonesWhere_(Test test);
  void fixLanesAfterRemoval_(int index);
  bool zoneVisible_(const Zone& z) const;

  // note-on selection
  bool zoneTest_(const Zone& z, int index, int key, float v, int slot, std::uint32_t bits, float r, bool anySounding);
  bool zoneTestBasic_(const Zone& z, int key, float v, int slot, std::uint32_t bits) const;
  bool slotGate_(const Zone& z, int slot, std::uint32_t bits) const;
  bool ccConditionsHold_(const Zone& z) const;
  bool keySwitchHolds_(const Zone& z) const;
  bool isSwitchKey_(int key) const;
  std::uint32_t artBits_(int art) const;
  std::uint32_t artBitsIn_(const std::vector<Zone>& zones, int art) const;
  void spawnForArt_(int key, float v, int slot, std::uint32_t bits, float gain);
  void nearestFallback_(int key, float v, std::uint32_t bits, bool lockMode, float gain);
  void applyZonePolyCaps_(int zone, int key);
  void applyZoneChoke_(int zone);
  void spawnUnison_(int zone, int key, float v, const int* members, int memberCount, int pick, float gain);
  int noteOnZoneLane_(int zone, int key, float v, float levelGain, float detuneCents, float lanePan, int offset,
                      int copyIndex, bool keepHoldState = false);
  int pickIdleOrSteal_() const;
  void captureTail_(Lane& lane);
  // The tail goes on through the lane's filter settings and filter states
  // as they stand at its start.
  static void snapshotTailChain_(Lane& lane);
  // A streamed lane's tail rendered ahead into its buffer, as the lane's
  // reader goes on to the next note: the frames read (0: none).
  int bufferStreamTail_(Lane& lane, int frames);
  float* tailBufOf_(const Lane& lane);
  // The layer envelope's time scale for a lane's key, at the octave now set.
  float layerEnvTimeScale_(float envKey) const;
  // Once a chunk: a lane on the layer envelope takes a new octave or key
  // tracking into the times of its attack and decay.
  void retimeLayerEnvelope_(Lane& lane) const;
  void releaseLaneFast_(Lane& lane, float ms);
  void triggerRelease_(Lane& lane, bool fromNoteOff, bool choke, float speed);
  void startReleaseTriggers_(int key, int channel, float releaseVelocity);
  void releaseKey_(int key, int channel, float releaseVelocity);
  void releaseMissed_();
  // Applies f(lane, value) to every active lane on an MPE channel (0..16),
  // unless a writer owns the lanes now (the next value reaches them).
  void forChannelLanes_(int channel, void (*f)(Lane&, float), float value);
  void registerHeld_(int key, int channel);
  void unregisterHeld_(int key, int channel);
  bool anySounding_() const;
  float draw_();
  void bumpSerial_();

  // render
  // Frames of one plain run of a lane at most: a chunk at 48 kHz.
  static constexpr int kPlainRunFrames = 64;
  // A lane's last plain run of a chunk whose zone filter waits for the
  // chunk's end, to run beside other lanes' filters in one vector: the run's
  // reads, then its filtered samples, and the gain each frame takes.
  struct HeldRun {
    alignas(32) float left[kPlainRunFrames];
    alignas(32) float right[kPlainRunFrames];
    alignas(32) float gainL[kPlainRunFrames];
    alignas(32) float gainR[kPlainRunFrames];
    int start = 0, frames = 0;
    float width = 100.0f;
    std::uint8_t held = 0, mono = 0, twoStage = 0;
  };
  static int chunkFrames(double rate);
  void renderChunk_(float* left, float* right, int n);
  // One lane's chunk, rendered in stages by LaneRender.
  struct LaneRender;
  void renderLane_(Lane& lane, const ChunkContext& cx, float* left, float* right, float* tailLeft, float* tailRight, int n,
                   HeldRun* hold);
  void renderTailSample_(Lane& lane, float* left, float* right, int s);
  // A chunk renders its lanes a window at a time, each window's held filters
  // and mix right after its lanes: the shares and held runs of one window
  // (32 KB at 48 kHz) stay in the first-level cache for the window's mix and
  // for the next window's lanes, where the whole layer's would not. Sixteen
  // lanes fill the filters' two vectors, whose chains then overlap.
  static constexpr int kMixWindow = 16;
  static_assert(kLanes % kMixWindow == 0, "whole windows of lanes");
  // The held runs' filters and the mix into the output of the window of lanes from firstLane.
  void finishHeldRuns_(int firstLane);
  void mixWindow_(int firstLane, float* left, float* right, int n);
  // A lane's share of the chunk: its voice's two sides, then its tail's.
  float* laneShare_(int lane) {
    return laneMix_.data() + static_cast<std::size_t>(4 * (lane % kMixWindow) * laneMixFrames_);
  }
  HeldRun& heldRun_(int lane) { return heldRuns_[static_cast<std::size_t>(lane % kMixWindow)]; }
  // Clears a lane's tail share of the chunk before its tail first writes there.
  void clearTailShare_(int lane, int n);
  void masterChain_(float* left, float* right, int n, bool snap);
  void renderSympathetic_(float* left, float* right, int n, float amount);
  int sympLengthFor_(int key) const;
  void applyArticulationCrossfade_();
  void checkHoldToSustain_();
  void startStreamWorker_();
  void streamWorkerLoop_();
  void fillReader_(int lane);

  double sampleRate_ = 44100.0;
  VXConvolver irConvolver_;
  mutable std::mutex irMutex_;
  std::vector<float> irLeft_, irRight_;
  double irRate_ = 0.0;
  // Frames the response still rings; written by the audio thread.
  std::atomic<int> irTail_{0};
  static constexpr float kIrSilence = 1e-6f;
  std::mutex zoneMutex_;
  std::atomic<std::thread::id> writerThread_{};
  std::atomic<std::int32_t> zoneCount_{0};
  std::atomic<std::uint32_t> busySkips_{0};
  ZoneEditRing edits_;
  // A requested root: the zone set in the high half, kRootRequested and the key in the low.
  static constexpr std::uint64_t kRootRequested = 1u << 31;
  std::atomic<std::uint64_t> rootRequest_{0};
  std::atomic<std::uint32_t> editsApplied_{0};
  // Blocks the render entered, and the count the last idle tick saw.
  std::atomic<std::uint32_t> renderPasses_{0};
  std::uint32_t idleSeenPasses_ = ~0u;
  std::vector<Zone> zones_;
  std::vector<std::uint8_t> zoneUsedMarks_;
  std::uint8_t anySolo_ = 0;
  mutable std::mutex sampleMapMutex_;
  std::vector<std::pair<std::string, BlockPtr>> sampleMap_;
  std::unique_ptr<Lane[]> lanes_;
  // Each lane's buffered release tail, left then right: kTailBufFrames each.
  std::vector<float> tailBuf_;
  // The shares of a chunk of one window of lanes, their tails' and their
  // own, each side kMixWindow x laneMixFrames_, summed into the layer's
  // output in lane order; and the window's held runs.
  std::vector<float> laneMix_;
  int laneMixFrames_ = 0;
  std::unique_ptr<HeldRun[]> heldRuns_;
  // What each lane wrote into its share this chunk.
  static constexpr std::uint8_t kWroteVoice = 1, kWroteTail = 2;
  std::array<std::uint8_t, kLanes> laneWrote_{};

  // streaming: slots aligned with the zones, one reader per lane
  std::mutex streamMutex_, streamFillMutex_;
  std::vector<std::shared_ptr<StreamSample>> streamSlots_;
  std::unique_ptr<StreamReader[]> readers_;
  std::array<std::atomic<std::int32_t>, kLanes> readerZone_{};
  struct OverviewSlot {
    std::shared_ptr<StreamSample> stream;
    int columns = 0;
    std::int64_t first = 0, end = 0;
    bool pending = false;
    StreamOverview done;
    bool ready = false;
  };
  // Per streamed file (zones move, their streams do not); under streamMutex_.
  std::vector<OverviewSlot> overviews_;
  std::atomic<std::uint8_t> overviewPending_{0};
  std::atomic<std::uint64_t> lastPlayedZone_{0};
  // The editor's copy of the playing state and the audio thread's scratch
  // record it is filled in (made with the layer: the block never allocates).
  struct PlayStateOut;
  std::unique_ptr<PlayStateOut> playOut_;
  std::atomic<std::int32_t> playStateWatchers_{0};
  // Counts render calls, a silent layer's too; the idle publication's own copy.
  std::atomic<std::uint32_t> playPasses_{0};
  std::uint32_t idleSeenPlayPasses_ = 0;
  void publishPlayState_();
  void buildPendingOverview_();
  std::thread streamWorker_;
  std::atomic<bool> streamWorkerRunning_{false};
  int streamWorkerCursor_ = 0;
  // The worker's idle sweep: passes since the last one, and the next slot
  // (-1 while none runs).
  int sweepTick_ = 0;
  int sweepCursor_ = -1;
  // Sweeps up to `most` streams of the slots from `cursor` on and moves it
  // past them (to -1 at the end of the table).
  void sweepStreamsFrom_(int& cursor, int most);
  // Zones holding a stream (changed under streamMutex_). While none does and
  // no overview waits, the worker sleeps on streamWake_ instead of polling;
  // its look takes only streamWakeMutex_, so a waker may hold streamMutex_.
  std::atomic<int> streamsAttached_{0};
  std::mutex streamWakeMutex_;
  std::condition_variable streamWake_;
  bool streamWorkHeld_() const;
  // Counts the zones holding a stream again; called with streamMutex_ held
  // wherever the slots change.
  void recountStreams_();
  // Wakes the worker and readies the lanes' rings for attached streams.
  void armStreamReaders_();
  void wakeStreamWorker_();
  void stopStreamWorker_();

  // note-on state
  std::array<float, kNumKeys> keyVelocity_{};
  std::array<std::uint64_t, kNumKeys> keyOnTime_{};
  std::array<std::uint64_t, kNumKeys> keyLastTrigger_{};
  std::array<std::uint8_t, kNumKeys> bowFlip_{};
  int lastKey_ = -1, prevKey_ = -1, switchKey_ = -1;
  std::array<std::array<std::uint64_t, 2>, kSwitchSlots> switchMasks_{};
  int noteChannel_ = -1, noteArticulation_ = 0, lastAutoArt_ = -1;
  int legatoFadeSamples_ = 0, legatoGlideSamples_ = 0, legatoFromKey_ = -1;
  float legatoGain_ = 1.0f;
  int retriggerReleaseMs_ = 0;
  float noiseExcitation_ = 0.0f;
  std::uint8_t idleWake_ = 1;
  std::uint32_t rngState_ = 0xDEADBEEFu;
  std::uint32_t rrSerial_ = 1;
  std::array<std::uint32_t, kGroupTables> seqStamp_{}, seqValue_{}, seqCounter_{}, rrCounter_{};
  std::array<std::uint64_t, kGroupTables> rrLastTime_{};
  std::array<std::uint64_t, kGroupTables> shuffleBag_{};
  std::array<std::uint16_t, kGroupTables> shuffleLast_{};
  std::array<std::array<std::uint8_t, 3>, kGroupTables> shuffleHistory_{};
  std::array<std::uint8_t, kGroupTables> shuffleHead_{};
  std::uint32_t artRequireMask_ = 0, artExcludeMask_ = 0;
  std::uint64_t laneStartCounter_ = 0;
  // The counter as the note being started found it.
  std::uint64_t noteStartStamp_ = 0;
  std::uint64_t sampleClock_ = 0;
  int unisonCount_ = 1;
  std::uint32_t releaseCounter_ = 0;

  // pedals
  std::int32_t sustainPedal_ = 0;
  std::atomic<std::int32_t> sostenutoDown_{0};
  std::atomic<std::int32_t> softPedal_{0};
  std::array<float, kNumKeys> keyTuneCents_{};
  std::uint8_t missedRelease_ = 0;
  std::array<std::uint64_t, 2> sustainKeys_{}, sostenutoKeys_{};

  // render state
  int minLaneSamples_ = 384;
  float divisiGain_ = 0.0f;
  float softPedalGain_ = 1.0f, muffleAmount_ = 0.0f, muffleState_[2] = {};
  float cutoffLogSmoothed_ = 6.9077554f, resonanceSmoothed_ = 0.0f;
  float autoNormLevel_ = 0.0f;
  float airSmoothed_ = -1.0f, brightnessSmoothed_ = -1.0f, busHpEnable_ = 0.0f;
  float airState_[2] = {}, brightState_[2] = {}, busHpState_[2] = {}, noiseState_[2] = {};
  // Ahead of the soft clip (an offset would clip one side first) and at the
  // end of the chain; once the layer falls quiet their tails settle quickly,
  // so a fast stop stays fast.
  StereoDcBlocker dcIn_, dcOut_;
  int dcSettledFrom_ = 0;
  std::uint32_t noiseSeed_ = 0x9E3779B9u;
  int appliedArt_ = -1;
  float sympatheticLevel_ = 0.0f;

  // sympathetic strings: four tuned feedback delays, one per held key
  static constexpr int kSympSlots = 4;
  static constexpr int kSympLine = 8192;
  static constexpr int kSympTopKey = 96;
  std::array<int, kSympSlots> sympNote_{-1, -1, -1, -1};
  std::array<int, kSympSlots> sympLength_{};
  std::array<float, kSympSlots> sympFeedback_{}, sympLpL_{}, sympLpR_{};
  std::vector<float> sympLineL_, sympLineR_;
  int sympWrite_ = 0;

  // A channel never told its range bends by MPE's default of 48 semitones.
  static constexpr std::array<float, kMpeChannels> kMpeDefaultBendCents = [] {
    std::array<float, kMpeChannels> a{};
    a.fill(4800.0f);
    return a;
  }();
  std::array<float, kMpeChannels> mpeBendUpCents_ = kMpeDefaultBendCents;
  std::array<float, kMpeChannels> mpeBendDownCents_ = kMpeDefaultBendCents;
  std::array<MultiPointEnv, kPlugMpEnvs> plugMpEnv_{};
};

// The loop a zone plays with: 0 none, 1 forward, 2 ping-pong. A streamed
// zone loops forward at most, and only inside its file, unless its loop ends
// within the `headFrames` held in memory (`loopEndFrame`, -1 unknown): such a
// loop plays from memory as an unstreamed zone's. A one-shot zone and a zone
// that plays reversed do not loop.
// Whether a streamed zone's loop ending at `loopEndFrame` (-1 unknown) lies
// within the `headFrames` held in memory.
bool samplerLoopInHead(std::int64_t headFrames, double loopEndFrame);
int samplerEffectiveLoopMode(int zoneLoopMode, int zoneLoopStart, int zoneLoopEnd, bool zoneOneShot, bool zoneReverse,
                             bool streamed, std::int64_t streamFrames, int paramLoopMode, bool reverse, bool oneShotMode,
                             bool drumMode, std::int64_t headFrames = 0, double loopEndFrame = -1.0);

// The signature of a file for the block pool: "|size_mtime" (or "|size"
// without a readable time); empty when the size cannot be read.
std::string vxPoolFileSig(const std::string& path);
// The whole of a streamed file as a block (empty when it cannot be read).
PolySamplerLayer::BlockPtr vxFullBlockFromStream(StreamSample& stream);

} // namespace vxnode
