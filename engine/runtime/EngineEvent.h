#pragma once
// One record of the engine event ring and the kinds of engine events.
#include <atomic>
#include <cstdint>

namespace vxnode {

enum class EngineEventKind : std::uint8_t {
  NoteOn = 0,
  NoteOff = 1,
  SustainPedal = 2,
  SostenutoPedal = 3,
  SamplerCC = 4,
  SoftPedal = 5,
  MpeStamp = 6,
  MpeBend = 7,
  MpePressure = 8,
  MpeSlide = 9,
  Panic = 10,
  AllNotesOff = 11,
  GlobalEnvRelease = 12,
  PitchBend = 13,
  ModWheel = 14,
  Expression = 15,
  Aftertouch = 16,
  DroneFollowGain = 17,
  ArpModValue = 18,
  Applied = 19,
};

// A slot of the ring. The stamp is the claim count of the slot plus one and is
// published last; 0 means free. Counts are 64-bit, so a stamp never wraps back
// to the free value during the life of the process.
struct EngineEvent {
  std::atomic<std::uint64_t> stamp{0};
  std::int32_t primary = 0;
  float amount = 0.0f;
  std::int32_t secondary = 0;
  std::int32_t offset = 0;
  EngineEventKind kind = EngineEventKind::NoteOn;
  std::uint8_t drone = 0;
};
static_assert(sizeof(decltype(EngineEvent::stamp)::value_type) == sizeof(std::uint64_t),
              "stamps must not wrap to the free value");

// Admission limits, as numbers of pending records.
inline constexpr int kEventRingSize = 512;
inline constexpr std::uint64_t kOrdinaryEventLimit = 495;
inline constexpr std::uint64_t kPriorityEventLimit = 509;

// Admission class of each kind.
enum class EventClass { Ordinary, Priority, NeverLost };

constexpr EventClass eventClassOf(EngineEventKind k) {
  switch (k) {
  case EngineEventKind::NoteOff:
  case EngineEventKind::Panic:
  case EngineEventKind::AllNotesOff:
    return EventClass::NeverLost;
  case EngineEventKind::SustainPedal:
  case EngineEventKind::SostenutoPedal:
  case EngineEventKind::SoftPedal:
  case EngineEventKind::GlobalEnvRelease:
    return EventClass::Priority;
  default:
    return EventClass::Ordinary;
  }
}

} // namespace vxnode
