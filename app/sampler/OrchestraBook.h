#pragma once
// What the instrument keeps about an orchestral library: the scanned
// instruments and the section table (under the inventory lock), the counts
// other threads poll without it, the state of the two bulk loads (instrument
// and seating mode, the lazy instrument mode) and the request slots the
// parameter dispatch fills and the idle hub takes.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sampler/SampleFilename.h"
#include "io/OrchestraScan.h"

namespace vxapp {

struct OrchestraBook {
  static constexpr int kSections = vxnode::kOrchestraSections;
  static constexpr int kArticulations = vxnode::kOrchestraArticulations;
  static constexpr int kMaxInstruments = 1024;
  static constexpr int kNone = -1;

  // Guarded by inventoryMutex.
  mutable std::mutex inventoryMutex;
  std::vector<vxio::OrchestraInstrument> instruments;
  std::array<std::string, kSections * kArticulations> sectionTable;  // section-major
  std::atomic<int> sectionCount{0};
  std::atomic<std::uint32_t> inventoryGeneration{0};

  // The bulk loads.
  std::atomic<bool> batch{false};           // either bulk load runs
  std::atomic<bool> batchProgress{false};   // the bulk load writes the progress, not the file loaders
  std::atomic<bool> busy{false};            // a library load runs: no orchestra request is posted or started
  std::atomic<bool> takingArticulation{false};  // the idle tick sets the articulation an instrument has: no request
  std::atomic<bool> instrumentMode{false};
  std::atomic<bool> lazyMode{false};
  std::atomic<int> lazyIndex{kNone};
  std::atomic<int> lazyZoneStamp{0};
  std::atomic<int> sectionArticulation{kNone};
  std::array<std::atomic<bool>, kSections> sectionLoaded{};
  // The last completed library load took every instrument (saved with the folder).
  std::atomic<bool> allLoaded{false};
  // The seating articulation a save writes (-1: the parameter's), kept from a
  // restore until its load is done.
  std::atomic<int> savedArticulation{kNone};

  // Request slots (kNone none).
  std::atomic<int> sectionRequest{kNone}, sectionArtRequest{kNone};
  std::atomic<int> articulationRequest{kNone};
  std::atomic<int> articulationFixup{kNone};

  // Streaming and the granular source as the instrument was last read with,
  // and the changes the idle hub reads it again for (-1 none).
  std::atomic<int> granularSrcOn{0};
  std::atomic<int> granularSrcRequest{-1};
  std::atomic<int> diskStreamApplied{-1};
  std::atomic<int> diskStreamRequest{-1};

  std::string& seat(int section, int articulation) {
    return sectionTable[static_cast<std::size_t>(section * kArticulations + articulation)];
  }
  static bool validSeat(int section, int articulation) {
    return section >= 0 && section < kSections && articulation >= 0 && articulation < kArticulations;
  }
  void clearSectionLoaded() {
    for (auto& f : sectionLoaded) f.exchange(false, std::memory_order_acq_rel);
  }
};

} // namespace vxapp
