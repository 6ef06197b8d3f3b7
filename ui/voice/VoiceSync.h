#pragma once
// The sync vocabulary of the VOICE page's drop-downs: item texts, pop-up
// texts and value orders of the envelope, LFO and random-generator syncs,
// built once per process.
#include <vector>

namespace vxsync {

// Envelope and LFO sync values in pop-up order (32).
const std::vector<int>& order();
// Their item texts: with a multiplication sign for envelopes, without for LFOs.
const std::vector<const char*>& envLabels();
const std::vector<const char*>& lfoLabels();
// Random-generator sync texts by value (34), the values in pop-up order, and
// the texts in pop-up order: in the pop-up, and closed (value 8 reads "Note").
const std::vector<const char*>& randEnumLabels();
const std::vector<int>& randOrder();
const std::vector<const char*>& randMenuLabels();
const std::vector<const char*>& randLabels();

} // namespace vxsync
