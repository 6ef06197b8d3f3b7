/*
 * Parses the channel I/O text into input/output pairings once, at construction, and sizes one
 * connection flag per channel from the largest pairing in each direction. Those flag vectors keep
 * their size afterwards, so the setter and the queries check indices against it and touch only
 * relaxed atomics. The default block renderer takes its output count from the same pairings.
 */
#include "framework/plugin/IPlugProcessor.h"

#include <cstring>

namespace iplug {

IPlugProcessor::IPlugProcessor(const Config& config)
    : mLatency(config.latency), mIOConfigs(ParseChannelIO(config.channelIOStr)) {
  // Atomics can be neither copied nor moved, so each vector is built at its final size and moved
  // in whole. "0-2 2-2" gives two flags in both directions.
  for (ERoute direction : {kInput, kOutput})
    mConnected[direction] = std::vector<std::atomic<bool>>(static_cast<std::size_t>(MaxNChannels(direction)));
}

IPlugProcessor::~IPlugProcessor() = default;

void IPlugProcessor::ProcessBlock(sample** /*inputs*/, sample** outputs, int nFrames) {
  if (!outputs || nFrames <= 0) return;
  for (int c = 0; c < NOutChannels(); ++c)
    if (outputs[c]) std::memset(outputs[c], 0, sizeof(sample) * static_cast<std::size_t>(nFrames));
}

namespace {

// Reads a run of decimal digits from s at i; false when there is none or the
// number exceeds limit.
bool readCount(const std::string& s, std::size_t& i, int limit, int& out) {
  const std::size_t from = i;
  long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    // Tested after every digit, so v never exceeds limit * 10 + 9 and a long run of digits cannot
    // overflow it.
    if (v > limit) return false;
    ++i;
  }
  out = static_cast<int>(v);
  // An empty run fails, which rejects items such as "-2" or "2-".
  return i > from;
}

} // namespace

std::vector<IOConfig> IPlugProcessor::ParseChannelIO(const char* text) {
  // Items "in-out" separated by spaces; a malformed item is skipped whole.
  constexpr int kMaxChannels = 64;
  std::vector<IOConfig> configs;
  if (!text) return configs;
  const std::string all(text);
  std::size_t pos = 0;
  while (pos < all.size()) {
    while (pos < all.size() && all[pos] == ' ') ++pos;
    std::size_t end = all.find(' ', pos);
    if (end == std::string::npos) end = all.size();
    if (end > pos) {
      const std::string item = all.substr(pos, end - pos);
      std::size_t i = 0;
      IOConfig c;
      // The order of these tests matters, since each one continues from where the last left i. The
      // final test rejects trailing characters, as in "2-2x".
      if (readCount(item, i, kMaxChannels, c.nIn) && i < item.size() && item[i++] == '-' &&
          readCount(item, i, kMaxChannels, c.nOut) && i == item.size())
        configs.push_back(c);
    }
    pos = end;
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
  std::vector<std::atomic<bool>>& v = mConnected[direction];
  for (int i = idx; i < idx + n; ++i)
    if (i >= 0 && i < static_cast<int>(v.size())) v[static_cast<std::size_t>(i)].store(connected, std::memory_order_relaxed);
}

bool IPlugProcessor::IsChannelConnected(ERoute direction, int chIdx) const {
  const std::vector<std::atomic<bool>>& v = mConnected[direction];
  return chIdx >= 0 && chIdx < static_cast<int>(v.size()) && v[static_cast<std::size_t>(chIdx)].load(std::memory_order_relaxed);
}

int IPlugProcessor::NChannelsConnected(ERoute direction) const {
  const std::vector<std::atomic<bool>>& v = mConnected[direction];
  int n = 0;
  for (const std::atomic<bool>& b : v) n += b.load(std::memory_order_relaxed) ? 1 : 0;
  return n;
}

} // namespace iplug
