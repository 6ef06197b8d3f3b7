#pragma once
// The standalone application form of the plug-in: the host hands it device
// pieces through AppProcess and queues incoming MIDI from its MIDI thread.
#include "framework/plugin/IPlugAPIBase.h"
#include "framework/plugin/IPlugProcessor.h"
#include "framework/plugin/IPlugQueue.h"

namespace iplug {

class IPlugAPP : public IPlugAPIBase, public IPlugProcessor {
public:
  // Messages each queue holds before it drops new ones.
  static constexpr int kMidiQueueSize = 1024;

  IPlugAPP(const InstanceInfo& info, const Config& config);
  ~IPlugAPP() override;

  // Audio thread: drains the MIDI queued by the MIDI thread and by the
  // editor into ProcessMidiMsg (offsets clamped into the block), then calls
  // ProcessBlock. Never allocates or locks.
  void AppProcess(sample** inputs, sample** outputs, int nFrames);

  // MIDI input thread (the only producer of this queue). False when full.
  bool QueueMidiMsg(const IMidiMsg& msg);
  // UI thread (the only producer of the editor's queue).
  void SendMidiMsgFromUI(const IMidiMsg& msg) override;
  // Audio thread: queues a message for the host's MIDI output.
  bool SendMidiMsg(const IMidiMsg& msg) override;
  // Host side of the MIDI output queue. False when empty.
  bool PopMidiOutput(IMidiMsg& msg);

private:
  IPlugQueue<IMidiMsg> mMidiMsgsFromCallback{kMidiQueueSize};
  IPlugQueue<IMidiMsg> mMidiMsgsFromEditor{kMidiQueueSize};
  IPlugQueue<IMidiMsg> mMidiMsgsToHost{kMidiQueueSize};
};

// The plug-in factory, defined by the application: makes the one instrument
// object of the process (under a process-wide creation lock).
IPlugAPP* MakePlug(const InstanceInfo& info);

} // namespace iplug
