#pragma once
// The channel-message status bytes (channel 0; or a channel in with |) and
// the controller numbers more than one part of the program sends or reads.
#include <cstdint>

namespace vxmidi {

inline constexpr std::uint8_t kNoteOffStatus = 0x80;
inline constexpr std::uint8_t kNoteOnStatus = 0x90;
inline constexpr std::uint8_t kPolyPressureStatus = 0xA0;
inline constexpr std::uint8_t kControlStatus = 0xB0;
inline constexpr std::uint8_t kChannelPressureStatus = 0xD0;
inline constexpr std::uint8_t kPitchBendStatus = 0xE0;
// The status nibble of a channel message.
inline constexpr std::uint8_t kStatusMask = 0xF0;

inline constexpr int kModWheelCC = 1;
inline constexpr int kAllNotesOffCC = 123;

} // namespace vxmidi
