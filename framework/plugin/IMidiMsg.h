/*
 * Packs a MIDI message into a status byte and two data bytes and reads it back by meaning. Each
 * reader checks the status nibble first and answers a fixed value when the message is of another
 * kind, so callers can ask without testing the type.
 */
#pragma once
// A short MIDI message with its sample offset inside the current block.
#include <cstdint>

namespace iplug {

struct IMidiMsg {
  enum EStatusMsg : int {
    kNone = 0,
    kNoteOff = 8,
    kNoteOn = 9,
    kPolyAftertouch = 10,
    kControlChange = 11,
    kProgramChange = 12,
    kChannelAftertouch = 13,
    kPitchWheel = 14,
  };

  int mOffset = 0;
  std::uint8_t mStatus = 0;
  std::uint8_t mData1 = 0;
  std::uint8_t mData2 = 0;

  IMidiMsg() = default;
  IMidiMsg(int offset, std::uint8_t status, std::uint8_t d1, std::uint8_t d2)
      : mOffset(offset), mStatus(status), mData1(d1), mData2(d2) {}

  // The status nibble for channel messages, kNone for system messages.
  EStatusMsg StatusMsg() const {
    const int hi = mStatus >> 4;
    // 0xF8 has nibble 15 and a stray data byte such as 0x45 has nibble 4; both give kNone.
    return (hi >= kNoteOff && hi <= kPitchWheel) ? static_cast<EStatusMsg>(hi) : kNone;
  }
  int Channel() const { return mStatus & 0x0F; }
  int NoteNumber() const {
    const EStatusMsg s = StatusMsg();
    return (s == kNoteOn || s == kNoteOff || s == kPolyAftertouch) ? mData1 : -1;
  }
  int Velocity() const {
    const EStatusMsg s = StatusMsg();
    // A note-on with velocity 0 stays a note-on here and answers 0.
    return (s == kNoteOn || s == kNoteOff) ? mData2 : -1;
  }
  int PolyAfterTouch() const { return StatusMsg() == kPolyAftertouch ? mData2 : -1; }
  int ChannelAfterTouch() const { return StatusMsg() == kChannelAftertouch ? mData1 : -1; }
  int Program() const { return StatusMsg() == kProgramChange ? mData1 : -1; }
  int ControlChangeIdx() const { return StatusMsg() == kControlChange ? mData1 : -1; }
  // Controller value scaled to 0..1.
  double ControlChange(int idx) const {
    return (StatusMsg() == kControlChange && mData1 == idx) ? mData2 / 127.0 : -1.0;
  }
  // Pitch wheel in -1..1 (0x2000 is centre).
  double PitchWheel() const {
    if (StatusMsg() != kPitchWheel) return 0.0;
    const int v = (mData2 << 7) | mData1;
    // With 7-bit data bytes v ends at 16383, so the top is 8191 / 8192, just below 1.
    return (v - 8192) / 8192.0;
  }

  void MakeNoteOnMsg(int note, int velocity, int offset, int channel = 0) {
    Set(offset, static_cast<std::uint8_t>(0x90 | (channel & 0x0F)), note, velocity);
  }
  void MakeNoteOffMsg(int note, int offset, int channel = 0) {
    Set(offset, static_cast<std::uint8_t>(0x80 | (channel & 0x0F)), note, 0);
  }
  void MakeControlChangeMsg(int idx, double value, int channel = 0, int offset = 0) {
    // Adding 0.5 rounds to nearest: 0.5 gives 63.5 + 0.5 = 64.
    const int v = value <= 0.0 ? 0 : value >= 1.0 ? 127 : static_cast<int>(value * 127.0 + 0.5);
    Set(offset, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), idx, v);
  }
  void MakePitchWheelMsg(double value, int channel = 0, int offset = 0) {
    double c = value < -1.0 ? -1.0 : value > 1.0 ? 1.0 : value;
    int v = 8192 + static_cast<int>(c * 8192.0);
    // A value of 1.0 gives 16384, which needs 15 bits; uncapped, both masked data bytes would be
    // 0, the lowest position.
    if (v > 16383) v = 16383;
    Set(offset, static_cast<std::uint8_t>(0xE0 | (channel & 0x0F)), v & 0x7F, (v >> 7) & 0x7F);
  }
  void Clear() { *this = IMidiMsg(); }

private:
  void Set(int offset, std::uint8_t status, int d1, int d2) {
    mOffset = offset;
    mStatus = status;
    // The mask keeps the top bit clear but wraps instead of clamping: 128 becomes 0.
    mData1 = static_cast<std::uint8_t>(d1 & 0x7F);
    mData2 = static_cast<std::uint8_t>(d2 & 0x7F);
  }
};

} // namespace iplug
