#pragma once
// What an arpeggiator needs around it: the parameter indices that make it
// arp 1 or arp 2, the parameters and modulation it reads, the engine it plays
// through, and the per-sub-block clock and X-Morph state it runs with.
#include <cstdint>

namespace vxnode {

struct TestParams;

// The parameters of one arpeggiator, by index.
struct ArpEngineIds {
  std::int32_t modeId, rateId, octaveId, swingId, gateId, velocityId, patternId, eucStepsId, eucPulsesId, eucRotateId,
      restId, latchId, chordId, orderId, transposeId, gateCurveId, followMidiId, restartId, startDelayId, chordShapeId,
      speedId, accentId, fixedNotesId, playId, loopId, reverseId, randomId, syncId, tempoId, keyTransposeId, fwdRevId;
};

inline constexpr ArpEngineIds kArpIds[2] = {
    {43, 44, 45, 221, 222, 223, 220, 224, 225, 226, 720, 721, 722, 723, 734, 735, 1178, 1182, 1415, 1432, 1475, 1503,
     1505, 1507, 1509, 1511, 1513, 1515, 1517, 1519, 1522},
    {1183, 1184, 1185, 1186, 1187, 1188, 1189, 1190, 1191, 1192, 1193, 1194, 1195, 1196, 1197, 1198, 1199, 1200, 1416,
     1433, 1476, 1504, 1506, 1508, 1510, 1512, 1514, 1516, 1518, 1520, 1523},
};

// Modulation destinations the arpeggiators read, per arpeggiator.
struct ArpModDests {
  int rate, octave, swing, gate, eucSteps, eucPulses, eucRotate, rest, transpose, speed;
};
inline constexpr ArpModDests kArpDests[2] = {
    {220, 221, 222, 223, 224, 225, 226, 647, 648, 755},
    {649, 650, 651, 652, 653, 654, 655, 656, 657, 756},
};

namespace arpid {
inline constexpr int kArpOn = 1417;
inline constexpr int kArp2On = 1418;
inline constexpr int kChordType = 1373;
inline constexpr int kMyChordOn = 1419;
inline constexpr int kMyChordNote2 = 1420;
inline constexpr int kXmTarget = 1524;
inline constexpr int kXmPosition = 1525;
inline constexpr int kXmA = 1526;
inline constexpr int kXmB = 1527;
inline constexpr int kXmMotion = 1528;
inline constexpr int kXmLength = 1529;
inline constexpr int kXmSync = 1530;
inline constexpr int kXmArp = 1531;
inline constexpr int kXmDest = 788;
} // namespace arpid

// The instrument and engine as an arpeggiator sees them. Called on the audio
// thread only; nothing here may block or allocate.
class ArpHost {
public:
  virtual ~ArpHost() = default;
  // Plain value of a parameter (0 outside the list).
  virtual double param(int index) const = 0;
  // The value moved by destination `dest`'s current offset through the
  // parameter's shape; the plain value while that offset is 0.
  virtual double modulated(int index, int dest) const = 0;
  // Raw normalised offset of a destination.
  virtual float modOffset(int dest) const = 0;

  // Engine note calls; they take effect at the event offset.
  virtual void noteOn(int key, float velocity) = 0;
  virtual void noteOff(int key) = 0;
  virtual void releaseGlobalEnv(int key) = 0;
  virtual void setEventOffset(int offset) = 0;
  virtual int eventOffset() const = 0;
  virtual int droneNote() const = 0;
  // Per-key detune (cents) with its enable flag, and the chord-note marker.
  virtual void setDetune(int key, float cents, bool on) = 0;
  virtual float detune(int key) const = 0;
  virtual void setChordMarker(int key, bool on) = 0;
  // A MOD lane output: stored at once while the event offset is -1,
  // otherwise queued at that offset.
  virtual void sendModOut(int index, float value) = 0;
};

// The X-Morph as computed once per sub-block, before either arpeggiator runs.
struct ArpXMorph {
  std::int32_t target = 0;
  std::int32_t patternA = 0;
  std::int32_t patternB = 1;
  std::int32_t arp = 0;
  std::int32_t lastMotion = -1;
  std::int32_t lastTarget = -1;
  std::uint8_t active = 0;
  std::uint8_t wasPlaying = 0;
  double phase = 0.0;
  double pos = 0.0;

  bool aimsAt(int a) const { return active && (arp == a || arp == 2); }
};

// Everything one sub-block's arpeggiator calls share.
struct ArpContext {
  ArpHost& host;
  TestParams& params;
  ArpXMorph& xm;
  double sampleRate = 0.0;
  double hostTempo = 0.0;
  // Host position at the sub-block start in beats, negative for none.
  double hostPpq = -1.0;
  bool hostPlaying = false;
  // The instrument's chord-stack type (0 none, 1..19, 64 the custom chord)
  // and the custom intervals in cents.
  int chordStackType = 0;
  float customChord[3] = {0.0f, 0.0f, 0.0f};
  // Frames the arpeggiators were left out of just before this sub-block;
  // the free-running step clock makes them up in the first segment.
  int lateFrames = 0;
};

// The instrument's chord-stack type and custom intervals from "Chord Type"
// and the "My Chord" parameters.
void arpChordStack(const ArpHost& host, int& type, float* customCents);

} // namespace vxnode
