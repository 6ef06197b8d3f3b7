/*
 * Exercises the plug-in framework from its byte chunks, MIDI messages and queue up to a whole
 * plug-in with parameters and presets. The lower tests build small objects directly and check what
 * they store or refuse. The plug-in tests mostly use RecordingPlug, whose overrides write each
 * framework call to a log that is then compared with the expected order. Since the log keeps
 * growing, a test clears it before the calls it wants to see alone. Audio runs through AppProcess,
 * which delivers waiting MIDI before it asks for the block.
 */
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/plugin/IByteChunk.h"
#include "framework/plugin/IEditorDelegate.h"
#include "framework/plugin/IParam.h"
#include "framework/plugin/IPlugAPP.h"
#include "framework/plugin/IPlugQueue.h"
#include "support/AllocCounter.h"

using namespace iplug;

namespace {

// Two bits of the SSE control register: 0x8000 flushes denormal results to zero and 0x0040 treats
// denormal inputs as zero. Both must be set for the checks below to pass.
constexpr unsigned kFtzDaz = 0x8040u;

Config smallConfig(int nParams, int nPresets) {
  Config c;
  c.nParams = nParams;
  c.nPresets = nPresets;
  c.channelIOStr = "0-2 2-2";
  c.plugType = kInstrument;
  return c;
}

// Records the order of the calls the framework makes on a plug-in.
class RecordingPlug : public IPlugAPP {
public:
  explicit RecordingPlug(int nParams = 3, int nPresets = 2)
      : IPlugAPP(InstanceInfo{}, smallConfig(nParams, nPresets)) {
    // Parameter i defaults to i in the range 0..10, so the defaults differ from each other and a
    // normalized 0.5 is 5.
    for (int i = 0; i < NParams(); ++i) {
      const std::string name = std::string("P").append(std::to_string(i));
      GetParam(i)->InitDouble(name.c_str(), 1.0 * i, 0.0, 10.0, 0.5);
    }
    log.reserve(64);
  }
  void ProcessMidiMsg(const IMidiMsg& msg) override {
    log.push_back("midi " + std::to_string(msg.NoteNumber()) + "@" + std::to_string(msg.mOffset));
    // The register is read inside the call because AppProcess puts it back before returning.
    ftzDuringMidi = (_mm_getcsr() & kFtzDaz) == kFtzDaz;
  }
  void ProcessBlock(sample** in, sample** out, int n) override {
    log.push_back("block " + std::to_string(n));
    ftzDuringBlock = (_mm_getcsr() & kFtzDaz) == kFtzDaz;
    // The base class still does the audio work, which a test relies on to find its output
    // silenced.
    IPlugProcessor::ProcessBlock(in, out, n);
  }
  void OnParamChange(int idx) override { log.push_back("change " + std::to_string(idx)); }
  void OnParamChangeUI(int idx, EParamSource src) override {
    log.push_back("ui " + std::to_string(idx) + " src " + std::to_string(static_cast<int>(src)));
  }
  int UnserializeState(const IByteChunk& chunk, int startPos) override {
    // Logged before the base reader runs, so the entry comes ahead of whatever the read leads to.
    log.push_back("read state");
    return IPlugAPP::UnserializeState(chunk, startPos);
  }
  void OnRestoreState() override {
    log.push_back("restored");
    IPlugAPP::OnRestoreState();
  }
  std::vector<std::string> log;
  bool ftzDuringMidi = false;
  bool ftzDuringBlock = false;
};

} // namespace

// Values carry no type or name in the chunk, so they must be read in the order they were put, each
// read starting at the position the one before returned. The last position equals the size when
// nothing is left over.
TEST(ByteChunk, RoundTripsValuesAndTexts) {
  IByteChunk c;
  const double d = -1.25;
  const std::int32_t i = 0x12345678;
  c.Put(&d);
  c.PutStr("Init");
  c.Put(&i);
  c.PutStr("");
  double d2 = 0;
  std::int32_t i2 = 0;
  std::string s1, s2 = "junk";
  int pos = c.Get(&d2, 0);
  pos = c.GetStr(s1, pos);
  pos = c.Get(&i2, pos);
  pos = c.GetStr(s2, pos);
  EXPECT_EQ(pos, c.Size());
  EXPECT_EQ(d2, d);
  EXPECT_EQ(i2, i);
  EXPECT_EQ(s1, "Init");
  EXPECT_EQ(s2, "");

  // No text at all is stored as an empty one, readable like any other.
  IByteChunk none;
  none.PutStr(nullptr);
  std::string s3 = "junk";
  // The four bytes are the 32-bit length in front of the text, here 0 with nothing after it.
  EXPECT_EQ(none.Size(), 4);
  EXPECT_EQ(none.GetStr(s3, 0), 4);
  EXPECT_EQ(s3, "");
}

TEST(MidiMsg, EachReadingAnswersOnlyForItsOwnKindOfMessage) {
  struct Case {
    std::uint8_t status, d1, d2;
    int note, velocity, cc, program, channelPressure, polyPressure, channel;
  };
  // A -1 means the message is not of the kind that reading asks about. The channel is simply the
  // low four bits of the status, so 0x93 gives 3 and even the clock's 0xF8 gives 8.
  const Case cases[] = {
      {0x93, 60, 100, 60, 100, -1, -1, -1, -1, 3},  // note on
      {0x80, 61, 0, 61, 0, -1, -1, -1, -1, 0},      // note off
      {0xA1, 62, 40, 62, -1, -1, -1, -1, 40, 1},    // poly pressure
      {0xB2, 7, 99, -1, -1, 7, -1, -1, -1, 2},      // controller
      {0xCF, 5, 0, -1, -1, -1, 5, -1, -1, 15},      // program
      {0xD0, 77, 0, -1, -1, -1, -1, 77, -1, 0},     // channel pressure
      {0xF8, 1, 2, -1, -1, -1, -1, -1, -1, 8},      // clock: no channel reading
  };
  for (const Case& c : cases) {
    const IMidiMsg m(0, c.status, c.d1, c.d2);
    EXPECT_EQ(m.NoteNumber(), c.note) << int(c.status);
    EXPECT_EQ(m.Velocity(), c.velocity) << int(c.status);
    EXPECT_EQ(m.ControlChangeIdx(), c.cc) << int(c.status);
    // Asks for the controller numbered d1, which answers with its value as a fraction of 127, so
    // 99 gives about 0.78. Other kinds of message answer -1 even though they too have a first data
    // byte.
    EXPECT_EQ(m.ControlChange(c.d1), c.cc < 0 ? -1.0 : c.d2 / 127.0) << int(c.status);
    EXPECT_EQ(m.Program(), c.program) << int(c.status);
    EXPECT_EQ(m.ChannelAfterTouch(), c.channelPressure) << int(c.status);
    EXPECT_EQ(m.PolyAfterTouch(), c.polyPressure) << int(c.status);
    EXPECT_EQ(m.Channel(), c.channel) << int(c.status);
  }
}

TEST(MidiMsg, PitchWheelRoundTripsThroughItsTwoSevenBitHalves) {
  // These values fall exactly on the 14-bit scale, whose centre is 8192: 0.25 is 10240, sent as
  // the halves 0 and 80. 1.0 is left out because the scale ends at 16383, one step short of it.
  for (double v : {-1.0, -0.5, -0.25, 0.0, 0.25, 0.5, 0.75}) {
    IMidiMsg m;
    m.MakePitchWheelMsg(v, 4, 9);
    EXPECT_EQ(m.Channel(), 4);
    EXPECT_EQ(m.mOffset, 9);
    EXPECT_DOUBLE_EQ(m.PitchWheel(), v) << v;
  }
  IMidiMsg top;
  // Too large a value is clamped to the top, both halves full, rather than wrapping into the other
  // bits.
  top.MakePitchWheelMsg(2.0);
  EXPECT_EQ(top.mData1, 0x7F);
  EXPECT_EQ(top.mData2, 0x7F);
  IMidiMsg note;
  note.MakeNoteOnMsg(60, 100, 0);
  // Unlike the other readings, the wheel answers 0.0 for a foreign message, the same as a centred
  // wheel, so a caller has to check the kind itself.
  EXPECT_EQ(note.PitchWheel(), 0.0);
}

TEST(PlugStructs, FourCharacterIdsPutTheFirstCharacterHighest) {
  static_assert(MakeFourCC('a', 'b', 'c', 'd') == 0x61626364);
  EXPECT_EQ(MakeFourCC('C', 'R', 'V', 'L'), 0x4352564C);
  // Where char is signed, '\xFF' is negative, yet it must fill just the top byte. The cast
  // compares the bits without regard to sign.
  EXPECT_EQ(static_cast<unsigned>(MakeFourCC('\xFF', 0, 0, 1)), 0xFF000001u);
}

TEST(ByteChunk, EveryShortOrLyingReadFails) {
  IByteChunk full;
  full.PutStr("abcdef");
  // Every prefix of a valid text is refused, never read past its end.
  for (int n = 0; n < full.Size(); ++n) {
    IByteChunk prefix;
    prefix.PutBytes(full.GetData(), n);
    std::string s = "kept";
    EXPECT_EQ(prefix.GetStr(s, 0), -1) << "prefix " << n;
    EXPECT_EQ(s, "kept");
  }
  // Lying lengths: negative, past the end, and large enough to wrap a 32-bit sum.
  for (std::int32_t len : {-1, 7, 0x7FFFFFFF}) {
    IByteChunk c;
    c.Put(&len);
    c.PutBytes("abcdef", 6);
    std::string s;
    EXPECT_EQ(c.GetStr(s, 0), -1) << len;
  }
  double d = 0;
  EXPECT_EQ(full.Get(&d, -4), -1);
  // A start at the very end is refused too, since no bytes remain for the value.
  EXPECT_EQ(full.Get(&d, full.Size()), -1);
}

TEST(PlugQueue, KeepsOrderDropsWhenFullAndCrossesThreads) {
  IPlugQueue<int> q(4);
  // Bounded, so a queue that never reports full fails here instead of spinning.
  constexpr int kBound = 1024;
  int pushed = 0;
  while (pushed < kBound && q.Push(pushed)) ++pushed;
  // The capacity may be larger than the 4 asked for, so the test compares with what the queue
  // reports and demands at least 4.
  EXPECT_EQ(static_cast<std::size_t>(pushed), q.Capacity());
  EXPECT_GE(pushed, 4);
  for (int k = 0; k < pushed; ++k) {
    int v = -1;
    ASSERT_TRUE(q.Pop(v));
    EXPECT_EQ(v, k);
  }
  int v;
  EXPECT_FALSE(q.Pop(v));

  constexpr int kItems = 200000;
  IPlugQueue<int> big(64);
  // One thread pushes and one pops. A push refused because the queue is full is tried again with
  // the same k, so no item is skipped.
  std::thread producer([&] {
    for (int k = 0; k < kItems;)
      if (big.Push(k)) ++k;
  });
  int expected = 0;
  bool ordered = true;
  while (expected < kItems) {
    int got;
    if (big.Pop(got)) ordered = ordered && got == expected++;
  }
  producer.join();
  EXPECT_TRUE(ordered);
}

TEST(PlugProcessor, ParsesChannelIO) {
  struct Case {
    const char* text;
    int configs, maxIn, maxOut;
  };
  // The maxima come from the kept items alone: in "2- 0-2" the broken item's 2 inputs do not
  // count, so the largest input is 0.
  const Case cases[] = {
      {"0-2 2-2", 2, 2, 2}, {"1-1", 1, 1, 1},   {"", 0, 0, 0},
      {"a-2 2-2", 1, 2, 2}, {"2- 0-2", 1, 0, 2}, {"1-1x 0-1", 1, 0, 1},
  };
  for (const Case& c : cases) {
    Config cfg;
    cfg.channelIOStr = c.text;
    IPlugProcessor p(cfg);
    EXPECT_EQ(static_cast<int>(p.GetIOConfigs().size()), c.configs) << c.text;
    EXPECT_EQ(p.MaxNChannels(kInput), c.maxIn) << c.text;
    EXPECT_EQ(p.MaxNChannels(kOutput), c.maxOut) << c.text;
  }
}

TEST(PlugAPP, AppProcessDrainsQueuedMidiBeforeTheBlock) {
  RecordingPlug plug;
  IMidiMsg m;
  m.MakeNoteOnMsg(60, 100, 0);
  ASSERT_TRUE(plug.QueueMidiMsg(m));
  m.MakeNoteOnMsg(62, 100, 500); // offset past the block end is pulled inside it
  ASSERT_TRUE(plug.QueueMidiMsg(m));
  m.MakeNoteOffMsg(64, 0);
  // A message from the UI joins the same block but comes after the two queued ones.
  plug.SendMidiMsgFromUI(m);

  // Filled with 1.0 so that zeros afterwards prove the block wrote the buffers.
  std::vector<sample> l(64, 1.0), r(64, 1.0);
  sample* outs[2] = {l.data(), r.data()};
  // The denormal mode belongs to the call alone: the caller's register must come back unchanged.
  const unsigned before = _mm_getcsr();
  plug.log.clear();
  plug.AppProcess(nullptr, outs, 64);
  EXPECT_EQ(_mm_getcsr(), before);
  // Offset 500 becomes 63, the last frame of a block of 64.
  const std::vector<std::string> want = {"midi 60@0", "midi 62@63", "midi 64@0", "block 64"};
  EXPECT_EQ(plug.log, want);
  EXPECT_TRUE(plug.ftzDuringMidi);
  EXPECT_TRUE(plug.ftzDuringBlock);
  EXPECT_EQ(l[0], 0.0);
  EXPECT_EQ(r[63], 0.0);

  // The queue is empty afterwards: the next block sees no MIDI.
  plug.log.clear();
  plug.AppProcess(nullptr, outs, 10);
  EXPECT_EQ(plug.log, std::vector<std::string>{"block 10"});

  // An empty block still takes the queued messages, at its only offset.
  m.MakeNoteOnMsg(65, 100, 7);
  ASSERT_TRUE(plug.QueueMidiMsg(m));
  plug.log.clear();
  // With no frames there is no last one to clamp to (0 - 1 would be negative), so offset 7 becomes
  // 0.
  plug.AppProcess(nullptr, outs, 0);
  EXPECT_EQ(plug.log, (std::vector<std::string>{"midi 65@0", "block 0"}));
}

TEST(PlugAPP, AppProcessMarksTheChannelsItWasHanded) {
  IPlugAPP plug(InstanceInfo{}, smallConfig(1, 1));
  std::vector<sample> a(8), b(8);
  sample* bufs[2] = {a.data(), b.data()};
  plug.AppProcess(nullptr, bufs, 8);
  EXPECT_EQ(plug.NInChansConnected(), 0);
  EXPECT_EQ(plug.NOutChansConnected(), 2);
  EXPECT_TRUE(plug.IsChannelConnected(kOutput, 1));
  EXPECT_FALSE(plug.IsChannelConnected(kOutput, 2));
  EXPECT_FALSE(plug.IsChannelConnected(kInput, 0));
  plug.AppProcess(bufs, bufs, 8);
  EXPECT_EQ(plug.NInChansConnected(), 2);
  // Connections are worked out anew for each call: a null list takes the outputs from 2 back to
  // none.
  plug.AppProcess(bufs, nullptr, 8);
  EXPECT_EQ(plug.NOutChansConnected(), 0);
}

TEST(PlugAPP, AppProcessDoesNotAllocate) {
  IPlugAPP plug(InstanceInfo{}, smallConfig(1, 1));
  IMidiMsg m;
  m.MakeNoteOnMsg(60, 100, 0);
  std::vector<sample> l(64), r(64);
  sample* outs[2] = {l.data(), r.data()};
  plug.AppProcess(nullptr, outs, 64); // first call settles any lazy state
  plug.QueueMidiMsg(m);
  // Opened after the buffers are made and the message is queued, so the count covers the
  // processing call, including delivery of that message.
  testsupport::AllocationScope scope;
  plug.AppProcess(nullptr, outs, 64);
  EXPECT_EQ(scope.count(), 0u);
}

TEST(PlugAPIBase, ParameterPathsDispatchInOrder) {
  RecordingPlug plug;
  plug.SendParameterValueFromUI(1, 0.5);
  EXPECT_DOUBLE_EQ(plug.GetParam(1)->Value(), 5.0);
  plug.SetParameterValue(2, 1.0);
  EXPECT_DOUBLE_EQ(plug.GetParam(2)->Value(), 10.0);
  plug.SendParameterValueFromDelegate(0, 0.0, true);
  plug.SendParameterValueFromUI(7, 0.5); // out of range: ignored
  // The UI path reports to both the processor and the UI, SetParameterValue to the processor
  // alone, and the delegate path to the UI alone. Index 7 leaves no entry.
  const std::vector<std::string> want = {"change 1", "ui 1 src 3", "change 2", "ui 0 src 4"};
  EXPECT_EQ(plug.log, want);

  plug.log.clear();
  plug.OnParamReset(kReset);
  const std::vector<std::string> reset = {"change 0", "ui 0 src 0", "change 1", "ui 1 src 0",
                                          "change 2", "ui 2 src 0"};
  EXPECT_EQ(plug.log, reset);
  EXPECT_DOUBLE_EQ(plug.GetParam(1)->Value(), 5.0) << "a reset dispatches, it does not change values";

  plug.BeginInformHostOfParamChangeFromUI(1);
  EXPECT_EQ(plug.OpenHostGestures(), 1);
  plug.EndInformHostOfParamChangeFromUI(1);
  // One close too many must not take the count below zero, or the next gesture would seem closed
  // while open.
  plug.EndInformHostOfParamChangeFromUI(1);
  EXPECT_EQ(plug.OpenHostGestures(), 0);
}

// A serial names a run of overlapping gestures, from the first opened to the last closed, and 0
// means none is open. Later runs get larger serials, so a reader can tell a new run from the one
// it saw before.
TEST(EditorDelegate, GestureRunsCountFromNoneAndEachTakesANewSerial) {
  IEditorDelegate d(1);
  EXPECT_EQ(d.OpenGestures(), 0);
  EXPECT_EQ(d.OpenGestureSerial(), 0u);
  d.AddOpenGestures(-1); // a close never opened stays at none
  EXPECT_EQ(d.OpenGestures(), 0);
  d.AddOpenGestures(1);
  const std::uint64_t first = d.OpenGestureSerial();
  EXPECT_NE(first, 0u);
  d.AddOpenGestures(1); // a second gesture joins the open run
  EXPECT_EQ(d.OpenGestures(), 2);
  EXPECT_EQ(d.OpenGestureSerial(), first);
  d.AddOpenGestures(-2);
  EXPECT_EQ(d.OpenGestures(), 0);
  EXPECT_EQ(d.OpenGestureSerial(), 0u);
  d.AddOpenGestures(1);
  EXPECT_GT(d.OpenGestureSerial(), first);
}

TEST(PluginBase, PresetsFillSlotsInOrderAndRestore) {
  RecordingPlug plug(3, 2);
  EXPECT_EQ(plug.NPresets(), 2);
  EXPECT_TRUE(plug.MakePresetFromNamedParams("Init"));
  // The value 12 is above the range and index 9 has no parameter, but neither stops the preset
  // from being made.
  EXPECT_TRUE(plug.MakePresetFromNamedParams("Loud", {{2, 12.0}, {9, 1.0}}));
  EXPECT_FALSE(plug.MakePresetFromNamedParams("NoRoom"));
  EXPECT_EQ(plug.GetPreset(0)->mName, "Init");
  EXPECT_EQ(plug.GetPreset(1)->mName, "Loud");
  EXPECT_EQ(plug.GetPreset(2), nullptr);

  // Moves parameter 0 off its preset value, so the 0.0 found later can only come from the restore.
  plug.GetParam(0)->Set(3.0);
  plug.log.clear();
  ASSERT_TRUE(plug.RestorePreset(1));
  EXPECT_DOUBLE_EQ(plug.GetParam(0)->Value(), 0.0);
  EXPECT_DOUBLE_EQ(plug.GetParam(2)->Value(), 10.0) << "named values are clamped to the range";
  EXPECT_EQ(plug.GetCurrentPresetIdx(), 1);
  // A built-in preset is read through the plug-in's own state reader, then
  // the plug-in hears that a restore happened.
  ASSERT_GE(plug.log.size(), 2u);
  EXPECT_EQ(plug.log.front(), "read state");
  EXPECT_EQ(plug.log[1], "restored");
  EXPECT_FALSE(RecordingPlug(3, 0).RestorePreset(0));
}

TEST(PluginBase, ParameterReaderSetsValuesInOrderAndReportsAShortChunk) {
  RecordingPlug plug(3, 1);
  IByteChunk chunk;
  const double v0 = 7.0;
  chunk.Put(&v0);
  chunk.PutBytes("\x01\x02\x03", 3); // a partial value is not read
  plug.GetParam(1)->Set(4.0);
  plug.GetParam(2)->Set(4.0);
  // Fewer values than parameters: the ones present are set, the reader says
  // the chunk was short, and the rest keep their values.
  EXPECT_EQ(plug.UnserializeParams(chunk, 0), -1);
  EXPECT_DOUBLE_EQ(plug.GetParam(0)->Value(), 7.0);
  EXPECT_DOUBLE_EQ(plug.GetParam(1)->Value(), 4.0);
  EXPECT_DOUBLE_EQ(plug.GetParam(2)->Value(), 4.0);

  // A value other than the 7.0 in the chunk, so a read from a wrong start would show.
  plug.GetParam(0)->Set(2.0);
  EXPECT_EQ(plug.UnserializeParams(chunk, chunk.Size() + 1), -1);
  EXPECT_EQ(plug.UnserializeParams(chunk, -8), -1);
  EXPECT_DOUBLE_EQ(plug.GetParam(0)->Value(), 2.0) << "a start outside the chunk changes nothing";

  IByteChunk saved;
  const std::int32_t header = 42; // the values may sit after other data
  saved.Put(&header);
  ASSERT_TRUE(plug.SerializeState(saved));
  RecordingPlug other(3, 1);
  // Reading starts after the 4-byte header and returns the position after the last value. The
  // saved values 2, 4 and 4 differ from the new plug-in's defaults 0, 1 and 2, so the match is no
  // accident.
  EXPECT_EQ(other.UnserializeState(saved, 4), saved.Size());
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(other.GetParam(i)->Value(), plug.GetParam(i)->Value());
}
