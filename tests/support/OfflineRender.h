#pragma once
// Offline rendering of the whole instrument for end-to-end sound tests: MIDI
// events in at absolute frame positions, a stereo float buffer out. Everything
// goes through Corvalith::ProcessMidiMsg and ProcessBlock, cut into host blocks
// of a chosen size, exactly as the standalone host drives the instrument.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "app/Corvalith.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IParam.h"
#include "support/Measure.h"
#include "support/StreamWait.h"

namespace testsupport {

struct StereoBuffer {
  std::vector<float> left;
  std::vector<float> right;
  std::size_t size() const { return left.size(); }
};

class OfflineRender {
public:
  // beforeReset sees the instrument as the program has it while it starts:
  // made, not yet reset for a sample rate.
  explicit OfflineRender(double sampleRate = 48000.0, int hostBlock = 64,
                         const std::function<void(Corvalith&)>& beforeReset = {})
      : sampleRate_(sampleRate), hostBlock_(hostBlock),
        plug_(std::make_unique<Corvalith>(iplug::InstanceInfo{})),
        l_(static_cast<std::size_t>(hostBlock)), r_(static_cast<std::size_t>(hostBlock)),
        il_(static_cast<std::size_t>(hostBlock)), ir_(static_cast<std::size_t>(hostBlock)),
        // Sized here, so that a test counting allocations from the first
        // block counts the instrument's alone.
        dl_(static_cast<std::size_t>(hostBlock)), dr_(static_cast<std::size_t>(hostBlock)) {
    if (beforeReset) beforeReset(*plug_);
    plug_->SetSampleRate(sampleRate);
    plug_->SetBlockSize(hostBlock);
    plug_->OnReset();
  }

  Corvalith& plug() { return *plug_; }
  double sampleRate() const { return sampleRate_; }
  int hostBlock() const { return hostBlock_; }
  // Frames rendered so far: event positions are absolute on this clock.
  std::int64_t position() const { return position_; }

  // Sets the parameter of that name as a host does (its value, then the
  // change call); false when the instrument has none of that name.
  bool setByName(const char* name, double value) {
    for (int i = 0; i < plug_->NParams(); ++i)
      if (std::strcmp(plug_->GetParam(i)->GetName(), name) == 0) {
        plug_->GetParam(i)->Set(value);
        plug_->OnParamChange(i);
        return true;
      }
    return false;
  }

  // Schedules a raw message at an absolute frame (at or after position()).
  void midi(std::int64_t frame, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    pending_.push_back({frame, status, d1, d2});
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Event& a, const Event& b) { return a.frame < b.frame; });
  }
  void noteOn(std::int64_t frame, int note, int velocity = 100, int channel = 0) {
    midi(frame, static_cast<std::uint8_t>(0x90 | (channel & 15)), static_cast<std::uint8_t>(note),
         static_cast<std::uint8_t>(velocity));
  }
  void noteOff(std::int64_t frame, int note, int channel = 0) {
    midi(frame, static_cast<std::uint8_t>(0x80 | (channel & 15)), static_cast<std::uint8_t>(note), 0);
  }
  void controlChange(std::int64_t frame, int controller, int value, int channel = 0) {
    midi(frame, static_cast<std::uint8_t>(0xB0 | (channel & 15)), static_cast<std::uint8_t>(controller),
         static_cast<std::uint8_t>(value));
  }

  // A 14-bit pitch bend on a MIDI channel (0-based), as bend -1..1.
  void pitchBend(std::int64_t frame, int channel, double amount) {
    const int v = std::clamp(static_cast<int>(std::lround(8192.0 + 8192.0 * amount)), 0, 16383);
    midi(frame, static_cast<std::uint8_t>(0xE0 | (channel & 15)), static_cast<std::uint8_t>(v & 127),
         static_cast<std::uint8_t>(v >> 7));
  }

  // Live input: frames of left and right from absolute frame 0 on (silence
  // past their end), with both input channels marked connected. Without a
  // call the input is silence on unconnected channels.
  void setInput(std::vector<float> left, std::vector<float> right) {
    inL_ = std::move(left);
    inR_ = std::move(right);
    plug_->SetChannelConnections(iplug::kInput, 0, 2, true);
  }

  // Before every block, wait for the sampler's stream worker (see
  // StreamWait.h).
  void waitForStreamsEachBlock() { waitStreams_ = true; }

  // Before every block, the host's idle tick (OnIdle), as a running host
  // gives it between blocks.
  void idleTickEachBlock() { idleTickEvery(1); }
  // The host's idle tick before every `frames` frames, counted on the render
  // clock: a host ticks every 20 ms (960 frames at 48 kHz) while it plays.
  void idleTickEvery(std::int64_t frames) { idleTickFrames_ = std::max<std::int64_t>(1, frames); }

  // From the current frame on, a host transport plays from quarter-note
  // position `ppq` at `tempo` in 4/4, handed over before every block as a
  // host does; before a call there is no transport (the standalone host's).
  void hostPlaysFrom(double ppq, double tempo = 120.0) {
    hostPpq_ = ppq;
    hostTempo_ = tempo;
    hostFrom_ = position_;
    hostPlays_ = true;
  }

  // Renders the next `frames` frames and returns them as floats.
  StereoBuffer render(std::int64_t frames) {
    StereoBuffer out;
    out.left.reserve(static_cast<std::size_t>(frames));
    out.right.reserve(static_cast<std::size_t>(frames));
    std::int64_t done = 0;
    while (done < frames) {
      const int n = static_cast<int>(std::min<std::int64_t>(hostBlock_, frames - done));
      renderBlock_(n);
      out.left.insert(out.left.end(), l_.begin(), l_.begin() + n);
      out.right.insert(out.right.end(), r_.begin(), r_.begin() + n);
      done += n;
    }
    return out;
  }

  // A note the instrument sent to its MIDI output, at its absolute frame.
  struct SentNote {
    std::int64_t frame;
    int note;
    bool on;
    int velocity;
  };
  // Renders block by block, appending the notes the instrument sends.
  StereoBuffer renderCollectingMidi(std::int64_t frames, std::vector<SentNote>& sent) {
    StereoBuffer out;
    const std::int64_t end = position_ + frames;
    while (position_ < end) {
      const std::int64_t start = position_;
      const StereoBuffer block = render(std::min<std::int64_t>(hostBlock_, end - start));
      out.left.insert(out.left.end(), block.left.begin(), block.left.end());
      out.right.insert(out.right.end(), block.right.begin(), block.right.end());
      iplug::IMidiMsg msg;
      while (plug_->PopMidiOutput(msg)) {
        const int status = msg.mStatus & 0xF0;
        if (status != 0x90 && status != 0x80) continue;
        sent.push_back({start + msg.mOffset, msg.mData1, status == 0x90 && msg.mData2 > 0, msg.mData2});
      }
    }
    return out;
  }

  // Renders `frames` frames and throws them away (to let a release finish, say).
  void skip(std::int64_t frames) {
    std::int64_t done = 0;
    while (done < frames) {
      const int n = static_cast<int>(std::min<std::int64_t>(hostBlock_, frames - done));
      renderBlock_(n);
      done += n;
    }
  }

private:
  struct Event {
    std::int64_t frame;
    std::uint8_t status, d1, d2;
  };

  void renderBlock_(int n) {
    if (waitStreams_) waitForStreams(plug_->dsp().samplerLayer());
    if (idleTickFrames_ > 0 && position_ >= nextIdleTick_) {
      plug_->OnIdle();
      nextIdleTick_ = position_ + idleTickFrames_;
    }
    std::size_t used = 0;
    while (used < pending_.size() && pending_[used].frame < position_ + n) {
      const Event& e = pending_[used++];
      const int offset = static_cast<int>(std::max<std::int64_t>(0, e.frame - position_));
      plug_->ProcessMidiMsg(iplug::IMidiMsg(offset, e.status, e.d1, e.d2));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    std::fill(il_.begin(), il_.end(), 0.0);
    std::fill(ir_.begin(), ir_.end(), 0.0);
    for (int i = 0; i < n; ++i) {
      const std::size_t at = static_cast<std::size_t>(position_ + i);
      if (at < inL_.size()) il_[static_cast<std::size_t>(i)] = inL_[at];
      if (at < inR_.size()) ir_[static_cast<std::size_t>(i)] = inR_[at];
    }
    if (hostPlays_) {
      iplug::TimeInfo t;
      t.mTempo = hostTempo_;
      t.mSamplePos = static_cast<double>(position_);
      t.mPPQPos = hostPpq_ + static_cast<double>(position_ - hostFrom_) * hostTempo_ / (60.0 * sampleRate_);
      t.mLastBar = std::floor(t.mPPQPos / 4.0 + 1e-9) * 4.0;
      t.mTransportIsRunning = true;
      plug_->SetTimeInfo(t);
    }
    iplug::sample* ins[2] = {il_.data(), ir_.data()};
    iplug::sample* outs[2] = {outL_(), outR_()};
    plug_->ProcessBlock(ins, outs, n);
    for (int i = 0; i < n; ++i) {
      l_[static_cast<std::size_t>(i)] = static_cast<float>(dl_[static_cast<std::size_t>(i)]);
      r_[static_cast<std::size_t>(i)] = static_cast<float>(dr_[static_cast<std::size_t>(i)]);
    }
    position_ += n;
  }
  iplug::sample* outL_() {
    dl_.assign(static_cast<std::size_t>(hostBlock_), 0.0);
    return dl_.data();
  }
  iplug::sample* outR_() {
    dr_.assign(static_cast<std::size_t>(hostBlock_), 0.0);
    return dr_.data();
  }

  double sampleRate_;
  int hostBlock_;
  std::unique_ptr<Corvalith> plug_;
  std::vector<float> l_, r_;
  std::vector<iplug::sample> il_, ir_, dl_, dr_;
  bool waitStreams_ = false;
  std::int64_t idleTickFrames_ = 0;
  std::int64_t nextIdleTick_ = 0;
  std::vector<Event> pending_;
  std::vector<float> inL_, inR_;
  std::int64_t position_ = 0;
  bool hostPlays_ = false;
  double hostPpq_ = 0.0, hostTempo_ = 120.0;
  std::int64_t hostFrom_ = 0;
};

} // namespace testsupport
