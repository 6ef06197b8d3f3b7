#include "presets/PartPresets.h"

#include "engine/arp/ArpTrailer.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vxparts {

const int kEnvPrms[kEnvRows][kEnvCols] = {
    {73, 3, 74, 4, 5, 6, 75, 90, 91, 92, 401, 402, 425, 428, 431, 419, 936, -1},
    {76, 77, 78, 79, 80, 81, 82, 93, 94, 95, 403, 404, 426, 429, 432, 420, 937, -1},
    {83, 84, 85, 86, 87, 88, 89, 96, 97, 98, 405, 406, 427, 430, 433, 421, 938, -1},
    {516, 517, 518, 519, 520, 521, 522, 523, 524, 525, 530, 531, 527, 528, 529, 526, 939, 532},
    {533, 534, 535, 536, 537, 538, 539, 540, 541, 542, 547, 548, 544, 545, 546, 543, 940, 549},
    {550, 551, 552, 553, 554, 555, 556, 557, 558, 559, 564, 565, 561, 562, 563, 560, 941, 566},
};

const int kLfoPrms[kLfos][kLfoCols] = {
    {28, 29, 198, 253, 1093, 921, 925, 929, 997, 1001, 1005, 206, 1097, 1110},
    {50, 51, 199, 254, 1094, 922, 926, 930, 998, 1002, 1006, 240, 1098, 1111},
    {164, 165, 200, 255, 1095, 923, 927, 931, 999, 1003, 1007, 208, 1099, 1112},
    {167, 168, 201, 256, 1096, 924, 928, 932, 1000, 1004, 1008, 210, 1100, 1113},
    {1213, 1214, 1215, 1217, 1224, 1218, 1219, 1220, 1221, 1222, 1223, 1216, 1225, 1226},
    {1227, 1228, 1229, 1231, 1238, 1232, 1233, 1234, 1235, 1236, 1237, 1230, 1239, 1240},
    {1241, 1242, 1243, 1245, 1252, 1246, 1247, 1248, 1249, 1250, 1251, 1244, 1253, 1254},
    {1255, 1256, 1257, 1259, 1266, 1260, 1261, 1262, 1263, 1264, 1265, 1258, 1267, 1268},
};

namespace {

using Shape = vxnode::MpEnvStore::Shape;
using Live = vxnode::TestParams::ArpLivePattern;
using TP = vxnode::TestParams;

constexpr std::uint32_t kEnvVersion = 3, kLfoVersion = 3, kMatrixVersion = 1;
constexpr int kEnvGroupSplit = 3;
constexpr double kPercentToUnit = 0.01, kUnitToPercent = 100.0;
constexpr int kMinPoints = 2;
constexpr float kMaxPointTime = 60.0f;
constexpr int kPointTypes = 5;

class Writer {
public:
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  template <class T>
  void put(T v) {
    bytes(&v, sizeof v);
  }
  std::vector<std::uint8_t> out;
};

class Reader {
public:
  Reader(const std::uint8_t* d, std::size_t n) : data_(d), len_(d ? n : 0) {}
  bool bytes(void* p, std::size_t n) {
    if (len_ - pos_ < n) return false;
    std::memcpy(p, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  template <class T>
  bool get(T& v) {
    return bytes(&v, sizeof v);
  }
  bool finite(double& v) { return get(v) && std::isfinite(v); }
  std::size_t left() const { return len_ - pos_; }
  void skip(std::size_t n) { pos_ += std::min(n, left()); }

private:
  const std::uint8_t* data_;
  std::size_t len_;
  std::size_t pos_ = 0;
};

float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

// ---------------------------------------------------------------------------
// Envelope presets

std::vector<std::uint8_t> encodeEnv(const EnvPreset& p) {
  Writer w;
  w.bytes("VXEV", 4);
  w.put(kEnvVersion);
  w.put(p.row);
  for (int c = 0; c < kEnvCols; ++c) w.put(p.cols[static_cast<std::size_t>(c)]);
  const Shape& s = p.shape;
  const auto n = static_cast<std::uint32_t>(std::clamp(s.count, 0, vxnode::MpEnvStore::kMaxPoints));
  w.put(n);
  w.put(std::max<std::int32_t>(s.sustain, 0));
  for (std::uint32_t i = 0; i < n; ++i) {
    w.put(s.time[i]);
    w.put(s.level[i]);
    w.put(s.curve[i]);
  }
  if (n > 0) w.bytes(s.type.data(), n);
  w.put(s.loopStart);
  w.put(s.loopEnd);
  w.put(s.loop);
  return std::move(w.out);
}

bool decodeEnv(const std::uint8_t* data, std::size_t len, EnvPreset& out) {
  Reader r(data, len);
  char magic[4];
  EnvPreset p;
  if (!r.bytes(magic, 4) || std::memcmp(magic, "VXEV", 4) != 0 || !r.get(p.version) || !r.get(p.row)) return false;
  if (p.version < 1 || p.version > kEnvVersion) return false;
  for (int c = 0; c < kEnvPolarityCol; ++c)
    if (!r.finite(p.cols[static_cast<std::size_t>(c)])) return false;
  p.hasPolarityAndVoicing = p.version >= 3;
  if (p.hasPolarityAndVoicing)
    for (int c = kEnvPolarityCol; c < kEnvCols; ++c)
      if (!r.finite(p.cols[static_cast<std::size_t>(c)])) return false;
  std::uint32_t n = 0;
  std::int32_t sustain = 0;
  if (!r.get(n) || !r.get(sustain) || n < kMinPoints || n > vxnode::MpEnvStore::kMaxPoints) return false;
  Shape& s = p.shape;
  s = Shape{};
  for (std::uint32_t i = 0; i < n; ++i) {
    float t = 0, l = 0, c = 0;
    if (!r.get(t) || !r.get(l) || !r.get(c)) return false;
    s.time[i] = std::clamp(finiteOr0(t), 0.0f, kMaxPointTime);
    s.level[i] = std::clamp(finiteOr0(l), 0.0f, 1.0f);
    s.curve[i] = std::clamp(finiteOr0(c), -1.0f, 1.0f);
  }
  if (p.version >= 2) {
    if (!r.bytes(s.type.data(), n)) return false;
    for (std::uint32_t i = 0; i < n; ++i)
      if (s.type[i] >= kPointTypes) s.type[i] = 0;
    if (!r.get(s.loopStart) || !r.get(s.loopEnd) || !r.get(s.loop)) return false;
    s.loopStart = std::max(s.loopStart, 0);
    s.loopEnd = std::max(s.loopEnd, 0);
    s.loop = s.loop != 0 ? 1 : 0;
  }
  s.count = static_cast<std::int32_t>(n);
  // Compared without sign, so a negative index also lands on the last point.
  s.sustain = static_cast<std::uint32_t>(sustain) > n - 1 ? static_cast<std::int32_t>(n - 1) : sustain;
  out = p;
  return true;
}

void convertEnvRange(EnvPreset& p, int targetRow) {
  const bool fromSmall = static_cast<int>(p.row) < kEnvGroupSplit;
  const bool toSmall = targetRow < kEnvGroupSplit;
  if (fromSmall == toSmall) return;
  const double k = toSmall ? kUnitToPercent : kPercentToUnit;
  p.cols[kEnvSustainCol] *= k;
  p.cols[kEnvMixCol] *= k;
}

// ---------------------------------------------------------------------------
// LFO presets

vxnode::StepSeq neutralSteps() {
  vxnode::StepSeq s;
  s.count = 16;
  std::fill(std::begin(s.gate), std::end(s.gate), std::uint8_t{1});
  std::fill(std::begin(s.ratchet), std::end(s.ratchet), std::uint8_t{1});
  return s;
}

std::vector<std::uint8_t> encodeLfo(const LfoPreset& p) {
  Writer w;
  w.bytes("VXLF", 4);
  w.put(kLfoVersion);
  w.put(p.index);
  w.put(static_cast<std::uint32_t>(p.values.size()));
  for (double v : p.values) w.put(v);
  w.put(static_cast<std::uint32_t>(p.hasWave ? kLfoWaveLength : 0));
  if (p.hasWave) w.bytes(p.wave.data(), sizeof p.wave);
  vxnode::StepSeq steps = p.steps;
  steps.count = std::clamp(steps.count, 0, vxnode::StepSeq::kMaxSteps);
  w.bytes(&steps, sizeof steps);
  return std::move(w.out);
}

bool decodeLfo(const std::uint8_t* data, std::size_t len, LfoPreset& out) {
  Reader r(data, len);
  char magic[4];
  LfoPreset p;
  std::uint32_t count = 0;
  if (!r.bytes(magic, 4) || std::memcmp(magic, "VXLF", 4) != 0 || !r.get(p.version) || !r.get(p.index) ||
      !r.get(count))
    return false;
  const std::uint32_t used = std::min<std::uint32_t>(count, kLfoCols);
  p.values.resize(used);
  for (double& v : p.values)
    if (!r.finite(v)) return false;
  if (count > used) {
    const std::uint64_t extra = static_cast<std::uint64_t>(count - used) * sizeof(double);
    if (r.left() < extra) return false;
    r.skip(static_cast<std::size_t>(extra));
  }
  std::uint32_t waveLen = 0;
  if (r.get(waveLen) && waveLen == kLfoWaveLength && r.left() >= sizeof p.wave) {
    r.bytes(p.wave.data(), sizeof p.wave);
    for (float v : p.wave)
      if (!std::isfinite(v)) return false;
    p.hasWave = true;
  }
  p.steps = neutralSteps();
  // The record is read as the state restore reads it, with its clamps, so a
  // damaged file cannot bake a step wave beyond -1..1.
  std::array<std::uint8_t, vxnode::StepSeq::kSerializedSize> steps{};
  if (p.version > 1 && r.bytes(steps.data(), steps.size()) && vxstep::readSlot(steps.data(), steps.size(), p.steps))
    p.hasSteps = true;
  out = std::move(p);
  return true;
}

// ---------------------------------------------------------------------------
// Matrix presets

std::vector<std::uint8_t> encodeMatrix(const std::vector<std::uint8_t>& auxBlob) {
  Writer w;
  w.bytes("VXMX", 4);
  w.put(kMatrixVersion);
  w.put(static_cast<std::uint32_t>(auxBlob.size()));
  w.bytes(auxBlob.data(), auxBlob.size());
  return std::move(w.out);
}

bool decodeMatrix(const std::uint8_t* data, std::size_t len, std::vector<std::uint8_t>& auxBlob) {
  Reader r(data, len);
  char magic[4];
  std::uint32_t version = 0, body = 0;
  if (!r.bytes(magic, 4) || std::memcmp(magic, "VXMX", 4) != 0 || !r.get(version) || !r.get(body)) return false;
  if (body < 1 || body > kMaxMatrixBody || r.left() < body) return false;
  std::vector<std::uint8_t> blob(body);
  r.bytes(blob.data(), body);
  auxBlob = std::move(blob);
  return true;
}

// ---------------------------------------------------------------------------
// Effect preset text

double vxStrtodC(const char* text, const char** end) {
  if (end) *end = text;
  if (!text) return 0.0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  if (*p == '+') ++p;
  const char* stop = p;
  while (*stop && !std::strchr("\t\n\r ,/]}", *stop)) ++stop;
  double v = 0.0;
  const auto res = fast_float::from_chars(p, stop, v, fast_float::chars_format::general);
  if (res.ec != std::errc() || !std::isfinite(v)) return 0.0;
  if (end) *end = res.ptr;
  return v;
}

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

} // namespace

std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 15]);
  }
  return s;
}

bool parseFxText(const std::string& text, FxPresetText& out) {
  if (text.compare(0, 7, "VXFXP1\n") != 0) return false;
  FxPresetText f;
  const std::vector<std::string> lines = split(text, '\n');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() > 2 && line[0] == 'P' && line[1] == '\t') {
      const std::size_t tab = line.find('\t', 2);
      if (tab != std::string::npos) f.present.insert(line.substr(2, tab - 2));
    }
  }
  if (const std::size_t at = text.find("scope="); at != std::string::npos) {
    const std::size_t eol = text.find('\n', at);
    const std::string rest = text.substr(at + 6, eol == std::string::npos ? std::string::npos : eol - at - 6);
    for (const std::string& item : split(rest, ',')) f.scope.push_back(std::atoi(item.c_str()));
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.compare(0, 6, "order=") == 0) {
      const std::vector<std::string> items = split(line.substr(6), ',');
      if (items.size() < kFxSlots) continue;
      std::array<int, kFxSlots> order{};
      for (int k = 0; k < kFxSlots; ++k) order[static_cast<std::size_t>(k)] = std::atoi(items[static_cast<std::size_t>(k)].c_str());
      f.order = order;
    } else if (line.size() >= 3 && line[0] == 'A' && line[2] == '\t' && std::strchr("BMKDX", line[1]) && line[1]) {
      std::vector<std::uint8_t> bytes = vxarpext::hexPairs(std::string_view(line).substr(3));
      if (!bytes.empty()) f.blobs.emplace_back(line.substr(0, 2), std::move(bytes));
    } else if (line.size() >= 3 && line[0] == 'A' && (line[1] == '0' || line[1] == '1') && line[2] == '\t') {
      f.arpLines.emplace_back(line[1] - '0', line.substr(3));
    } else if (line.size() >= 2 && line[0] == 'P' && line[1] == '\t') {
      const std::size_t tab = line.find('\t', 2);
      if (tab == std::string::npos) continue;
      f.params.emplace_back(line.substr(2, tab - 2), vxStrtodC(line.c_str() + tab + 1));
    }
  }
  out = std::move(f);
  return true;
}

// ---------------------------------------------------------------------------
// Arpeggiator lines and the octave blob

namespace {

constexpr int kLevelDigits = 6;
constexpr int kLineFields = 11, kAlwaysFields = 6, kMinFields = 6;
constexpr int kFirstResetStep = 32;

template <class T>
void joinLane(std::string& s, const T* lane) {
  for (int k = 0; k < TP::kArpSteps; ++k) {
    if (k) s.push_back(',');
    s += std::to_string(static_cast<int>(lane[k]));
  }
}

bool laneIsDefault(const Live& p, int field) {
  for (int k = 0; k < TP::kArpSteps; ++k) {
    switch (field) {
      case 7: if (p.pitch[k] != 0) return false; break;
      case 8: if (p.gate[k] != 100) return false; break;
      case 9: if (p.chance[k] != 100) return false; break;
      case 10: if (p.chord[k] != 0) return false; break;
      default: if (p.accent[k] != 0) return false; break;
    }
  }
  return true;
}

} // namespace

void resetArpLive(Live& p) {
  p.length = TP::kArpDefaultLength;
  for (int k = 0; k < TP::kArpSteps; ++k) {
    p.on[k] = 1;
    p.degree[k] = k % TP::kArpDegreeCycle;
    p.level[k] = 1.0f;
    p.tie[k] = 0;
    p.ratchet[k] = 1;
    p.pitch[k] = 0;
    p.gate[k] = 100;
    p.chance[k] = 100;
    p.chord[k] = 0;
    p.accent[k] = 0;
    p.octave[k] = 0;
    p.delay[k] = 0;
    for (auto& lane : p.mod) lane[k] = 0.0f;
  }
}

std::string arpLine(const Live& p) {
  int fields = kAlwaysFields;
  for (int f = kLineFields; f > kAlwaysFields; --f)
    if (!laneIsDefault(p, f)) {
      fields = f;
      break;
    }
  std::string s = std::to_string(p.length);
  s += '\t';
  for (int k = 0; k < TP::kArpSteps; ++k) {
    if (k) s.push_back(',');
    s.push_back((p.on[k] & 1) ? '1' : '0');
  }
  s += '\t';
  joinLane(s, p.degree);
  s += '\t';
  for (int k = 0; k < TP::kArpSteps; ++k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*g", kLevelDigits, static_cast<double>(p.level[k]));
    if (k) s.push_back(',');
    s += buf;
  }
  s += '\t';
  for (int k = 0; k < TP::kArpSteps; ++k) {
    if (k) s.push_back(',');
    s.push_back((p.tie[k] & 1) ? '1' : '0');
  }
  s += '\t';
  joinLane(s, p.ratchet);
  const std::int32_t* ints[] = {p.pitch, p.gate, p.chance, p.chord};
  for (int f = 7; f <= fields; ++f) {
    s += '\t';
    if (f == 11)
      joinLane(s, p.accent);
    else
      joinLane(s, ints[f - 7]);
  }
  return s;
}

void applyArpLine(const std::string& rest, Live& p) {
  const std::vector<std::string> fields = split(rest, '\t');
  if (static_cast<int>(fields.size()) < kMinFields) return;
  for (int k = kFirstResetStep; k < TP::kArpSteps; ++k) {
    p.on[k] = 1;
    p.degree[k] = k % TP::kArpDegreeCycle;
    p.level[k] = 1.0f;
    p.tie[k] = 0;
    p.ratchet[k] = 1;
  }
  for (int k = 0; k < TP::kArpSteps; ++k) {
    p.pitch[k] = 0;
    p.gate[k] = 100;
    p.chance[k] = 100;
    p.chord[k] = 0;
    p.accent[k] = 0;
  }
  const int length = std::atoi(fields[0].c_str());
  p.length = length > TP::kArpSteps ? TP::kArpSteps : (length < 2 ? 1 : length);
  for (std::size_t f = 1; f < fields.size() && f < static_cast<std::size_t>(kLineFields); ++f) {
    const std::vector<std::string> items = split(fields[f], ',');
    for (int k = 0; k < TP::kArpSteps && k < static_cast<int>(items.size()); ++k) {
      const std::string& it = items[static_cast<std::size_t>(k)];
      const int v = std::atoi(it.c_str());
      switch (f) {
        case 1: p.on[k] = it == "1"; break;
        case 2: p.degree[k] = std::clamp(v, 0, 31); break;
        case 3: p.level[k] = static_cast<float>(std::clamp(vxStrtodC(it.c_str()), 0.0, 1.0)); break;
        case 4: p.tie[k] = it == "1"; break;
        case 5: p.ratchet[k] = v > 8 ? 8 : (v < 2 ? 1 : v); break;
        case 6: p.pitch[k] = std::clamp(v, -24, 24); break;
        case 7: p.gate[k] = v <= 10 ? 10 : std::min(v, 200); break;
        case 8: p.chance[k] = std::clamp(v, 0, 100); break;
        case 9: p.chord[k] = v >= 0 && v <= 19 ? v : 0; break;
        default: p.accent[k] = it == "1"; break;
      }
    }
  }
}

namespace {
} // namespace

} // namespace vxparts
