#pragma once
// Pictures of what an oscillator plays, for the editor: one cycle at a table
// position bent by the frequency and ring modulation the other two
// oscillators apply to it. UI thread only (static scratch rows).
class Corvalith;
class VXWaveDisplay;

namespace vxpreview {

// The display shaper of one cycle value (type 1..4, amount 0..1); "FM" here
// is the modulator previews' curve when modulatorFm is set.
float shape(float x, int type, float amount, bool modulatorFm);

} // namespace vxpreview

// Bends buf (count points, one cycle of oscillator osc) in place by the
// cross-modulation of the other oscillators; nothing unless osc is 0..2,
// plug is set and 2 <= count <= 1024.
void vxApplyOscPreviewCross(const Corvalith* plug, int osc, float* buf, int count);
// The display feed of oscillator osc: its sample when the source plays one,
// else its table cycle at the position with the cross-modulation applied.
void vxOscPreviewFeed(const Corvalith& plug, int osc, float position, float* out, int count);
// Wires a wave display to oscillator osc: its feed, frame count, 3D and on
// switches, and the wavetable editor and browser it opens (found by tag when
// asked, so a rebuilt editor is found anew).
void vxWireOscWave(Corvalith& plug, VXWaveDisplay& wave, int osc);
