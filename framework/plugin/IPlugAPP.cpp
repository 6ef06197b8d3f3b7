#include "framework/plugin/IPlugAPP.h"

#include <algorithm>

#include "framework/plugin/ScopedFlushToZero.h"

namespace iplug {

IPlugAPP::IPlugAPP(const InstanceInfo& /*info*/, const Config& config)
    : IPlugAPIBase(config), IPlugProcessor(config) {}

IPlugAPP::~IPlugAPP() = default;

void IPlugAPP::AppProcess(sample** inputs, sample** outputs, int nFrames) {
  ScopedFlushToZero ftz;
  // The standalone host always hands over every channel it has pointers for.
  SetChannelConnections(kInput, 0, NInChannels(), inputs != nullptr);
  SetChannelConnections(kOutput, 0, NOutChannels(), outputs != nullptr);

  // Messages queued between blocks belong to this block; keep their offsets inside it.
  const int lastFrame = nFrames > 0 ? nFrames - 1 : 0;
  auto drain = [&](IPlugQueue<IMidiMsg>& queue) {
    IMidiMsg msg;
    while (queue.Pop(msg)) {
      msg.mOffset = std::clamp(msg.mOffset, 0, lastFrame);
      ProcessMidiMsg(msg);
    }
  };
  drain(mMidiMsgsFromCallback);
  drain(mMidiMsgsFromEditor);
  ProcessBlock(inputs, outputs, nFrames);
}

bool IPlugAPP::QueueMidiMsg(const IMidiMsg& msg) { return mMidiMsgsFromCallback.Push(msg); }

void IPlugAPP::SendMidiMsgFromUI(const IMidiMsg& msg) { mMidiMsgsFromEditor.Push(msg); }

bool IPlugAPP::SendMidiMsg(const IMidiMsg& msg) { return mMidiMsgsToHost.Push(msg); }

bool IPlugAPP::PopMidiOutput(IMidiMsg& msg) { return mMidiMsgsToHost.Pop(msg); }

} // namespace iplug
