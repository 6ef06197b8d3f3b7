#include "framework/plugin/IPlugProcessor.h"

#include <cstdlib>
#include <cstring>

namespace iplug {

IPlugProcessor::IPlugProcessor(const Config& config)
    : mLatency(config.latency), mIOConfigs(ParseChannelIO(config.channelIOStr)) {
  mInConnected.assign(static_cast<std::size_t>(MaxNChannels(kInput)), false);
  mOutConnected.assign(static_cast<std::size_t>(MaxNChannels(kOutput)), false);
}

IPlugProcessor::~IPlugProcessor() = default;

void IPlugProcessor::ProcessBlock(sample** /*inputs*/, sample** outputs, int nFrames) {
  if (!outputs || nFrames <= 0) return;
  for (int c = 0; c < NOutChannels(); ++c)
    if (outputs[c]) std::memset(outputs[c], 0, sizeof(sample) * static_cast<std::size_t>(nFrames));
}

std::vector<IOConfig> IPlugProcessor::ParseChannelIO(const char* text) {
  // Items "in-out" separated by spaces; counts are small decimal numbers.
  constexpr long kMaxChannels = 64;
  std::vector<IOConfig> configs;
  if (!text) return configs;
  const char* p = text;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char* end = nullptr;
    const long in = std::strtol(p, &end, 10);
    bool ok = end != p && *end == '-';
    long out = 0;
    if (ok) {
      const char* q = end + 1;
      out = std::strtol(q, &end, 10);
      ok = end != q && (*end == ' ' || *end == '\0');
    }
    if (ok && in >= 0 && out >= 0 && in <= kMaxChannels && out <= kMaxChannels)
      configs.push_back({static_cast<int>(in), static_cast<int>(out)});
    // Skip to the next item.
    p = end && end != p ? end : p + 1;
    while (*p && *p != ' ') ++p;
  }
  return configs;
}

int IPlugProcessor::MaxNChannels(ERoute direction) const {
  int n = 0;
  for (const IOConfig& c : mIOConfigs) {
    const int k = direction == kInput ? c.nIn : c.nOut;
    if (k > n) n = k;
  }
  return n;
}

void IPlugProcessor::SetChannelConnections(ERoute direction, int idx, int n, bool connected) {
  std::vector<bool>& v = direction == kInput ? mInConnected : mOutConnected;
  for (int i = idx; i < idx + n; ++i)
    if (i >= 0 && i < static_cast<int>(v.size())) v[static_cast<std::size_t>(i)] = connected;
}

bool IPlugProcessor::IsChannelConnected(ERoute direction, int chIdx) const {
  const std::vector<bool>& v = direction == kInput ? mInConnected : mOutConnected;
  return chIdx >= 0 && chIdx < static_cast<int>(v.size()) && v[static_cast<std::size_t>(chIdx)];
}

int IPlugProcessor::NChannelsConnected(ERoute direction) const {
  const std::vector<bool>& v = direction == kInput ? mInConnected : mOutConnected;
  int n = 0;
  for (bool b : v) n += b ? 1 : 0;
  return n;
}

} // namespace iplug
