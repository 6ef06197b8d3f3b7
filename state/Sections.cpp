/*
 * Moves route, unison, arp, remap, LFO and tuning bodies between bytes and structs, with one
 * reader paired to one writer. Each pair must handle the same fields in the same order and widths,
 * since no field is tagged. The fixed-size readers make no length check, so their caller tests the
 * size first; the two node-list readers test it themselves. Writers emit the longest form of a
 * record.
 */
#include "state/Sections.h"

namespace vxstate {

// The size picks how much of the record exists: 1+2+4 bytes give 7, polarity to remap make 14, the
// depth source and amount 19, bypass 20. All fields are consumed even for a rejected route, so the
// next one lines up.
bool readRoute(Reader& r, std::size_t size, Route& route) {
  route = Route{};
  route.source = r.get<std::uint8_t>();
  route.dest = r.get<std::uint16_t>();
  route.depth = clampF(r.get<float>(), -4.0f, 4.0f, 0.0f);
  if (size >= 14) {
    route.polarity = r.get<std::uint8_t>();
    route.curve = clampF(r.get<float>(), -4.0f, 4.0f, 0.0f);
    route.stereo = r.get<std::uint8_t>();
    route.remap = r.get<std::uint8_t>();
    if (route.remap >= kRemapCurves) route.remap = kNoRemap;
  }
  if (size >= 19) {
    const std::uint8_t src = r.get<std::uint8_t>();
    const float amount = clampF(r.get<float>(), -1.0f, 1.0f, 0.0f);
    // Both fields are already read here, so dropping a bad source keeps the position right and
    // leaves the defaults from Route{}.
    if (src != 0 && src <= kMaxRouteSource) {
      route.depthModSource = src;
      route.depthModAmount = amount;
    }
  }
  if (size >= 20) route.bypass = r.get<std::uint8_t>() != 0 ? 1 : 0;
  // Identifiers outside the known sources and destinations name nothing.
  return route.source <= kMaxRouteSource && route.dest <= kMaxRouteDest;
}

void writeRoute(Writer& w, const Route& r) {
  w.put(r.source);
  w.put(r.dest);
  w.put(r.depth);
  w.put(r.polarity);
  w.put(r.curve);
  w.put(r.stereo);
  w.put(r.remap);
  w.put(r.depthModSource);
  w.put(r.depthModAmount);
  w.put(r.bypass);
}

UnisonTable readUnison(Reader& r, bool sampler) {
  UnisonTable t;
  for (int v = 0; v < kUnisonVoices; ++v) {
    UnisonVoice& u = t[static_cast<std::size_t>(v)];
    u.detune = clampF(r.get<float>(), -1.0f, 1.0f, 0.0f);
    u.pan = clampF(r.get<float>(), -1.0f, 1.0f, 0.0f);
    u.gain = clampF(r.get<float>(), 0.0f, 1.0f, (sampler && v > 0) ? 0.0f : 1.0f);
  }
  return t;
}

void writeUnison(Writer& w, const UnisonTable& t) {
  for (const UnisonVoice& v : t) {
    w.put(v.detune);
    w.put(v.pan);
    w.put(v.gain);
  }
}

void readArpSteps(Reader& r, bool clampSteps, ArpLive& out) {
  out.length = std::clamp(r.get<std::int32_t>(), 1, 128);
  for (ArpStep& s : out.steps) {
    s.on = r.get<std::uint8_t>() != 0 ? 1 : 0;
    const std::int32_t degree = r.get<std::int32_t>();
    s.degree = clampSteps ? std::clamp(degree, 0, 31) : degree;
    s.level = clampF(r.get<float>(), 0.0f, 1.0f, 1.0f);
    s.tie = r.get<std::uint8_t>() != 0 ? 1 : 0;
    const std::uint8_t ratchet = r.get<std::uint8_t>();
    // With clampSteps, 0 becomes 1 and 12 becomes 8; without it the stored byte passes through.
    s.ratchet = !clampSteps ? ratchet : ratchet == 0 ? 1 : std::min<std::uint8_t>(ratchet, 8);
  }
}

void writeArpSteps(Writer& w, const ArpLive& a) {
  w.put(a.length);
  for (const ArpStep& s : a.steps) {
    w.put(s.on);
    w.put(s.degree);
    w.put(s.level);
    w.put(s.tie);
    w.put(s.ratchet);
  }
}

bool readRemapList(Reader& r, std::optional<std::vector<RemapPoint>>& out) {
  if (!r.has(1)) return false;
  const std::uint8_t n = r.get<std::uint8_t>();
  const std::size_t count = std::min<std::size_t>(n, kRemapMaxNodes);
  if (!r.has(count * 8)) return false;
  std::vector<RemapPoint> nodes(count);
  for (RemapPoint& p : nodes) {
    p.x = r.get<float>();
    p.y = r.get<float>();
  }
  if (n >= 2) out = std::move(nodes);
  return true;
}

void writeRemapList(Writer& w, const std::optional<std::vector<RemapPoint>>& curve) {
  // An absent curve is stored as a straight line of two nodes, so each curve always has a list in
  // the stream.
  const std::vector<RemapPoint> identity{{0.0f, 0.0f}, {1.0f, 1.0f}};
  const auto& nodes = curve ? *curve : identity;
  const std::size_t n = std::min<std::size_t>(nodes.size(), kRemapMaxNodes);
  w.put(static_cast<std::uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    w.put(nodes[i].x);
    w.put(nodes[i].y);
  }
}

bool readLfoNodes(Reader& r, std::vector<LfoNode>& list) {
  if (!r.has(1)) return false;
  const std::uint8_t n = r.get<std::uint8_t>();
  // A node takes 13 bytes: three floats and a type byte.
  if (n > kLfoMaxNodes || static_cast<std::size_t>(n) * 13 > r.left()) return false;
  std::vector<LfoNode> nodes(n);
  float prevX = 0.0f;
  for (LfoNode& node : nodes) {
    // Positions may not run backwards: 0.2, 0.6, 0.5 is read as 0.2, 0.6, 0.6.
    node.x = std::max(clampF(r.get<float>(), 0.0f, 1.0f, 0.0f), prevX);
    prevX = node.x;
    node.y = clampF(r.get<float>(), -1.0f, 1.0f, 0.0f);
    node.curve = clampF(r.get<float>(), -1.0f, 1.0f, 0.0f);
    const std::uint8_t type = r.get<std::uint8_t>();
    node.type = type <= 2 ? type : 0;
  }
  // Cleared first, so a count of 0 or 1 removes an earlier shape instead of keeping it.
  list.clear();
  if (n >= 2) list = std::move(nodes);
  return true;
}

void writeLfoNodes(Writer& w, const std::vector<LfoNode>& list) {
  if (list.size() < 2) {
    w.put(static_cast<std::uint8_t>(0));
    return;
  }
  const std::size_t n = std::min<std::size_t>(list.size(), kLfoMaxNodes);
  w.put(static_cast<std::uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    w.put(list[i].x);
    w.put(list[i].y);
    w.put(list[i].curve);
    w.put(list[i].type);
  }
}

void readTuningTables(Reader& r, int degreesStored, bool degreesByStep, Tuning& t) {
  for (int n = 0; n < kTuningNotes; ++n) {
    const double x = r.get<double>();
    // A non-finite note falls back to 100 per step around note 60, so note 69 becomes 900.
    t.notes[static_cast<std::size_t>(n)] = std::isfinite(x) ? x : (n - 60) * 100.0;
  }
  t.scala.fill(0.0);
  for (int i = 0; i < degreesStored; ++i) {
    const double x = r.get<double>();
    // The stepped fallback gives degree 7 the value 700 and stops growing at 120000 from degree
    // 1200 on.
    const double byStep = i < 1200 ? i * 100.0 : 120000.0;
    t.scala[static_cast<std::size_t>(i)] = std::isfinite(x) ? x : (degreesByStep ? byStep : 0.0);
  }
  for (char& c : t.name) c = static_cast<char>(r.get<std::uint8_t>());
  // The last byte is overwritten so the name ends in a zero whatever was stored.
  t.name.back() = 0;
}

// Arrays go out as raw memory, so changing their element type or length changes the stored layout.
void writeTuningTables(Writer& w, const Tuning& t) {
  w.bytes(t.notes.data(), sizeof t.notes);
  w.bytes(t.scala.data(), sizeof t.scala);
  w.bytes(t.name.data(), sizeof t.name);
}

} // namespace vxstate
