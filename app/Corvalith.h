#pragma once
// The instrument object: the one plug-in of the process. It owns the
// parameter set, the engine and every per-instance structure for its whole
// life; the standalone host creates it at load time and deletes it when the
// main window is destroyed.
#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/mod/ModMatrix.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "engine/runtime/EngineFront.h"
#include "framework/plugin/IPlugAPP.h"

// Vector-aligned: the engine inside keeps 32-byte aligned data, and heap
// creation honours the class alignment.
class alignas(32) Corvalith final : public iplug::IPlugAPP {
public:
  // Configuration.
  static constexpr int kNumParams = 1532;
  static constexpr int kNumPresets = 333;
  static constexpr const char* kChannelIO = "0-2 2-2";
  static constexpr const char* kPluginName = "Corvalith";
  static constexpr const char* kProductName = "Corvalith";
  static constexpr const char* kMfrName = "Corvalith DSP";
  static constexpr int kVersion = 0x00010101;
  static constexpr int kEditorWidth = 1590;
  static constexpr int kEditorHeight = 906;
  static constexpr int kMinEditorWidth = 530;
  static constexpr int kMaxEditorWidth = 4770;
  static constexpr int kMinEditorHeight = 302;
  static constexpr int kMaxEditorHeight = 2718;
  static constexpr int kEditorFPS = 60;
  static constexpr float kMinDrawScale = 0.7f;
  static constexpr float kMaxDrawScale = 1.6f;
  static constexpr float kScaleTolerance = 0.004f;

  // The C library's random generator is seeded once per process with this.
  static constexpr unsigned kRandSeed = 24301;

  // MIDI learn: one entry per controller number.
  static constexpr int kNumLearnCCs = 128;
  // Custom waves: oscillators 1-3 (slots 0-2) and LFOs 1-8 (slots 3-10).
  static constexpr int kCustomWaveSlots = 11;
  static constexpr int kCustomWaveMaxFrames = 256;
  static constexpr int kCustomWaveFrameLen = 512;
  static constexpr int kLoaderPollMs = 2;

  // Run state of one arpeggiator (the fields the dispatch writes; the
  // arpeggiator engine refreshes them from the parameters every block).
  struct ArpEngine {
    static constexpr std::uint32_t kRngSeed = 0xace5beefu;
    static constexpr std::uint32_t kSaltSeed = 0x2545f491u;
    // First pair: xorshift state and the restart value a reset copies into it.
    std::uint32_t rng = kRngSeed;
    std::uint32_t rngRestart = kRngSeed;
    // Second pair: another xorshift state and the step-hash salt.
    std::uint32_t rng2 = kSaltSeed;
    std::uint32_t hashSalt = kSaltSeed;
    std::atomic<int> mode{0};
    std::atomic<int> octaves{0};
    std::atomic<int> pattern{0};
    std::atomic<float> swing{0.0f};
    std::atomic<float> gate{0.0f};
    std::atomic<int> velocityMode{0};
    int noteOrder = 0;

    void resetRun() { rng = rngRestart; }
  };

  explicit Corvalith(const iplug::InstanceInfo& info);
  ~Corvalith() override;

  // Editor lifecycle and geometry.
  void OnParentWindowResize(int width, int height) override;
  void OnUIOpen() override;
  void OnUIClose() override;
  bool ConstrainEditorResize(int& width, int& height) const override;
  // Parameter changes.
  void OnParamChange(int paramIdx) override;
  void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override;
  // State.
  void OnRestoreState() override;
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  // Host requests and the idle hub.
  bool OnHostRequestingAboutBox() override;
  void OnIdle() override;

  // Processor side (OnActivate here, the others in CorvalithAudio.cpp).
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
  void ProcessMidiMsg(const iplug::IMidiMsg& msg) override;
  void OnReset() override;
  void OnActivate(bool active) override;

  // Background loader bookkeeping.
  void adoptLoaderThread(std::thread&& thread);
  std::atomic<int>& loadersInFlight() { return loadersInFlight_; }
  bool shuttingDown() const { return shutdown_.load(std::memory_order_acquire); }

  // MIDI learn. The map text is "cc:target[:t];..."; targets are parameter
  // indices or arpeggiator action codes. Fills all 128 entries (-1 and 0
  // where the text names no valid target); modes may be null.
  static void parseLearnMap_(const std::string& text, std::int32_t* targets, std::uint8_t* modes);
  static constexpr int kArpActionFirst = 65536;
  static constexpr int kArpActionLast = 65663;
  // Target waiting for the next controller, -1 when learning is not armed.
  std::atomic<std::int32_t> learnArmedTarget{-1};
  // Target per controller (-1 none) and its toggle mode.
  std::array<std::atomic<std::int32_t>, kNumLearnCCs> learnTarget{};
  std::array<std::atomic<bool>, kNumLearnCCs> learnToggle{};

  // Custom waves.
  void clearCustomWT(int slot);
  // Frames in a slot's front buffer; 0 = empty.
  int displayFrameCount(int slot) const;
  // Sample i of frame f of a slot's front buffer (0 outside).
  float getWTSample(int slot, int frame, int i) const;

  // Presets and remap curves.
  void initPresets();
  void initRemapBankIdentity();
  const float* remapBank() const { return remapBank_.data(); }

  // Oscillator shapes made resident for display.
  void preloadSelectedShapes_();

  // Preference-driven flags.
  bool keyboardHidden() const { return keyboardHidden_; }
  bool tooltipsOn() const { return tooltipsOn_; }
  int wheelsInverted() const { return invertWheels_; }
  bool qwertyOn() const { return qwertyOn_; }
  int designHeight() const { return designHeight_; }
  int collapsedHeight() const { return collapsedHeight_; }

  // One step of the developer GUI script runner (installed by a developer
  // test program; false at once without one). The argument is the script
  // path, optionally followed by a comma and the log path.
  bool stepDevGuiScript_(const std::string& arg);
  // The editor's idle work: the controls' idle calls and the editor layer's idle hook.
  void stepEditorIdle_();

  const ArpEngine& arp(int i) const { return arp_[i & 1]; }
  vxnode::DspCoreRuntime& dsp() { return dsp_; }
  const vxnode::DspCoreRuntime& dsp() const { return dsp_; }

private:
  // Builds the editor through the editor layer's installed hook.
  void buildLayout(iplug::igraphics::IGraphics* graphics);

  // --- Lifecycle and UI members (before the engine) ---
  std::atomic<bool> shutdown_{false};
  std::atomic<int> loadersInFlight_{0};
  std::mutex loaderThreadsMutex_;
  std::list<std::thread> loaderThreads_;
  int designHeight_ = kEditorHeight;
  int collapsedHeight_ = kEditorHeight;
  bool keyboardHidden_ = false;
  bool tooltipsOn_ = false;
  int invertWheels_ = 0;
  std::atomic<bool> shapePreloadRequest_{false};
  std::array<ArpEngine, 2> arp_{};
  bool qwertyOn_ = false;

  // --- The engine ---
  vxnode::DspCoreRuntime dsp_;

  // --- Members after the engine ---
  std::mutex remapMutex_;
  std::array<float, vxnode::ModMatrix::kRemapCurves * vxnode::ModMatrix::kRemapPoints> remapBank_{};

  // Custom waves: two buffers flipped by the front index.
  struct CustomWaveBuffer {
    std::unique_ptr<float[]> samples; // kCustomWaveSlots x kCustomWaveMaxFrames x kCustomWaveFrameLen
    std::array<int, kCustomWaveSlots> frames{};
  };
  std::mutex publishLock_;
  std::array<CustomWaveBuffer, 2> customWaves_;
  std::array<std::atomic<int>, kCustomWaveSlots> customFront_{};
  std::array<std::atomic<bool>, kCustomWaveSlots> customPending_{};
  std::atomic<bool> customWavesDirty_{false};

  // Processor-side state
  // (the per-sub-block step, MIDI handling and MIDI-out flush live in front_,
  // vxnode::EngineFront, under their own names)
public:
  // Restarts an arpeggiator's random sequence when its run state is reset.
  void resetArpRandom_(int arp) { arp_[static_cast<std::size_t>(arp & 1)].resetRun(); }
  // Length of the first sub-block of a block that starts now (1..64).
  int gridFirstLen_() const { return front_.gridFirstLen_(); }
  // Requests of the editor to the audio thread, taken at its next sub-block:
  // an engine panic (all voices off), and holding or releasing the drone note.
  void requestDeferredPanic() { front_.requestDeferredPanic(); }
  void requestDroneToggle() { front_.requestDroneHoldToggle(); }
  // The editor's input meter: take both peaks (leaving 0) or test them.
  void takeInputMeter_(float& left, float& right) { front_.takeInputMeter_(left, right); }
  bool peekInputMeter_(float threshold) const { return front_.peekInputMeter_(threshold); }

private:
  // The block entry, sub-block pipeline and MIDI handling of the engine.
  vxnode::EngineFront front_{dsp_};
  // End of processor-side state
};
