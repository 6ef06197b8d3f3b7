#pragma once
// The audio side of the plug-in: block processing, MIDI, sample rate, block
// size and channel connections.
#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IPlugStructs.h"

namespace iplug {

// The host's transport as it hands it over before a block. The standalone
// host keeps the default: stopped, with no position.
struct TimeInfo {
  double mTempo = kDefaultTempo;
  double mSamplePos = -1.0;
  double mPPQPos = -1.0;
  double mLastBar = -1.0;
  double mCycleStart = 0.0;
  double mCycleEnd = 0.0;
  int mNumerator = 4;
  int mDenominator = 4;
  bool mTransportIsRunning = false;
  bool mTransportLoopEnabled = false;
};

class IPlugProcessor {
public:
  explicit IPlugProcessor(const Config& config);
  virtual ~IPlugProcessor();
  IPlugProcessor(const IPlugProcessor&) = delete;
  IPlugProcessor& operator=(const IPlugProcessor&) = delete;

  // Renders nFrames; the default writes silence to every connected output.
  virtual void ProcessBlock(sample** inputs, sample** outputs, int nFrames);
  virtual void ProcessMidiMsg(const IMidiMsg& /*msg*/) {}
  // After a new sample rate or block size, before audio runs.
  virtual void OnReset() {}
  virtual void OnActivate(bool /*active*/) {}
  // Sends a message out of the plug-in (audio thread). False when dropped.
  virtual bool SendMidiMsg(const IMidiMsg& /*msg*/) { return false; }

  double GetSampleRate() const { return mSampleRate; }
  void SetSampleRate(double sampleRate) { mSampleRate = sampleRate; }
  int GetBlockSize() const { return mBlockSize; }
  void SetBlockSize(int blockSize) { mBlockSize = blockSize; }
  int GetLatency() const { return mLatency; }
  virtual void SetLatency(int samples) { mLatency = samples; }
  // The tempo the editor times by: the standalone host gives none.
  double GetTempo() const { return kDefaultTempo; }
  // Set by the host on the audio thread before each block; read by the
  // block it precedes.
  void SetTimeInfo(const TimeInfo& info) { mTimeInfo = info; }
  const TimeInfo& GetTimeInfo() const { return mTimeInfo; }

  // The channel pairings of the channel I/O text ("0-2 2-2").
  const std::vector<IOConfig>& GetIOConfigs() const { return mIOConfigs; }
  // The most channels any pairing has in that direction.
  int MaxNChannels(ERoute direction) const;
  int NInChannels() const { return MaxNChannels(kInput); }
  int NOutChannels() const { return MaxNChannels(kOutput); }
  // Marks channels [idx, idx + n) of a direction connected or not.
  void SetChannelConnections(ERoute direction, int idx, int n, bool connected);
  bool IsChannelConnected(ERoute direction, int chIdx) const;
  int NChannelsConnected(ERoute direction) const;
  int NInChansConnected() const { return NChannelsConnected(kInput); }
  int NOutChansConnected() const { return NChannelsConnected(kOutput); }

private:
  // Parses "in-out in-out ..." into pairings; malformed items are skipped.
  static std::vector<IOConfig> ParseChannelIO(const char* text);

  double mSampleRate = kDefaultSampleRate;
  int mBlockSize = kDefaultBlockSize;
  int mLatency = 0;
  TimeInfo mTimeInfo;
  std::vector<IOConfig> mIOConfigs;
  // Connection flags per channel, indexed by direction: the audio thread
  // sets them and any thread reads them.
  std::array<std::vector<std::atomic<bool>>, 2> mConnected;
};

} // namespace iplug
