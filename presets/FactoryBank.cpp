#include "presets/FactoryBank.h"

namespace vxfactorybank {

// Waveform values pick tables of the wavetable library; the filter types,
// modes and shapes are the parameters' own list positions.
const std::vector<Recipe>& recipes() {
  static const std::vector<Recipe> kRecipes = {
      // Bass
      {"Deep Sub", "Bass", "sub, mono, round", "A sine-like sub an octave down, soft attack, closed filter.",
       {{"Octave", -1}, {"Waveform", 0}, {"Filter Cutoff", 420}, {"Filter Res", 0.1}, {"Attack", 4}, {"Decay", 300},
        {"Sustain", 85}, {"Release", 90}, {"Voice Mode", 1}, {"Glide", 40}}},
      {"Rubber Saw", "Bass", "saw, filter, punchy", "Two detuned saws under a snapping filter envelope.",
       {{"Octave", -1}, {"Waveform", 2}, {"OSC2 Wave", 2}, {"OSC2 Level", 6}, {"OSC2 Fine", 9}, {"Filter Cutoff", 300},
        {"Filter Res", 0.45}, {"Filter Env Amt", 0.7}, {"Filter Env Dec", 180}, {"Decay", 400}, {"Sustain", 60},
        {"Release", 60}}},
      {"Square Growl", "Bass", "square, drive, fifth", "A square with a fifth above, driven through the filter.",
       {{"Octave", -1}, {"Waveform", 3}, {"OSC2 Wave", 3}, {"OSC2 Level", 4}, {"OSC2 Semi", 7}, {"Filter Cutoff", 900},
        {"Filter Drive", 0.8}, {"Filter Res", 0.3}, {"Attack", 2}, {"Release", 50}}},
      // Lead
      {"Bright Lead", "Lead", "saw, unison, bright", "A wide unison saw lead with a touch of glide.",
       {{"Waveform", 2}, {"Unison", 5}, {"O1 Uni Det", 25}, {"Filter Cutoff", 7000}, {"Glide", 60}, {"Voice Mode", 2},
        {"Attack", 5}, {"Sustain", 90}, {"Release", 120}}},
      {"Hollow Whistle", "Lead", "square, octave, soft", "A hollow square an octave up with a slow attack.",
       {{"Octave", 1}, {"Waveform", 3}, {"Filter Cutoff", 3000}, {"Filter Res", 0.2}, {"Attack", 60}, {"Sustain", 80},
        {"Release", 200}}},
      {"FM Screamer", "Lead", "fm, aggressive", "Oscillator 2 frequency-modulates oscillator 1 for a biting edge.",
       {{"OSC2 Level", 5}, {"OSC2 Semi", 12}, {"FM 2>1", 0.6}, {"Filter Cutoff", 9000}, {"Sustain", 75},
        {"Release", 90}}},
      // Pad
      {"Warm Pad", "Pad", "warm, slow, wide", "Slow swells of detuned saws under a soft filter.",
       {{"Waveform", 2}, {"Unison", 7}, {"O1 Uni Det", 35}, {"Filter Cutoff", 1800}, {"Attack", 900}, {"Decay", 1500},
        {"Sustain", 80}, {"Release", 1800}}},
      {"Glass Choir", "Pad", "airy, octaves", "Three oscillators in octaves with a gentle resonance.",
       {{"Volume", 4.5}, {"OSC2 Level", 5}, {"OSC2 Semi", 12}, {"OSC3 Level", 3}, {"OSC3 Semi", 19}, {"Filter Cutoff", 5000},
        {"Filter Res", 0.35}, {"Attack", 600}, {"Sustain", 90}, {"Release", 2500}}},
      {"Dark Drone", "Pad", "dark, noise, evolving", "A low drone with noise and a closed resonant filter.",
       {{"Octave", -1}, {"Waveform", 2}, {"Noise Level", 0.3}, {"Noise Color", 0.2}, {"Filter Cutoff", 500},
        {"Filter Res", 0.6}, {"Attack", 1500}, {"Sustain", 100}, {"Release", 3000}}},
      // Keys
      {"Electric Tines", "Keys", "ep, bell, soft", "A sine with a bell-like partial that fades like a tine.",
       {{"Waveform", 0}, {"OSC2 Level", 3}, {"OSC2 Semi", 24}, {"FM 2>1", 0.25}, {"Attack", 1}, {"Decay", 1200},
        {"Sustain", 20}, {"Release", 300}}},
      {"Organ Drawbar", "Keys", "organ, steady", "Footages of 16, 8 and 5 1/3 held at full level.",
       {{"Volume", 4.5}, {"Waveform", 0}, {"OSC2 Level", 6}, {"OSC2 Semi", 12}, {"OSC3 Level", 4}, {"OSC3 Semi", 19}, {"Attack", 2},
        {"Sustain", 100}, {"Release", 20}}},
      {"Soft Clav", "Keys", "clav, short", "A narrow square through a quick filter envelope.",
       {{"Waveform", 3}, {"Filter Cutoff", 1200}, {"Filter Env Amt", 0.5}, {"Filter Env Dec", 120}, {"Filter Res", 0.5},
        {"Decay", 350}, {"Sustain", 0}, {"Release", 80}}},
      // Pluck
      {"Nylon Pluck", "Pluck", "pluck, short, soft", "A plucked string with a fast closing filter.",
       {{"Waveform", 2}, {"Filter Cutoff", 600}, {"Filter Env Amt", 0.8}, {"Filter Env Dec", 90}, {"Attack", 1},
        {"Decay", 250}, {"Sustain", 0}, {"Release", 150}}},
      {"Crystal Pluck", "Pluck", "bright, bell", "A bright pluck an octave up with ring modulation.",
       {{"Octave", 1}, {"OSC3 Level", 4}, {"OSC3 Semi", 7}, {"RM 1x3", 0.5}, {"Decay", 180}, {"Sustain", 0},
        {"Release", 220}}},
      {"Muted Pick", "Pluck", "muted, dark", "A dark picked note with a resonant thump.",
       {{"Octave", -1}, {"Waveform", 3}, {"Filter Cutoff", 250}, {"Filter Res", 0.7}, {"Filter Env Amt", 0.4},
        {"Filter Env Dec", 60}, {"Decay", 120}, {"Sustain", 0}, {"Release", 60}}},
      // Arp
      {"Up Sequence", "Arp", "arp, up, steady", "Held chords play upwards over two octaves.",
       {{"Arp Mode", 1}, {"Arp Oct", 2}, {"Arp Rate", 4}, {"Waveform", 2}, {"Filter Cutoff", 2500},
        {"Decay", 200}, {"Sustain", 30}, {"Release", 80}}},
      {"Bouncing Square", "Arp", "arp, updown, square", "An up-and-down pattern of short squares.",
       {{"Arp Mode", 3}, {"Arp Oct", 3}, {"Arp Rate", 5}, {"Waveform", 3}, {"Filter Cutoff", 3500},
        {"Decay", 150}, {"Sustain", 0}, {"Release", 60}}},
      {"Random Glass", "Arp", "arp, random, bell", "Random steps through the held notes with a glassy tone.",
       {{"Arp Mode", 5}, {"Arp Oct", 2}, {"Arp Rate", 6}, {"Octave", 1}, {"OSC2 Level", 3}, {"OSC2 Semi", 12},
        {"Decay", 300}, {"Sustain", 10}, {"Release", 200}}},
      // FX
      {"Noise Sweep", "FX", "noise, sweep, riser", "Filtered noise swelling open over the note.",
       {{"OSC1 Level", 0}, {"Noise Level", 0.8}, {"Filter Cutoff", 200}, {"Filter Env Amt", -0.6},
        {"Filter Env Dec", 1500}, {"Filter Res", 0.5}, {"Attack", 1200}, {"Sustain", 100}, {"Release", 1500}}},
      {"Metal Ring", "FX", "ring, metallic", "Ring-modulated oscillators a tritone apart.",
       {{"Volume", 4.5}, {"OSC3 Level", 6}, {"OSC3 Semi", 6}, {"RM 1x3", 1}, {"OSC1 Level", 3}, {"Decay", 2000}, {"Sustain", 40},
        {"Release", 1200}}},
      {"Laser Drop", "FX", "glide, zap", "A falling zap from a long glide and a deep filter sweep.",
       {{"Glide", 800}, {"Voice Mode", 1}, {"Octave", 2}, {"Waveform", 2}, {"Filter Env Amt", 0.9},
        {"Filter Env Dec", 400}, {"Filter Cutoff", 400}, {"Decay", 600}, {"Sustain", 0}, {"Release", 300}}},
      // Drums
      {"Kick Thump", "Drums", "kick, low", "A short low sine thump with a click of filter envelope.",
       {{"Octave", -2}, {"Waveform", 0}, {"Filter Cutoff", 180}, {"Filter Env Amt", 0.9}, {"Filter Env Dec", 40},
        {"Attack", 0.5}, {"Decay", 160}, {"Sustain", 0}, {"Release", 40}}},
      {"Snare Crack", "Drums", "snare, noise", "Noise over a short tone through a bright filter.",
       {{"OSC1 Level", 3}, {"Noise Level", 0.9}, {"Filter Cutoff", 6000}, {"Attack", 0.5}, {"Decay", 140},
        {"Sustain", 0}, {"Release", 60}}},
      {"Closed Hat", "Drums", "hat, short, noise", "A tick of bright noise.",
       {{"OSC1 Level", 0}, {"Noise Level", 1}, {"Noise Color", 1}, {"Filter Cutoff", 12000}, {"Attack", 0.5},
        {"Decay", 45}, {"Sustain", 0}, {"Release", 30}}},
  };
  return kRecipes;
}

} // namespace vxfactorybank
