#include "bench/peers/PeerSynths.h"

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
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

namespace peer {

namespace {

constexpr const char* kAmsynthPath = "/usr/lib/dssi/amsynth_dssi.so";
constexpr const char* kZynUri = "http://zynaddsubfx.sourceforge.net";
constexpr const char* kSynthv1Uri = "http://synthv1.sourceforge.net/lv2";
constexpr int kMaxEvents = 128;
constexpr std::size_t kAtomBytes = 16384;
constexpr int kMidiNoteOn = 0x90;

// The LADSPA default of a control port from its range hint.
float ladspaDefault(const LADSPA_PortRangeHint& h) {
  const LADSPA_PortRangeHintDescriptor d = h.HintDescriptor;
  const float lo = h.LowerBound, hi = h.UpperBound;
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
  default: return LADSPA_IS_HINT_BOUNDED_BELOW(d) ? lo : 0.0f;
  }
}

class Amsynth final : public Synth {
public:
  ~Amsynth() override {
    if (handle_ && desc_) {
      if (desc_->LADSPA_Plugin->deactivate) desc_->LADSPA_Plugin->deactivate(handle_);
      desc_->LADSPA_Plugin->cleanup(handle_);
    }
    if (lib_) dlclose(lib_);
    std::error_code ignored;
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
    std::ofstream(dir / "amsynth" / "config") << "polyphony\t" << polyphony << "\n";
    dir_ = dir;
    for (int i = 0; i < 2; ++i) {
      const char* was = getenv(kXdgVars[i]);
      savedEnv_[i] = was ? std::optional<std::string>(was) : std::nullopt;
      setenv(kXdgVars[i], dir.c_str(), 1);
    }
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
    controls_.assign(ld->PortCount, 0.0f);
    int outs = 0;
    for (unsigned long p = 0; p < ld->PortCount; ++p) {
      const LADSPA_PortDescriptor pd = ld->PortDescriptors[p];
      if (LADSPA_IS_PORT_AUDIO(pd)) {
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
    if (pending_.size() >= kMaxEvents) return;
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

// An LV2 instrument with its own default patch: the map, options and worker
// features it asks for, MIDI in through its atom port.
class Lv2Synth final : public Synth {
public:
  ~Lv2Synth() override {
    if (instance_) {
      lilv_instance_deactivate(instance_);
      lilv_instance_free(instance_);
    }
    if (world_) lilv_world_free(world_);
  }

  bool open(const char* pluginUri, const char* name, double rate, std::string& why) {
    world_ = lilv_world_new();
    lilv_world_load_all(world_);
    LilvNode* uri = lilv_new_uri(world_, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    if (!plugin) {
      why = std::string(name) + "'s LV2 plug-in not found";
      return false;
    }
    rate_ = static_cast<float>(rate);
    map_.handle = this;
    map_.map = &Lv2Synth::mapUri;
    schedule_.handle = this;
    schedule_.schedule_work = &Lv2Synth::scheduleWork;
    const LV2_URID intType = map(LV2_ATOM__Int), floatType = map(LV2_ATOM__Float);
    options_[0] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), intType, &maxBlock_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t), intType, &nominal_};
    options_[2] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t), intType, &minBlock_};
    options_[3] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_PARAMETERS__sampleRate), sizeof(float), floatType, &rate_};
    options_[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    featureMap_ = {LV2_URID__map, &map_};
    featureOptions_ = {LV2_OPTIONS__options, options_};
    featureSchedule_ = {LV2_WORKER__schedule, &schedule_};
    featureBounded_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    features_[0] = &featureMap_;
    features_[1] = &featureOptions_;
    features_[2] = &featureSchedule_;
    features_[3] = &featureBounded_;
    features_[4] = nullptr;
    instance_ = lilv_plugin_instantiate(plugin, rate, features_);
    if (!instance_) {
      why = std::string(name) + " did not start";
      return false;
    }
    worker_ = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    midiEvent_ = map(LV2_MIDI__MidiEvent);
    sequenceType_ = map(LV2_ATOM__Sequence);
    chunkType_ = map(LV2_ATOM__Chunk);
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    controls_.assign(ports, 0.0f);
    std::vector<float> mins(ports), maxs(ports), defs(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    LilvNode* audio = lilv_new_uri(world_, LV2_CORE__AudioPort);
    LilvNode* atom = lilv_new_uri(world_, LV2_ATOM__AtomPort);
    LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
    int outs = 0;
    for (std::uint32_t p = 0; p < ports; ++p) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
      if (lilv_port_is_a(plugin, port, audio)) {
        float* buf = !lilv_port_is_a(plugin, port, input) && outs < 2 ? out_[outs++].data() : scratch_.data();
        lilv_instance_connect_port(instance_, p, buf);
      } else if (lilv_port_is_a(plugin, port, atom)) {
        lilv_instance_connect_port(instance_, p, lilv_port_is_a(plugin, port, input) ? eventsIn_.data() : eventsOut_.data());
      } else {
        controls_[p] = std::isnan(defs[p]) ? 0.0f : defs[p];
        lilv_instance_connect_port(instance_, p, &controls_[p]);
      }
    }
    lilv_node_free(audio);
    lilv_node_free(atom);
    lilv_node_free(input);
    lilv_instance_activate(instance_);
    clearEvents();
    return true;
  }

  void noteOn(int note, int velocity) override {
    struct {
      LV2_Atom_Event event;
      std::uint8_t msg[3];
    } e{};
    e.event.time.frames = 0;
    e.event.body.type = midiEvent_;
    e.event.body.size = 3;
    e.msg[0] = kMidiNoteOn;
    e.msg[1] = static_cast<std::uint8_t>(note);
    e.msg[2] = static_cast<std::uint8_t>(velocity);
    lv2_atom_sequence_append_event(sequence(), kAtomBytes - sizeof(LV2_Atom), &e.event);
  }

  void render(int n) override {
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut_.data());
    out->atom.type = chunkType_;
    out->atom.size = kAtomBytes - sizeof(LV2_Atom);
    lilv_instance_run(instance_, static_cast<std::uint32_t>(n));
    clearEvents();
    for (std::size_t i = 0; i < work_.size(); ++i) {
      if (worker_ && worker_->work)
        worker_->work(lilv_instance_get_handle(instance_), &Lv2Synth::respond, this, static_cast<std::uint32_t>(work_[i].size()),
                      work_[i].data());
    }
    work_.clear();
    if (worker_ && worker_->end_run) worker_->end_run(lilv_instance_get_handle(instance_));
  }
  const float* left() const override { return out_[0].data(); }

private:
  LV2_URID map(const char* uri) {
    for (std::size_t i = 0; i < uris_.size(); ++i)
      if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
  }
  static LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2Synth*>(h)->map(uri); }
  static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle h, std::uint32_t size, const void* data) {
    auto* self = static_cast<Lv2Synth*>(h);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    self->work_.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
  }
  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, std::uint32_t size, const void* data) {
    auto* self = static_cast<Lv2Synth*>(h);
    if (self->worker_ && self->worker_->work_response)
      self->worker_->work_response(lilv_instance_get_handle(self->instance_), size, data);
    return LV2_WORKER_SUCCESS;
  }
  LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(eventsIn_.data()); }
  void clearEvents() {
    LV2_Atom_Sequence* s = sequence();
    s->atom.type = sequenceType_;
    s->atom.size = sizeof(LV2_Atom_Sequence_Body);
    s->body.unit = 0;
    s->body.pad = 0;
  }

  LilvWorld* world_ = nullptr;
  LilvInstance* instance_ = nullptr;
  const LV2_Worker_Interface* worker_ = nullptr;
  std::vector<std::string> uris_;
  LV2_URID_Map map_{};
  LV2_Worker_Schedule schedule_{};
  LV2_Options_Option options_[5]{};
  LV2_Feature featureMap_{}, featureOptions_{}, featureSchedule_{}, featureBounded_{};
  const LV2_Feature* features_[5]{};
  std::int32_t maxBlock_ = kMaxFrames, nominal_ = 64, minBlock_ = 1;
  float rate_ = 48000.0f;
  LV2_URID midiEvent_ = 0, sequenceType_ = 0, chunkType_ = 0;
  std::vector<float> controls_;
  std::vector<std::vector<std::uint8_t>> work_;
  alignas(8) std::array<std::uint8_t, kAtomBytes> eventsIn_{};
  alignas(8) std::array<std::uint8_t, kAtomBytes> eventsOut_{};
  std::array<std::array<float, kMaxFrames>, 2> out_{};
  std::array<float, kMaxFrames> scratch_{};
};

} // namespace

std::unique_ptr<Synth> openAmsynth(double rate, int polyphony, std::string& why) {
  auto s = std::make_unique<Amsynth>();
  if (!s->open(rate, polyphony, why)) return nullptr;
  return s;
}

std::unique_ptr<Synth> openZyn(double rate, std::string& why) {
  auto s = std::make_unique<Lv2Synth>();
  if (!s->open(kZynUri, "ZynAddSubFX", rate, why)) return nullptr;
  return s;
}

std::unique_ptr<Synth> openSynthv1(double rate, std::string& why) {
  // synthv1 starts a Qt application even without its editor: with no display
  // Qt would end the process unless it draws off-screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  auto s = std::make_unique<Lv2Synth>();
  if (!s->open(kSynthv1Uri, "synthv1", rate, why)) return nullptr;
  return s;
}

} // namespace peer
