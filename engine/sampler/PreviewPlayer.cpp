/*
 * Mixes the preview buffer into the output by linear interpolation and turns notes of an armed
 * take into buffer positions. Both methods meet the editor through atomics: addInto advances pos
 * with a compare-and-swap, so an editor's write in between wins, and takeTapMidi reads pos to
 * place a tap. The fraction of a frame that pos can't hold stays in frac_ between blocks.
 */
#include "engine/sampler/PreviewPlayer.h"

#include <algorithm>
#include <cmath>

#include "framework/plugin/IPlugConstants.h"

namespace vxnode {

namespace {
// Host rates at or below this, zero included, fall back to the default rate, so the division for
// the step stays sound.
constexpr double kMinHostRate = 1000.0;
} // namespace

void PreviewPlayer::addInto(float* left, float* right, int n, double hostRate) {
  const PreviewPCM* p = pcm.acquire();
  const auto version = static_cast<std::uint32_t>(pcm.takenVersion());
  const std::int64_t at = pos.load(std::memory_order_acquire);
  if (at < 0 || !p || !left || !right) return;
  const std::int64_t len = static_cast<std::int64_t>(std::min(p->left.size(), p->right.size()));
  // Interpolation reads frame i0 + 1, so playback ends at len - 1 and needs two frames.
  if (len < 2 || at >= len - 1) {
    std::int64_t expected = at;
    pos.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
    return;
  }
  // A position the audio thread did not write, or a new buffer: the editor restarted.
  if (at != lastPos_ || version != takenVersion_) frac_ = 0.0;
  takenVersion_ = version;
  const double host = hostRate > kMinHostRate ? hostRate : iplug::kDefaultSampleRate;
  // Buffer frames per output frame: 44100 into 48000 gives 0.91875.
  const double step = p->rate / host;
  const float g = gain.load(std::memory_order_acquire);
  const double wrap = static_cast<double>(len - 1);
  double x = static_cast<double>(at) + frac_;
  bool ended = false;
  for (int i = 0; i < n; ++i) {
    if (x >= wrap) {
      if (!p->loop) {
        ended = true;
        break;
      }
      x = std::fmod(x, wrap);
    }
    const auto i0 = static_cast<std::size_t>(x);
    const float f = static_cast<float>(x - static_cast<double>(i0));
    left[i] += (p->left[i0] + f * (p->left[i0 + 1] - p->left[i0])) * g;
    right[i] += (p->right[i0] + f * (p->right[i0 + 1] - p->right[i0])) * g;
    x += step;
  }
  // Without this wrap a loop ending its block at or past len - 1 would be stored there, and the
  // next call would take it for finished and stop it.
  if (!ended && p->loop && x >= wrap) x = std::fmod(x, wrap);
  const std::int64_t next = ended ? -1 : static_cast<std::int64_t>(x);
  frac_ = ended ? 0.0 : x - std::floor(x);
  // Only when the editor did not restart or stop the player meanwhile.
  std::int64_t expected = at;
  pos.compare_exchange_strong(expected, next, std::memory_order_acq_rel);
  // Set even when the exchange fails: pos then differs from it, and the next call drops the stale
  // fraction.
  lastPos_ = next;
}

bool PreviewPlayer::takeTapMidi(const iplug::IMidiMsg& msg) {
  if (!tapArmed.load(std::memory_order_acquire)) return false;
  const auto status = msg.StatusMsg();
  if (status != iplug::IMidiMsg::kNoteOn && status != iplug::IMidiMsg::kNoteOff) return false;
  if (tapGeneration.load(std::memory_order_acquire) != generation.load(std::memory_order_acquire)) return false;
  const int note = msg.NoteNumber();
  // A note-on with velocity 0 counts as a release.
  const bool on = status == iplug::IMidiMsg::kNoteOn && msg.Velocity() > 0;
  if (on) {
    int unclaimed = -1;
    tapNote.compare_exchange_strong(unclaimed, note, std::memory_order_acq_rel);
  }
  if (note != tapNote.load(std::memory_order_acquire)) return false;
  // The tap note's release is consumed too but posts nothing.
  if (!on) return true;
  const std::int64_t p = pos.load(std::memory_order_acquire);
  std::int64_t value = kReplayRequest;
  // With ratio 0.5, offset 100, p 1000 and 20 back frames the tap lands at 50 + 1000 - 20 = 1030.
  if (p >= 0)
    value = std::llround(tapRatio.load(std::memory_order_acquire) * std::max(0, msg.mOffset)) + p -
            tapBackFrames.load(std::memory_order_acquire);
  const std::uint32_t w = tapRingWrite.load(std::memory_order_relaxed);
  tapRing[w % kTapRing].store(value, std::memory_order_relaxed);
  // The release store comes after the slot's, so a reader that acquires the new count also sees
  // the value.
  tapRingWrite.store(w + 1, std::memory_order_release);
  return true;
}

} // namespace vxnode
