/*
 * Hosts an LV2 plug-in through lilv so that it can be played block by block. A successful open()
 * comes first: it offers the host features, connects every port to memory owned by the object and
 * activates the instance. midi() then collects events and run() renders one block with them,
 * empties the event input and carries out, on the same thread, any work the plug-in scheduled
 * meanwhile. The plug-in holds pointers into the object, which must therefore stay at one address
 * while the instance lives.
 */
#include "bench/peers/Lv2Plugin.h"

#include <cmath>
#include <cstring>
#include <map>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>

namespace peer {

namespace {

// One world for the process: loading every bundle's description is slow.
LilvWorld* world() {
  // Never freed, so plug-in descriptions found in it stay usable until the process ends.
  static LilvWorld* w = [] {
    LilvWorld* made = lilv_world_new();
    lilv_world_load_all(made);
    return made;
  }();
  return w;
}

} // namespace

// Without an instance there is nothing to undo. Once open() has created one it always goes on to
// activate it, so deactivating before the free is always matched.
Lv2Plugin::~Lv2Plugin() {
  if (!instance_) return;
  lilv_instance_deactivate(instance_);
  lilv_instance_free(instance_);
}

// Returns false with a reason in why if the plug-in is not installed or refuses to start. Settings
// are matched to control ports by symbol, and a symbol no port has is ignored.
bool Lv2Plugin::open(const char* uri, const char* name, double rate, const Settings& settings, std::string& why) {
  LilvWorld* w = world();
  LilvNode* node = lilv_new_uri(w, uri);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w), node);
  lilv_node_free(node);
  if (!plugin) {
    why = std::string(name) + "'s LV2 plug-in not found";
    return false;
  }
  // Stored first because the sample rate option below passes the address of this member, as the
  // block length options do with theirs.
  rate_ = static_cast<float>(rate);
  map_.handle = this;
  map_.map = &Lv2Plugin::mapUri;
  schedule_.handle = this;
  schedule_.schedule_work = &Lv2Plugin::scheduleWork;
  const LV2_URID intType = map(LV2_ATOM__Int), floatType = map(LV2_ATOM__Float);
  options_[0] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), intType, &maxBlock_};
  options_[1] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t), intType, &nominal_};
  options_[2] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t), intType, &minBlock_};
  options_[3] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_PARAMETERS__sampleRate), sizeof(float), floatType, &rate_};
  // The zeroed entry ends the option list, as the null pointer ends the feature list; LV2 plug-ins
  // read both up to that mark.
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
  // The plug-in may map URIs or read its options while it is being created, so everything above
  // has to be ready by now.
  instance_ = lilv_plugin_instantiate(plugin, rate, features_);
  if (!instance_) {
    why = std::string(name) + " did not start";
    return false;
  }
  // Null when the plug-in has no worker, which run() and respond() check for.
  worker_ = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
  midiEvent_ = map(LV2_MIDI__MidiEvent);
  sequenceType_ = map(LV2_ATOM__Sequence);
  chunkType_ = map(LV2_ATOM__Chunk);
  const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
  // Sized once, before any port is connected: control ports keep addresses inside this vector, so
  // growing it later would leave them dangling.
  controls_.assign(ports, 0.0f);
  std::vector<float> mins(ports), maxs(ports), defs(ports);
  lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
  LilvNode* audio = lilv_new_uri(w, LV2_CORE__AudioPort);
  LilvNode* atom = lilv_new_uri(w, LV2_ATOM__AtomPort);
  LilvNode* input = lilv_new_uri(w, LV2_CORE__InputPort);
  const std::map<std::string, float> wanted(settings.begin(), settings.end());
  for (std::uint32_t p = 0; p < ports; ++p) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
    const bool in = lilv_port_is_a(plugin, port, input);
    if (lilv_port_is_a(plugin, port, audio)) {
      // The first two audio ports in each direction get their own buffers and any further ones
      // share the scratch buffer. With four outputs, the third and fourth both write there.
      float* buf = in ? (ins_ < 2 ? in_[static_cast<std::size_t>(ins_++)].data() : scratch_.data())
                      : (outs_ < 2 ? out_[static_cast<std::size_t>(outs_++)].data() : scratch_.data());
      lilv_instance_connect_port(instance_, p, buf);
    } else if (lilv_port_is_a(plugin, port, atom)) {
      lilv_instance_connect_port(instance_, p, in ? eventsIn_.data() : eventsOut_.data());
    } else {
      const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
      const auto it = wanted.find(symbol);
      // A requested setting wins over the port's default; lilv reports a missing default as NaN,
      // which becomes 0.
      controls_[p] = it != wanted.end() ? it->second : (std::isnan(defs[p]) ? 0.0f : defs[p]);
      lilv_instance_connect_port(instance_, p, &controls_[p]);
    }
  }
  lilv_node_free(audio);
  lilv_node_free(atom);
  lilv_node_free(input);
  lilv_instance_activate(instance_);
  // Leaves a valid empty sequence for the first run(); it needs the sequence type mapped above.
  clearEvents();
  return true;
}

// Queues a three-byte message for the start of the next block; several calls before one run() keep
// their order. The bytes sit directly behind the event header because that is where LV2 expects an
// atom's body. An event that no longer fits in the buffer is not added.
void Lv2Plugin::midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
  struct {
    LV2_Atom_Event event;
    std::uint8_t msg[3];
  } e{};
  e.event.time.frames = 0;
  e.event.body.type = midiEvent_;
  e.event.body.size = 3;
  e.msg[0] = status;
  e.msg[1] = d1;
  e.msg[2] = d2;
  lv2_atom_sequence_append_event(reinterpret_cast<LV2_Atom_Sequence*>(eventsIn_.data()), kAtomBytes - sizeof(LV2_Atom),
                                 &e.event);
}

void Lv2Plugin::run(int n) {
  // An output sequence offers its whole capacity.
  auto* out = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut_.data());
  // Set again for every block, because the plug-in overwrites type and size with what it produced.
  out->atom.type = chunkType_;
  out->atom.size = kAtomBytes - sizeof(LV2_Atom);
  lilv_instance_run(instance_, static_cast<std::uint32_t>(n));
  // Emptied straight after rendering, so no event is played twice.
  clearEvents();
  // Jobs run only after the block is finished, and their answers come back through respond()
  // during the work call.
  for (const auto& job : work_)
    if (worker_ && worker_->work)
      worker_->work(lilv_instance_get_handle(instance_), &Lv2Plugin::respond, this, static_cast<std::uint32_t>(job.size()),
                    job.data());
  work_.clear();
  if (worker_ && worker_->end_run) worker_->end_run(lilv_instance_get_handle(instance_));
}

// Returns the same number for the same URI, counting from 1 because LV2 reserves 0 for failure. On
// a new object the first two URIs mapped in open() get 1 and 2.
LV2_URID Lv2Plugin::map(const char* uri) {
  for (std::size_t i = 0; i < uris_.size(); ++i)
    if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
  uris_.emplace_back(uri);
  return static_cast<LV2_URID>(uris_.size());
}

LV2_URID Lv2Plugin::mapUri(LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2Plugin*>(h)->map(uri); }

LV2_Worker_Status Lv2Plugin::scheduleWork(LV2_Worker_Schedule_Handle h, std::uint32_t size, const void* data) {
  auto* self = static_cast<Lv2Plugin*>(h);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Copies the bytes, since the job runs after the plug-in's own call has returned.
  self->work_.emplace_back(bytes, bytes + size);
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Lv2Plugin::respond(LV2_Worker_Respond_Handle h, std::uint32_t size, const void* data) {
  auto* self = static_cast<Lv2Plugin*>(h);
  if (self->worker_ && self->worker_->work_response)
    self->worker_->work_response(lilv_instance_get_handle(self->instance_), size, data);
  return LV2_WORKER_SUCCESS;
}

// Writes the header of a sequence without events: the size counts just the 8-byte sequence body,
// and a unit of 0 means times are in frames.
void Lv2Plugin::clearEvents() {
  auto* s = reinterpret_cast<LV2_Atom_Sequence*>(eventsIn_.data());
  s->atom.type = sequenceType_;
  s->atom.size = sizeof(LV2_Atom_Sequence_Body);
  s->body.unit = 0;
  s->body.pad = 0;
}

} // namespace peer
