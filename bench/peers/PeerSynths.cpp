/*
 * Puts three installed synthesizers behind the Synth interface: one is hosted directly through its
 * DSSI descriptor, the other two go through Lv2Plugin. Notes queued by noteOn take effect in the
 * next render, and left() then shows that block until render runs again. Each open function hands
 * out an object only after its own open succeeded, so noteOn and render can rely on a started
 * plug-in. The process environment is shared state here: it is changed before a plug-in loads, and
 * only the amsynth object puts it back when destroyed.
 */
#include "bench/peers/PeerSynths.h"

#include "bench/peers/Lv2Plugin.h"
#include "framework/plugin/MidiStatus.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <alsa/seq_event.h>
#include <dssi.h>
#include <ladspa.h>

namespace peer {

namespace {

constexpr const char* kAmsynthPath = "/usr/lib/dssi/amsynth_dssi.so";
constexpr const char* kZynUri = "http://zynaddsubfx.sourceforge.net";
constexpr const char* kSynthv1Uri = "http://synthv1.sourceforge.net/lv2";
constexpr int kMaxEvents = 128;

// The LADSPA default of a control port from its range hint.
float ladspaDefault(const LADSPA_PortRangeHint& h) {
  const LADSPA_PortRangeHintDescriptor d = h.HintDescriptor;
  const float lo = h.LowerBound, hi = h.UpperBound;
  // Logarithms need both bounds above zero; otherwise the blend is linear. For bounds 20 and
  // 20000, LOW gives about 112 on the logarithmic scale and 5015 on the linear one.
  const bool logScale = LADSPA_IS_HINT_LOGARITHMIC(d) && lo > 0.0f && hi > 0.0f;
  auto between = [&](float w) {
    return logScale ? std::exp(std::log(lo) * (1.0f - w) + std::log(hi) * w) : lo * (1.0f - w) + hi * w;
  };
  switch (d & LADSPA_HINT_DEFAULT_MASK) {
  case LADSPA_HINT_DEFAULT_MINIMUM: return lo;
  case LADSPA_HINT_DEFAULT_LOW: return between(0.25f);
  case LADSPA_HINT_DEFAULT_MIDDLE: return between(0.5f);
  case LADSPA_HINT_DEFAULT_HIGH: return between(0.75f);
  case LADSPA_HINT_DEFAULT_MAXIMUM: return hi;
  case LADSPA_HINT_DEFAULT_0: return 0.0f;
  case LADSPA_HINT_DEFAULT_1: return 1.0f;
  case LADSPA_HINT_DEFAULT_100: return 100.0f;
  case LADSPA_HINT_DEFAULT_440: return 440.0f;
  // Without a default hint the port starts at its lower bound if it declares one, else at 0.
  default: return LADSPA_IS_HINT_BOUNDED_BELOW(d) ? lo : 0.0f;
  }
}

class Amsynth final : public Synth {
public:
  // Runs after a failed open too, so it checks how far open came. The instance goes before
  // dlclose, because deactivate and cleanup are code inside the library.
  ~Amsynth() override {
    if (handle_ && desc_) {
      if (desc_->LADSPA_Plugin->deactivate) desc_->LADSPA_Plugin->deactivate(handle_);
      desc_->LADSPA_Plugin->cleanup(handle_);
    }
    if (lib_) dlclose(lib_);
    std::error_code ignored;
    // open sets dir_ just before it touches the environment, so an empty one means there is
    // nothing to restore.
    if (dir_.empty()) return;
    std::filesystem::remove_all(dir_, ignored);
    for (int i = 0; i < 2; ++i) {
      if (savedEnv_[i])
        setenv(kXdgVars[i], savedEnv_[i]->c_str(), 1);
      else
        unsetenv(kXdgVars[i]);
    }
  }

  bool open(double rate, int polyphony, std::string& why) {
    // amsynth reads its voice limit from its configuration file: a private
    // one lets every held note sound.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("corvalith-bench-amsynth-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "amsynth");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // plug-in loads.
    std::ofstream(dir / "amsynth" / "config") << "polyphony\t" << polyphony << "\n";
    dir_ = dir;
    for (int i = 0; i < 2; ++i) {
      const char* was = getenv(kXdgVars[i]);
      // Copied, since setenv may invalidate what getenv returned; nullopt keeps an unset variable
      // apart from an empty one.
      savedEnv_[i] = was ? std::optional<std::string>(was) : std::nullopt;
      setenv(kXdgVars[i], dir.c_str(), 1);
    }
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a run.
    lib_ = dlopen(kAmsynthPath, RTLD_NOW | RTLD_LOCAL);
    if (!lib_) {
      why = std::string("amsynth's DSSI plug-in not found: ") + dlerror();
      return false;
    }
    auto entry = reinterpret_cast<DSSI_Descriptor_Function>(dlsym(lib_, "dssi_descriptor"));
    desc_ = entry ? entry(0) : nullptr;
    if (!desc_ || !desc_->run_synth) {
      why = "amsynth's DSSI plug-in has no synth descriptor";
      return false;
    }
    const LADSPA_Descriptor* ld = desc_->LADSPA_Plugin;
    handle_ = ld->instantiate(ld, static_cast<unsigned long>(rate));
    if (!handle_) {
      why = "amsynth did not start";
      return false;
    }
    // The plug-in keeps the addresses of these cells, so the vector gets its full size first and
    // must not grow afterwards.
    controls_.assign(ld->PortCount, 0.0f);
    int outs = 0;
    for (unsigned long p = 0; p < ld->PortCount; ++p) {
      const LADSPA_PortDescriptor pd = ld->PortDescriptors[p];
      if (LADSPA_IS_PORT_AUDIO(pd)) {
        // The first two audio outputs get buffers of their own; audio inputs and further outputs
        // share scratch_, so that no port stays unconnected.
        float* buf = LADSPA_IS_PORT_OUTPUT(pd) && outs < 2 ? out_[outs++].data() : scratch_.data();
        ld->connect_port(handle_, p, buf);
      } else {
        controls_[p] = ladspaDefault(ld->PortRangeHints[p]);
        ld->connect_port(handle_, p, &controls_[p]);
      }
    }
    if (ld->activate) ld->activate(handle_);
    return true;
  }

  void noteOn(int note, int velocity) override {
    // With 128 events waiting, further notes are dropped until render empties the queue.
    if (pending_.size() >= kMaxEvents) return;
    // Zeroed, the event has tick 0, which DSSI takes as the first frame of the block.
    snd_seq_event_t e{};
    e.type = SND_SEQ_EVENT_NOTEON;
    e.data.note.channel = 0;
    e.data.note.note = static_cast<unsigned char>(note);
    e.data.note.velocity = static_cast<unsigned char>(velocity);
    pending_.push_back(e);
  }

  void render(int n) override {
    desc_->run_synth(handle_, static_cast<unsigned long>(n), pending_.data(), pending_.size());
    pending_.clear();
  }
  const float* left() const override { return out_[0].data(); }

private:
  static constexpr const char* kXdgVars[2] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  std::filesystem::path dir_;
  std::optional<std::string> savedEnv_[2];
  void* lib_ = nullptr;
  const DSSI_Descriptor* desc_ = nullptr;
  LADSPA_Handle handle_ = nullptr;
  std::vector<float> controls_;
  std::vector<snd_seq_event_t> pending_;
  std::array<std::array<float, kMaxFrames>, 2> out_{};
  std::array<float, kMaxFrames> scratch_{};
};

// An LV2 instrument with its own default patch, MIDI in through its atom port.
class Lv2Synth final : public Synth {
public:
  bool open(const char* pluginUri, const char* name, double rate, std::string& why) {
    // The empty settings leave the controls at the plug-in's defaults.
    return plugin_.open(pluginUri, name, rate, {}, why);
  }
  void noteOn(int note, int velocity) override {
    plugin_.midi(vxmidi::kNoteOnStatus, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity));
  }
  void render(int n) override { plugin_.run(n); }
  const float* left() const override { return plugin_.output(0); }

private:
  Lv2Plugin plugin_;
};

} // namespace

std::unique_ptr<Synth> openAmsynth(double rate, int polyphony, std::string& why) {
  auto s = std::make_unique<Amsynth>();
  // Returning here destroys the half-opened object, which removes its folder and restores the
  // environment; why keeps the reason.
  if (!s->open(rate, polyphony, why)) return nullptr;
  return s;
}

std::unique_ptr<Synth> openZyn(double rate, std::string& why) {
  auto s = std::make_unique<Lv2Synth>();
  if (!s->open(kZynUri, "ZynAddSubFX", rate, why)) return nullptr;
  return s;
}

// The final 0 keeps a Qt platform the user has already chosen. The variable stays set after the
// synth is gone.
std::unique_ptr<Synth> openSynthv1(double rate, std::string& why) {
  // synthv1 starts a Qt application even without its editor: with no display
  // Qt would end the process unless it draws off-screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  auto s = std::make_unique<Lv2Synth>();
  if (!s->open(kSynthv1Uri, "synthv1", rate, why)) return nullptr;
  return s;
}

} // namespace peer
