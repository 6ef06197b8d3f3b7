// Established LV2 effect plug-ins from Debian as yardsticks for the effect
// benchmarks (bench_timefx and bench_fx_processors): each plug-in's cost per
// stereo sample in 64-frame blocks of noise at 48 kHz, in the same counter
// the instrument's own effects report. The plug-ins are loaded at run time
// through lilv; only the benchmark uses them.
#include <benchmark/benchmark.h>

#ifdef CORVALITH_BENCH_LV2
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

// One stereo LV2 effect with its controls at their defaults, a few set by
// symbol; its event inputs get an empty sequence every block.
class Lv2Effect {
public:
  Lv2Effect(LilvWorld* world, const char* uri, const std::vector<std::pair<const char*, float>>& settings) {
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    if (!plugin) return;
    map_.handle = this;
    map_.map = &Lv2Effect::mapUri;
    mapFeature_ = {LV2_URID__map, &map_};
    blockLength_ = kBlock;
    options_[0] = {LV2_OPTIONS_INSTANCE, 0, mapUri(this, LV2_BUF_SIZE__maxBlockLength), sizeof(int),
                   mapUri(this, LV2_ATOM__Int), &blockLength_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, mapUri(this, LV2_BUF_SIZE__minBlockLength), sizeof(int),
                   mapUri(this, LV2_ATOM__Int), &blockLength_};
    options_[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    optionsFeature_ = {LV2_OPTIONS__options, options_};
    // Work a plug-in schedules (settings changes) is not needed to measure it.
    schedule_.handle = this;
    schedule_.schedule_work = [](LV2_Worker_Schedule_Handle, std::uint32_t, const void*) { return LV2_WORKER_SUCCESS; };
    scheduleFeature_ = {LV2_WORKER__schedule, &schedule_};
    features_[0] = &mapFeature_;
    features_[1] = &optionsFeature_;
    features_[2] = &scheduleFeature_;
    features_[3] = nullptr;
    instance_ = lilv_plugin_instantiate(plugin, kRate, features_);
    if (!instance_) return;
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    controls_.assign(ports, 0.0f);
    std::vector<float> mins(ports), maxs(ports), defs(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
    std::map<std::string, float> wanted(settings.begin(), settings.end());
    int ins = 0, outs = 0;
    events_.assign(kEventBytes, 0);
    notify_.assign(kEventBytes, 0);
    scratch_.assign(kBlock, 0.0f);
    for (std::uint32_t p = 0; p < ports; ++p) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
      const bool in = lilv_port_is_a(plugin, port, input);
      if (lilv_port_is_a(plugin, port, audio)) {
        float* buf = in ? (ins < 2 ? io_[ins++].data() : scratch_.data()) : (outs < 2 ? out_[outs++].data() : scratch_.data());
        lilv_instance_connect_port(instance_, p, buf);
      } else if (lilv_port_is_a(plugin, port, atom)) {
        lilv_instance_connect_port(instance_, p, in ? events_.data() : notify_.data());
      } else {
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        const auto it = wanted.find(symbol);
        controls_[p] = it != wanted.end() ? it->second : (std::isnan(defs[p]) ? 0.0f : defs[p]);
        lilv_instance_connect_port(instance_, p, &controls_[p]);
      }
    }
    lilv_node_free(audio);
    lilv_node_free(atom);
    lilv_node_free(input);
    ok_ = ins == 2 && outs == 2;
    lilv_instance_activate(instance_);
  }
  ~Lv2Effect() {
    if (!instance_) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  bool ok() const { return ok_; }
  float* left() { return io_[0].data(); }
  float* right() { return io_[1].data(); }
  void run() {
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(events_.data());
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->atom.type = mapUri(this, LV2_ATOM__Sequence);
    seq->body.unit = 0;
    seq->body.pad = 0;
    // An output sequence offers its whole capacity.
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(notify_.data());
    out->atom.size = static_cast<std::uint32_t>(kEventBytes - sizeof(LV2_Atom));
    out->atom.type = 0;
    lilv_instance_run(instance_, kBlock);
  }

private:
  static LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri) {
    auto& ids = static_cast<Lv2Effect*>(h)->ids_;
    const auto it = ids.find(uri);
    if (it != ids.end()) return it->second;
    const auto id = static_cast<LV2_URID>(ids.size() + 1);
    ids.emplace(uri, id);
    return id;
  }

  LilvInstance* instance_ = nullptr;
  bool ok_ = false;
  std::map<std::string, LV2_URID> ids_;
  LV2_URID_Map map_{};
  LV2_Feature mapFeature_{};
  LV2_Options_Option options_[3]{};
  LV2_Feature optionsFeature_{};
  LV2_Worker_Schedule schedule_{};
  LV2_Feature scheduleFeature_{};
  const LV2_Feature* features_[4]{};
  int blockLength_ = kBlock;
  std::vector<float> controls_;
  std::vector<float> io_[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
  std::vector<float> out_[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
  std::vector<float> scratch_;
  static constexpr std::size_t kEventBytes = 8192;
  std::vector<std::uint8_t> events_;
  std::vector<std::uint8_t> notify_;
};

LilvWorld* world() {
  static LilvWorld* w = [] {
    LilvWorld* made = lilv_world_new();
    lilv_world_load_all(made);
    return made;
  }();
  return w;
}

struct Peer {
  const char* name;
  const char* uri;
  std::vector<std::pair<const char*, float>> settings;
};

// The peers doing the work of the instrument's phaser, delay, filter slot,
// 8-band EQ, distortion and reverb, each with its wet path fully on.
const std::vector<Peer>& peers() {
  static const std::vector<Peer> list = {
      {"calf Phaser", "http://calf.sourceforge.net/plugins/Phaser", {}},
      {"calf Vintage Delay", "http://calf.sourceforge.net/plugins/VintageDelay", {}},
      {"calf Filter", "http://calf.sourceforge.net/plugins/Filter", {}},
      {"x42 fil4 (8 bands on)", "http://gareus.org/oss/lv2/fil4#stereo",
       {{"HighPass", 1}, {"LowPass", 1}, {"LSsec", 1}, {"sec1", 1}, {"sec2", 1}, {"sec3", 1}, {"sec4", 1}, {"HSsec", 1}}},
      {"calf Saturator", "http://calf.sourceforge.net/plugins/Saturator", {}},
      {"dragonfly Hall", "https://github.com/michaelwillis/dragonfly-reverb", {}},
      {"dragonfly Room", "urn:dragonfly:room", {}},
  };
  return list;
}

void BM_Peer(benchmark::State& state) {
  const Peer& peer = peers()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(peer.name);
  Lv2Effect fx(world(), peer.uri, peer.settings);
  if (!fx.ok()) {
    state.SkipWithError((std::string(peer.name) + " is not installed or did not start").c_str());
    return;
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> src(kBlock * 64);
  for (float& x : src) x = u(rng);
  std::size_t pos = 0;
  for (auto _ : state) {
    std::memcpy(fx.left(), src.data() + pos, kBlock * sizeof(float));
    std::memcpy(fx.right(), src.data() + pos, kBlock * sizeof(float));
    fx.run();
    pos = (pos + kBlock) % (src.size() - kBlock);
  }
  const double frames = static_cast<double>(state.iterations()) * kBlock;
  state.counters["ns/stereo-sample"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Peer)->DenseRange(0, 6);

} // namespace
#endif
