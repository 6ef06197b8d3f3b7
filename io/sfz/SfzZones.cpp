/*
 * Turns the merged regions of an instrument into playable zones of a sampler layer. prepareSamples
 * comes first: it finds each region's file, checks memory, and loads the audio whole or as a
 * stream with its first and last frames in memory. buildZones then walks regions and prepared
 * results by the same index, converts each pair through zoneForRegion, and adds it to the layer
 * with a gain and a round-robin group. Audio is shared through the layer's block pool, whose keys
 * must be formed alike in both steps. A region whose sample fails stays in the prepared list,
 * marked, and gets no zone.
 */
#include "framework/plugin/FallbackRates.h"
#include "io/sfz/SfzZones.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "framework/platform/VXPlatform.h"
#include "io/AudioFileReader.h"
#include "io/SampleRoot.h"
#include "io/StreamSource.h"

namespace vxsfz {

namespace {

using Layer = vxnode::PolySamplerLayer;

constexpr int kDefaultKeycenter = 60;
constexpr float kFormatVeltrack = 100.0f;
constexpr double kMaxDelayMs = 3'600'000.0; // an hour: longer delays never sound anyway
constexpr int kMaxPlayCount = 1'000'000;
constexpr float kMinZoneDb = -120.0f;
// Matches the floor above, since 20 * log10(0.000001) is -120 dB; smaller amplitudes take the
// floor directly and never reach the logarithm of zero.
constexpr float kTinyAmplitude = 0.000001f;

// The right channel and the rate mean something only when ok is set.
struct Decoded {
  std::vector<float> left, right;
  double rate = 0.0;
  bool ok = false;
};

// Runs on worker threads, where an escaping exception would end the program. Everything thrown,
// running out of memory included, becomes a result with ok false.
Decoded decode(const std::string& path) {
  Decoded d;
  try {
    d.ok = vxio::readAudioFile(path.c_str(), d.left, d.right, d.rate);
  } catch (...) {
    d = Decoded{};
  }
  return d;
}

// The rate of a WAV file's format chunk, 0 when it has none we accept.
double wavHeaderRate(const std::string& path) {
  vxio::AudioFileInfo info;
  std::string error;
  if (vxio::formatForPath(path) != vxio::AudioFormat::kWav || !vxio::probeAudioFile(path, info, error)) return 0.0;
  return info.rate;
}

// The buffers start as zeros, so frames the read does not fill stay silent. The right buffer stays
// empty unless the stream has exactly two channels, and the read then gets a null pointer for it.
std::vector<float> readStream(vxnode::StreamSample& s, std::int64_t first, int count, std::vector<float>& right) {
  std::vector<float> left(static_cast<std::size_t>(count), 0.0f);
  right.assign(s.channels == 2 ? static_cast<std::size_t>(count) : 0u, 0.0f);
  s.readDisk(first, count, left.data(), right.empty() ? nullptr : right.data());
  return left;
}

// The limits apply while the value is still a double, because converting an out-of-range double to
// int is undefined. Both limits must fit an int.
int clampToInt(double v, double lo, double hi) { return static_cast<int>(std::clamp(v, lo, hi)); }

// The region's level in dB before the layer limits it.
float regionGainDb(const OpcodeBag& r, const ZoneTags& tags) {
  // A negative amplitude means not given and adds 0 dB. It is a percentage capped at 100, so 50
  // gives 20 * log10(0.5), about -6 dB, added to the volumes of all levels.
  float ampDb = 0.0f;
  if (r.amplitude >= 0.0f) {
    const float a = std::min(r.amplitude, 100.0f) / 100.0f;
    ampDb = a <= kTinyAmplitude ? kMinZoneDb : 20.0f * std::log10(a);
  }
  return ampDb + r.volume + r.group_volume + r.master_volume + r.global_volume + tags.boostDb;
}

// A region that names a round robin (a sequence, a random range or a
// random choice) takes turns with the regions of its key and velocity range.
bool namesTurns(const OpcodeBag& r) { return r.seq_length >= 2 || r.lorand > 0.0f || r.hirand < 1.0f || r.random; }

} // namespace

// A streamed region's block holds only the start of the file, so the stream's length must be asked
// first.
std::int64_t PreparedRegion::frames() const {
  if (stream) return stream->frames;
  return block ? block->frames() : 0;
}

// Returns one entry per region, in region order, or an empty list with abandoned set when
// beginWrite refuses. A file that cannot be loaded marks only the regions that use it.
std::vector<PreparedRegion> prepareSamples(Layer& layer, const SfzInstrument& inst, const std::string& folder,
                                           const PrepareOptions& o, bool& abandoned) {
  abandoned = false;
  const std::size_t n = inst.regions.size();
  std::vector<std::string> paths(n);
  for (std::size_t i = 0; i < n; ++i) paths[i] = findSample(folder, inst.regions[i]);

  // Budget: decoded files cost about three times their size on disk.
  std::unordered_map<std::string, vxio::WavSamplerChunk> chunks;
  // Reads a file's sampler chunk once, however many regions use it; a file without one keeps the
  // default values. The returned reference survives later insertions, as unordered_map does not
  // move its elements.
  auto samplerChunk = [&](const std::string& path) -> const vxio::WavSamplerChunk& {
    auto it = chunks.find(path);
    if (it == chunks.end()) {
      vxio::WavSamplerChunk c;
      vxio::readWavSamplerChunk(path, c);
      it = chunks.emplace(path, c).first;
    }
    return it->second;
  };
  // Kept by path, not by region: one region that needs the whole file in memory makes all regions
  // of that file use it.
  std::unordered_set<std::string> inMemory;
  if (o.streaming)
    for (std::size_t i = 0; i < n; ++i) {
      const OpcodeBag& r = inst.regions[i];
      // Widened before adding, because the two values together could pass the int range.
      const long long reach = static_cast<long long>(r.offset) + std::max(0, r.offset_random);
      if (r.offset >= 0 && reach >= kStreamOffsetLimit) inMemory.insert(paths[i]);
      // A stream plays on only from its head, so a loop reaching past the
      // head (or a whole-sample loop) keeps its file in memory.
      if (r.loop_mode == 0) continue;
      const bool ownPoints = r.loop_start >= 0 || r.loop_end >= 0;
      const long long fileEnd = ownPoints ? -1 : samplerChunk(paths[i]).loopEnd;
      const bool loops = r.loop_mode > 0 || ownPoints || fileEnd >= 0;
      // The file's loop end is the last frame played, while the region's end is one past it: a
      // file loop ending at frame 999 gives 1000 here. A loop without an end stays -1 and counts
      // as reaching past the head.
      const long long end = ownPoints ? r.loop_end : fileEnd >= 0 ? fileEnd + 1 : -1;
      if (loops && (end < 0 || end > kStreamHeadFrames)) inMemory.insert(paths[i]);
    }
  std::uint64_t estimate = 0;
  {
    std::unordered_set<std::string> seen;
    for (const std::string& p : paths) {
      // Each file counts once, however many regions share it.
      if (!seen.insert(p).second) continue;
      if (o.streaming && !inMemory.count(p)) {
        estimate += kStreamBudgetBytes;
        continue;
      }
      std::error_code ec;
      const auto size = std::filesystem::file_size(p, ec);
      // A file whose size cannot be read adds nothing here; its failure shows up later, when it is
      // loaded.
      if (!ec) estimate += 3u * static_cast<std::uint64_t>(size);
    }
  }
  // What the layer holds already counts: a replacing load then frees it first.
  const std::uint64_t held = layer.heldSampleBytes();
  const std::uint64_t avail = o.availableBytes ? o.availableBytes() : vxmac::availPhysBytes();
  // Asks for the write before any audio is read once held and estimated bytes reach half of what
  // is available, for example 1 GB held plus 3 GB estimated with 8 GB available. A reading of 0
  // counts as short memory. Without beginWrite the load simply goes on.
  if ((avail == 0 || held + estimate >= avail / 2) && o.beginWrite && !o.beginWrite()) {
    abandoned = true;
    return {};
  }

  // Decoding, in parallel, of every file not pooled yet (all of them are
  // handled one by one below when streaming).
  std::unordered_map<std::string, Decoded> cache;
  std::vector<std::string> jobs;
  if (!o.streaming) {
    std::unordered_set<std::string> seen;
    for (const std::string& p : paths)
      if (seen.insert(p).second && !layer.findSampleBlock(p + vxnode::vxPoolFileSig(p))) jobs.push_back(p);
  }
  // This function reports up to the jobs plus n, which leaves n steps for the zones: with 10 jobs
  // and 40 regions the total is 90 and the last report here is 50. The number of regionDone calls
  // in buildZones fits that remainder.
  const int total = static_cast<int>(jobs.size() + 2 * n);
  if (o.progress) o.progress(0, total);
  if (!jobs.empty()) {
    std::vector<Decoded> results(jobs.size());
    // The shared counter hands each job to exactly one thread. Each thread writes only its own
    // slot of a list that is never resized, so the results need no lock. The progress callback can
    // run on several threads at once.
    std::atomic<std::size_t> next{0};
    std::atomic<int> done{0};
    auto work = [&](bool background) {
      // Only the extra threads drop to background priority; the calling thread runs the same work
      // without changing its own.
      if (background) vxmac::setThreadBackgroundQos();
      for (std::size_t j; (j = next.fetch_add(1)) < jobs.size();) {
        results[j] = decode(jobs[j]);
        const int d = done.fetch_add(1) + 1;
        if (o.progress) o.progress(d, total);
      }
    };
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min<std::size_t>(hw, jobs.size());
    std::vector<std::thread> threads;
    if (workers >= 2)
      for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work, true);
    work(false);
    // Results may be read only after every thread has joined.
    for (std::thread& t : threads) t.join();
    for (std::size_t j = 0; j < jobs.size(); ++j) cache[jobs[j]] = std::move(results[j]);
  }

  // Regions of one file share one stream. A null entry records that opening failed, so the next
  // region does not try again.
  std::unordered_map<std::string, std::shared_ptr<vxnode::StreamSample>> streams;
  std::vector<PreparedRegion> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const OpcodeBag& r = inst.regions[i];
    PreparedRegion& p = out[i];
    p.path = paths[i];
    p.poolKey = p.path + vxnode::vxPoolFileSig(p.path);
    // Changed below for a streamed region, so that the head of a file and the whole file never
    // share a pool key.
    p.blockKey = p.poolKey;
    p.loopStart = r.loop_start;
    p.loopEnd = r.loop_end;
    p.loopMode = r.loop_mode;
    // The loop stored in the file counts only when the region gives neither point and does not
    // switch looping off. A stored loop of 100 to 999 becomes 100 to 1000, and a mode not given
    // becomes continuous.
    if (p.loopStart < 0 && p.loopEnd < 0 && p.loopMode != 0) {
      const vxio::WavSamplerChunk& c = samplerChunk(p.path);
      if (c.loopStart >= 0) {
        p.loopStart = static_cast<int>(std::min<std::int64_t>(c.loopStart, INT_MAX));
        p.loopEnd = static_cast<int>(std::min<std::int64_t>(c.loopEnd + 1, INT_MAX));
        if (p.loopMode < 0) p.loopMode = 1;
      }
    }
    if (r.keycenter_from_sample) p.unityNote = samplerChunk(p.path).unityNote;
    // Ping-pong regions and files marked above are loaded whole further down, as are files whose
    // stream does not open.
    if (o.streaming && p.loopMode != 2 && !inMemory.count(p.path)) {
      auto it = streams.find(p.path);
      if (it == streams.end()) {
        auto s = std::make_shared<vxnode::StreamSample>();
        if (!vxio::openStreamSample(*s, p.path, 0)) s.reset();
        it = streams.emplace(p.path, std::move(s)).first;
      }
      const auto& s = it->second;
      if (s && s->frames >= 1 && s->channels >= 1) {
        p.blockKey = p.poolKey + "#hd";
        // The pool is asked before the disk is read, so another region of the same file reuses its
        // head.
        p.block = layer.findSampleBlock(p.blockKey);
        if (!p.block) {
          std::vector<float> right;
          auto left = readStream(*s, 0, static_cast<int>(std::min<std::int64_t>(s->frames, kStreamHeadFrames)), right);
          p.block = layer.getOrCreateSampleBlock(p.blockKey, std::move(left), std::move(right), false);
        }
        if (s->frames > kStreamHeadFrames) {
          // The tail block holds the last frames of the file. For a file 500 frames longer than
          // the head it starts at frame 500 and overlaps the head, so its length is always the
          // full head length.
          p.tailStart = s->frames - kStreamHeadFrames;
          const std::string tailKey = p.poolKey + "#tail";
          p.tailBlock = layer.findSampleBlock(tailKey);
          if (!p.tailBlock) {
            std::vector<float> right;
            auto left = readStream(*s, p.tailStart, kStreamHeadFrames, right);
            p.tailBlock = layer.getOrCreateSampleBlock(tailKey, std::move(left), std::move(right), false);
          }
        }
        p.stream = s;
        p.rate = s->rate;
      }
    }
    if (!p.block) {
      if (auto found = layer.findSampleBlock(p.poolKey)) {
        // The sample rate has to come from the file again. When the header gives none, the pooled
        // block is passed over here and the decoding below supplies both block and rate.
        const double rate = wavHeaderRate(p.path);
        if (rate > 0.0) {
          p.block = std::move(found);
          p.rate = rate;
        }
      }
    }
    if (!p.block) {
      auto it = cache.find(p.path);
      // Decodes here what the parallel pass left out: whole files in streaming mode, and pooled
      // files whose rate was not found. The result is cached, failures included.
      if (it == cache.end()) it = cache.emplace(p.path, decode(p.path)).first;
      Decoded& d = it->second;
      if (!d.ok) {
        p.failed = true;
      } else {
        // Later regions of the same file find the block in the pool.
        p.block = layer.getOrCreateSampleBlock(p.poolKey, std::move(d.left), std::move(d.right), true);
        p.rate = d.rate;
        if (!p.block || p.block->left.empty()) p.failed = true;
      }
    }
    if (o.progress) o.progress(static_cast<int>(jobs.size() + i + 1), total);
  }
  return out;
}

// The defaults go in first so that a curve from the file replaces the default of the same index.
// Points are copied as they stand, so gaps between them must already have been filled by
// interpolate().
void installCurves(Layer& layer, const std::vector<CurveAccum>& curves) {
  layer.installDefaultSfzCurves();
  for (const CurveAccum& c : curves) {
    if (c.index < 0 || c.index > 255) continue;
    // Slots are added until the index exists: with 7 tables, index 9 adds three. Each starts as a
    // straight ramp from 0 to 1, and only the slot the file names is marked valid here.
    while (static_cast<int>(layer.curves.size()) <= c.index) {
      Layer::CurveTable t;
      for (int i = 0; i < 128; ++i) t.values[static_cast<std::size_t>(i)] = static_cast<float>(i) / 127.0f;
      layer.curves.push_back(t);
    }
    Layer::CurveTable& t = layer.curves[static_cast<std::size_t>(c.index)];
    t.values = c.values;
    t.valid = 1;
  }
}

// Converts units and limits values without touching the layer. In many fields a negative number
// still means not given and is passed on as such. The gain is left out, because buildZones takes
// it from the layer.
Layer::Zone zoneForRegion(const OpcodeBag& r, const PreparedRegion& p, const ZoneTags& tags, int sequenceGroup) {
  Layer::Zone z;
  // At least one frame is assumed, which keeps lastFrame - 1 from going negative in the limits
  // further down.
  const std::int64_t total = std::max<std::int64_t>(1, p.frames());
  const int lastFrame = static_cast<int>(std::min<std::int64_t>(total, INT_MAX));
  z.sampleRate = p.rate > 0.0 ? p.rate : vxrate::kFallbackSourceRate;
  const int fromSample = p.unityNote >= 0 ? p.unityNote : kDefaultKeycenter;
  const int center = r.keycenter_from_sample   ? fromSample
                     : r.pitch_keycenter >= 0 ? r.pitch_keycenter
                     : r.key >= 0             ? r.key
                                              : kDefaultKeycenter;
  // Transposing lowers the root: center 60 with transpose 12 gives root 48, so a given key sounds
  // an octave higher. The wider type keeps the subtraction from overflowing before the clamp.
  z.rootKey = static_cast<int>(std::clamp<long long>(static_cast<long long>(center) - r.transpose, 0, 127));
  z.keyLo = r.lokey;
  z.keyHi = r.hikey;
  z.velLo = std::clamp(static_cast<float>(r.lovel) / 127.0f, 0.0f, 1.0f);
  // The upper edge is the start of the next velocity, so neighbouring ranges meet without a gap:
  // hivel 63 gives 64/127, just where a region with lovel 64 begins. For hivel 126 this would be
  // 1.0, the same as for 127, so it is moved just below.
  float hi = static_cast<float>(static_cast<double>(r.hivel) + 1.0) / 127.0f;
  if (r.hivel <= 126 && hi >= 1.0f) hi = std::nextafter(1.0f, 0.0f);
  z.velHi = std::clamp(hi, 0.0f, 1.0f);
  if (z.velLo > z.velHi) std::swap(z.velLo, z.velHi);
  z.groupId = sequenceGroup;
  z.tuneCents = std::clamp(static_cast<float>(r.tune), -4800.0f, 4800.0f);
  z.pan = std::clamp(r.pan / 100.0f, -1.0f, 1.0f);
  // A cutoff without a filter type selects type 1; with neither, -1 leaves the type unset.
  z.filterType = r.fil_type >= 0 ? r.fil_type : r.cutoff > 0.0f ? 1 : -1;
  z.cutoffHz = r.cutoff;
  // An instrument's filter peaks as the file says, flat at the cutoff where
  // it says nothing; the sampler's own texts leave it to the layer.
  if (r.resonance >= 0.0f || tags.instrumentFile)
    z.resonance = Layer::resonanceForPeakDb(std::max(0.0f, r.resonance));
  // Seconds become milliseconds, 0.25 giving 250, while any negative value stays the -1 that means
  // not given.
  auto ms = [](float s) { return s < 0.0f ? -1.0f : s * 1000.0f; };
  z.attackMs = ms(r.ampeg_attack);
  z.decayMs = ms(r.ampeg_decay);
  z.releaseMs = ms(r.ampeg_release);
  z.sustain = r.ampeg_sustain < 0.0f ? -1.0f : r.ampeg_sustain * 0.01f;
  if (tags.instrumentFile) {
    // An instrument file's envelope is its format's: a straight attack, and
    // where the file gives no stage, no attack, decay or release at full
    // sustain (not the SAMPLER page's envelope).
    z.fileEnvelope = Layer::kSfzShapes;
    if (z.sustain < 0.0f) z.sustain = 1.0f;
  }

  // Offsets and loop points from the file stay inside the sample.
  z.startFrame = r.offset >= 0 ? std::min(r.offset, lastFrame - 1) : -1;
  z.endFrame = r.end >= 0 ? std::min(r.end, lastFrame) : -1;
  // An end at or before the start would leave nothing to play, so it is dropped: offset 500 with
  // end 400 plays as if no end were given.
  if (z.endFrame >= 0 && z.endFrame <= std::max(0, z.startFrame)) z.endFrame = -1;
  z.loopStart = p.loopStart >= 0 ? std::min(p.loopStart, lastFrame - 1) : -1;
  z.loopEnd = p.loopEnd >= 0 ? std::min(p.loopEnd, lastFrame) : -1;
  // An empty or reversed loop loses both points, never just one.
  if (z.loopStart >= 0 && z.loopEnd >= 0 && z.loopEnd <= z.loopStart) z.loopStart = z.loopEnd = -1;
  z.loopMode = p.loopMode < 0 && (p.loopStart >= 0 || p.loopEnd >= 0) ? 1 : p.loopMode;
  // The layer knows no such mode; it is split into a continuous loop plus a flag for sustaining
  // only while the note is held.
  if (z.loopMode == kLoopSustain) {
    z.loopMode = 1;
    z.sustainLoop = 1;
  }
  // The crossfade edges pass through unchanged, with -1 for an edge not given.
  z.xfinVelLo = r.xfin_lovel;
  z.xfinVelHi = r.xfin_hivel;
  z.xfoutVelLo = r.xfout_lovel;
  z.xfoutVelHi = r.xfout_hivel;
  z.xfinKeyLo = r.xfin_lokey;
  z.xfinKeyHi = r.xfin_hikey;
  z.xfoutKeyLo = r.xfout_lokey;
  z.xfoutKeyHi = r.xfout_hikey;

  if (r.ampeg_vel2attack != 0.0f || r.ampeg_vel2decay != 0.0f || r.ampeg_vel2release != 0.0f) {
    z.velToAttackMs = r.ampeg_vel2attack * 1000.0f;
    z.velToDecayMs = r.ampeg_vel2decay * 1000.0f;
    z.velToReleaseMs = r.ampeg_vel2release * 1000.0f;
  }
  // Sustain moves in percent and becomes a fraction, while hold and delay go from seconds to
  // milliseconds.
  z.velToSustain = r.ampeg_vel2sustain * 0.01f;
  z.velToHoldMs = r.ampeg_vel2hold * 1000.0f;
  z.velToDelayMs = r.ampeg_vel2delay * 1000.0f;
  if (r.one_shot >= 1) z.oneShot = 1;
  if (r.count >= 1) {
    // A counted region plays its sample through that many times, unlooped, whatever the key does.
    z.playCount = std::min(r.count, kMaxPlayCount);
    z.loopMode = 0;
    z.oneShot = 1;
  }
  if (r.vx_noextend) z.noExtend = 1;
  else if (tags.instrumentFile) z.noExtend = Layer::kInstrumentKeys;
  z.switchSlot = tags.section;
  z.artMask = tags.articulations;
  z.micIndex = static_cast<std::uint8_t>(std::clamp(tags.microphone, 0, 3));
  for (std::size_t b = 0; b < 3; ++b) z.eqBands[b] = Layer::EqBand{r.eq_freq[b], r.eq_gain[b], r.eq_bw[b]};
  // The equalizer is switched on only if some band moves by more than 0.05 dB either way; gains of
  // 0, 0.04 and 0 leave it off.
  z.eqOn = std::abs(r.eq_gain[0]) > 0.05f || std::abs(r.eq_gain[1]) > 0.05f || std::abs(r.eq_gain[2]) > 0.05f;
  z.gainCcAmount = r.gain_cc_depth;
  z.attackCcMs = r.ampeg_attackcc_depth * 1000.0f;
  // Controller numbers are limited before being narrowed to one byte; otherwise a number such as
  // 300 would wrap round to 44.
  z.gainCc = static_cast<std::uint8_t>(std::clamp(r.gain_cc_number, 0, 127));
  z.attackCc = static_cast<std::uint8_t>(std::clamp(r.ampeg_attackcc_number, 0, 127));
  z.chokeGroup = r.group;
  z.offBy = r.off_by;
  z.filter4Pole = r.fil_four_pole > 0 ? 1 : 0;
  z.trigger = static_cast<std::uint8_t>(std::clamp(r.trigger, 0, 3));
  z.holdMs = ms(r.ampeg_hold);
  z.delayEgMs = ms(r.ampeg_delay);
  z.notePolyphony = r.note_polyphony;
  // The format's velocity rules hold for every region: amplitude by
  // velocity squared (amp_veltrack 100) where the file is silent.
  z.ampVeltrack = r.amp_veltrack > -999.0f || !tags.instrumentFile ? r.amp_veltrack : kFormatVeltrack;
  // Set for every instrument file, and for other texts once they give a velocity tracking or
  // velocity points. Tracking may be negative, which is why its unset mark is -1000 rather than
  // -1.
  z.fileVelocity = tags.instrumentFile || r.amp_veltrack > -999.0f || !r.vel_points.empty() ? 1 : 0;
  z.pitchKeytrack = r.pitch_keytrack;
  z.rtDecay = r.rt_decay;
  z.ampKeytrack = r.amp_keytrack;
  z.ampKeycenter = r.amp_keycenter;
  if (r.sw_previous >= 0) z.swPrevious = static_cast<std::int16_t>(std::min(r.sw_previous, 127));
  z.ampRandom = std::max(0.0f, r.amp_random);
  z.pitchRandom = std::max(0.0f, r.pitch_random);
  z.attackRandomMs = std::max(0.0f, r.ampeg_attack_random * 1000.0f);
  z.releaseRandomMs = std::max(0.0f, r.ampeg_release_random * 1000.0f);
  z.decayRandomMs = std::max(0.0f, r.ampeg_decay_random * 1000.0f);
  // The random offset is capped at the sample's length.
  z.offsetRandom = std::clamp(r.offset_random, 0, lastFrame);
  z.delayRandomMs = std::max(0.0f, r.delay_random * 1000.0f);
  // Seconds from the file become whole milliseconds and frames: clamped before the conversion.
  z.delayMs = clampToInt(std::round(static_cast<double>(r.delay) * 1000.0), 0.0, kMaxDelayMs);
  z.randomFlag = r.random ? 1 : 0;
  // Needs the zone's sample rate from the top of this function: 0.01 seconds at 48000 Hz is 480
  // frames. The fade is never longer than the sample.
  z.loopCrossfadeFrames =
      r.loop_crossfade >= 0.0f ? clampToInt(std::round(static_cast<double>(r.loop_crossfade) * z.sampleRate), 0.0, lastFrame) : 0;
  z.filKeytrack = r.fil_keytrack;
  z.filKeycenter = std::clamp(r.fil_keycenter, 0, 127);
  z.filVeltrack = r.fil_veltrack;
  z.filRandom = std::max(0.0f, r.fil_random);
  z.bendUp = r.bend_up;
  z.bendDown = r.bend_down;
  z.bendSet = r.bend_set ? 1 : 0;
  z.swLoKey = r.sw_lokey;
  z.swHiKey = r.sw_hikey;
  z.swLast = r.sw_last;
  z.swDefault = r.sw_default;
  for (const CcRange& c : r.cc_ranges) {
    // Entries with an impossible controller, or beyond what the zone can hold, are dropped; those
    // kept fill the arrays without gaps.
    if (c.controller < 0 || c.controller > 127 || z.ccCondCount >= Layer::kCcConditions) continue;
    z.ccCondNum[z.ccCondCount] = static_cast<std::uint8_t>(c.controller);
    z.ccCondLo[z.ccCondCount] = static_cast<std::uint8_t>(std::clamp(c.lo, 0, 127));
    z.ccCondHi[z.ccCondCount] = static_cast<std::uint8_t>(std::clamp(c.hi, 0, 127));
    ++z.ccCondCount;
  }
  if (r.reverse) z.reverse = 1;
  if (r.fil_drive > 0.0f || r.fil_slope24) {
    z.filterDrive = std::clamp(r.fil_drive, 0.0f, 36.0f);
    z.filter24dB = r.fil_slope24 ? 1 : 0;
  }
  for (const VelPoint& v : r.vel_points) {
    // The zone holds eight points; further ones are ignored.
    if (z.velCurveCount >= 8) break;
    int at = z.velCurveCount++;
    const auto vel = static_cast<std::uint8_t>(std::min<int>(v.velocity, 127));
    // Insertion keeps the points in rising velocity, whatever order the file uses: 100, 40, 64 is
    // stored as 40, 64, 100. Equal velocities keep the file's order.
    while (at > 0 && z.velCurveKeys[static_cast<std::size_t>(at - 1)] > vel) {
      z.velCurveKeys[static_cast<std::size_t>(at)] = z.velCurveKeys[static_cast<std::size_t>(at - 1)];
      z.velCurveValues[static_cast<std::size_t>(at)] = z.velCurveValues[static_cast<std::size_t>(at - 1)];
      --at;
    }
    z.velCurveKeys[static_cast<std::size_t>(at)] = vel;
    z.velCurveValues[static_cast<std::size_t>(at)] = v.value;
  }
  if (r.pan_random != 0.0f) z.panRandom = std::clamp(r.pan_random, 0.0f, 100.0f);
  if (r.width != 100.0f) z.width = std::clamp(r.width, -200.0f, 200.0f);
  if (r.group_polyphony != 0) z.groupPolyphony = std::max(0, r.group_polyphony);
  for (const CcMod& m : r.cc_mods) {
    if (m.controller < 0 || m.controller > 127 || z.ccRouteCount >= Layer::kCcRoutes) continue;
    z.ccRouteCc[z.ccRouteCount] = static_cast<std::uint8_t>(m.controller);
    z.ccRouteDest[z.ccRouteCount] = static_cast<std::uint8_t>(std::clamp(m.target, 0, Layer::kRouteLast));
    z.ccRouteAmount[z.ccRouteCount] = m.depth;
    // -1 stands for no curve. The index is limited because the zone stores it in 16 bits.
    z.ccRouteCurve[z.ccRouteCount] = static_cast<std::int16_t>(std::clamp(m.curve, -1, 32767));
    ++z.ccRouteCount;
  }
  for (const XfCc& x : r.xf_ccs) {
    if (x.controller < 0 || x.controller > 127) continue;
    int slot = 0;
    while (slot < z.ccXfadeCount && z.ccXfadeCc[static_cast<std::size_t>(slot)] != x.controller) ++slot;
    if (slot == z.ccXfadeCount) {
      // Skips rather than stops, because a later entry may still belong to a controller that
      // already has its slot.
      if (z.ccXfadeCount >= Layer::kCcXfades) continue;
      ++z.ccXfadeCount;
      z.ccXfadeCc[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>(x.controller);
      z.ccXfinLo[static_cast<std::size_t>(slot)] = z.ccXfinHi[static_cast<std::size_t>(slot)] = -1;
      z.ccXfoutLo[static_cast<std::size_t>(slot)] = z.ccXfoutHi[static_cast<std::size_t>(slot)] = -1;
    }
    auto put = [](std::int16_t& f, int v) {
      // Only edges that are given overwrite the slot, so an entry with just a fade-out leaves an
      // earlier fade-in alone.
      if (v >= 0) f = static_cast<std::int16_t>(std::min(v, 127));
    };
    put(z.ccXfinLo[static_cast<std::size_t>(slot)], x.inLo);
    put(z.ccXfinHi[static_cast<std::size_t>(slot)], x.inHi);
    put(z.ccXfoutLo[static_cast<std::size_t>(slot)], x.outLo);
    put(z.ccXfoutHi[static_cast<std::size_t>(slot)], x.outHi);
  }
  for (const EgCc& e : r.eg_ccs) {
    if (e.controller < 0 || e.controller > 127 || e.stage < 0 || e.stage > 5 || z.egCcCount >= Layer::kEgCcs) continue;
    constexpr int kSustainStage = 4;
    z.egCcStage[z.egCcCount] = static_cast<std::uint8_t>(e.stage);
    z.egCcNum[z.egCcCount] = static_cast<std::uint8_t>(e.controller);
    // Sustain comes in percent and the other stages in seconds: 50 becomes 0.5 for sustain, and
    // 0.5 becomes 500 milliseconds for attack.
    z.egCcAmount[z.egCcCount] = e.stage == kSustainStage ? e.amount * 0.01f : e.amount * 1000.0f;
    ++z.egCcCount;
  }
  z.curveIndex = r.curve_index;
  z.ampegDynamic = r.ampeg_dynamic != 0 ? 1 : 0;
  auto eg = [&](const EgTimes& e) {
    return Layer::EgSet{ms(e.delay), ms(e.attack), ms(e.hold), ms(e.decay), e.sustain < 0.0f ? -1.0f : e.sustain * 0.01f,
                        ms(e.release), e.depth};
  };
  z.filEg = eg(r.fileg);
  z.pitchEg = eg(r.pitcheg);
  // The zone's count drives the loop, so the layer must not have more of these records than
  // kLfoRecords.
  for (std::size_t k = 0; k < z.lfos.size(); ++k) {
    const LfoRecord& l = r.lfos[k];
    z.lfos[k] = Layer::ZoneLfo{l.freq,      l.delay * 1000.0f, l.fade * 1000.0f, l.pitch, l.cutoff,
                               l.amplitude, l.pan,             static_cast<std::uint8_t>(std::clamp(l.wave, 0, 5))};
  }
  z.seqLength = std::max(1, r.seq_length);
  // Depends on the length set just above: position 5 in a sequence of 4 becomes 4, and zero or
  // less becomes 1.
  z.seqPosition = r.seq_position <= 0 ? 1 : std::min(r.seq_position, z.seqLength);
  z.randLo = std::clamp(r.lorand, 0.0f, 1.0f);
  z.randHi = std::clamp(r.hirand, 0.0f, 1.0f);
  if (r.polyphony >= 1) {
    z.polyphony = r.polyphony;
    // The group is recorded only with a limit; without one, -1 keeps the zone out of any polyphony
    // group.
    z.polyGroup = r.group_ordinal;
  } else {
    z.polyphony = 0;
    z.polyGroup = -1;
  }
  // An explicit mode wins; otherwise a positive off_time selects mode 2. An off_time of 0.05 alone
  // gives mode 2 with 50 milliseconds, while mode 2 without a positive time falls back to mode 1.
  const int mode = r.off_mode >= 0 ? r.off_mode : r.off_time > 0.0f ? 2 : 1;
  if (mode == 2 && r.off_time > 0.0f) {
    z.offMode = 2;
    z.offTimeMs = r.off_time * 1000.0f;
  } else if (mode == 0) {
    z.offMode = 0;
    z.offTimeMs = 0.0f;
  } else {
    z.offMode = 1;
    z.offTimeMs = 0.0f;
  }
  z.sustainCc = r.sustain_cc;
  z.sostenutoCc = r.sostenuto_cc;
  z.sourcePath = p.path;
  if (p.tailBlock) {
    // The zone needs the start frame as well, since frame 0 of this block is frame tailStart of
    // the file.
    z.endBlock = p.tailBlock;
    z.endBlockStart = p.tailStart;
  }
  return z;
}

// Returns how many zones were added, which can be fewer than the regions. After an abandoned
// preparation the prepared list is empty, so no zone is made.
int buildZones(Layer& layer, const SfzInstrument& inst, const std::vector<PreparedRegion>& prepared,
               const ZoneTags& tags, const std::function<void(int)>& regionDone) {
  std::unordered_map<std::uint64_t, int> groups;
  int nextGroup = 1;
  int added = 0;
  for (std::size_t i = 0; i < inst.regions.size() && i < prepared.size(); ++i) {
    // Reported before the checks below, so skipped regions count as progress too.
    if (regionDone) regionDone(static_cast<int>(i) + 1);
    const OpcodeBag& r = inst.regions[i];
    const PreparedRegion& p = prepared[i];
    if (r.sample.empty() || p.failed || !p.block) continue;
    int group = 0;
    // A group of its own keeps a region out of turn taking. Controller crossfades always get one,
    // because their layers have to sound together; other regions share a group only if they name
    // turns or the tags ask for it.
    if (!r.xf_ccs.empty() || !(tags.rectangleTurns || namesTurns(r))) {
      group = nextGroup++;
    } else {
      // Packs the key range, velocity range and group ordinal into one number, a byte for each
      // edge and the ordinal above them. Keys 60 to 64, velocities 0 to 127 and ordinal 2 give
      // 0x27F00403C. Regions equal in all five take turns with each other.
      const std::uint64_t rect = static_cast<std::uint64_t>(r.lokey & 0xFF) | static_cast<std::uint64_t>(r.hikey & 0xFF) << 8 |
                                 static_cast<std::uint64_t>(r.lovel & 0xFF) << 16 |
                                 static_cast<std::uint64_t>(r.hivel & 0xFF) << 24 |
                                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.group_ordinal)) << 32;
      // The counter moves on only when this rectangle is new. Both branches draw from it, so a
      // shared group never gets the number of a single one.
      auto [it, fresh] = groups.emplace(rect, nextGroup);
      if (fresh) ++nextGroup;
      group = it->second;
    }
    Layer::Zone z = zoneForRegion(r, p, tags, group);
    // The layer turns the level into its limited gain.
    Layer::ZoneArgs a;
    a.rate = z.sampleRate;
    a.volumeDb = regionGainDb(r, tags);
    const int index = layer.addZoneSharing(p.block, a);
    if (index < 0) continue;
    // setZone below writes the whole zone, so the gain the layer worked out has to be copied into
    // it first.
    z.gain = layer.zoneAt(index)->gain;
    layer.getOrCreateSampleBlock(p.blockKey, {}, {}, false);
    if (p.tailBlock) layer.getOrCreateSampleBlock(p.poolKey + "#tail", {}, {}, false);
    layer.setZone(index, z);
    if (p.stream) layer.setZoneStream(index, p.stream);
    // A section outside the layer's slots uses slot 0.
    const int slot = tags.section >= 0 && tags.section < Layer::kSwitchSlots ? tags.section : 0;
    // The first region to give a default switch keeps it for its slot.
    if (r.sw_default >= 0 && layer.slotDefaultSwitch[static_cast<std::size_t>(slot)] < 0)
      layer.slotDefaultSwitch[static_cast<std::size_t>(slot)] = std::min(r.sw_default, 127);
    // These two belong to the whole layer, and here the last region that gives one wins.
    if (r.sustain_cc >= 0) layer.sustainController = r.sustain_cc;
    if (r.sostenuto_cc >= 0) layer.sostenutoController = r.sostenuto_cc;
    ++added;
  }
  return added;
}

} // namespace vxsfz
