#pragma once
// Label lists shared by several parameters; label k has value k.
#include <array>

namespace vxparams {

// Built-in wave names: display texts 0..79 of the three wave selectors.
inline constexpr std::array<const char*, 80> kWaveNames{{
    "Sine", "Triangle", "Saw", "Square", "Pulse25", "DoubleSine",
    "SineFifth", "Organ", "WarmSaw", "SuperSaw", "FMPair", "FMBright",
    "SineFold", "PWM", "Formant", "Glass", "Digital", "Metallic",
    "Sub", "SawSquare", "Noise", "BasicShapes", "EditorLive", "DualSaw",
    "Slot 24", "Slot 25", "Slot 26", "Slot 27", "Slot 28", "Slot 29",
    "Slot 30", "Slot 31", "Slot 32", "Slot 33", "Slot 34", "Slot 35",
    "Slot 36", "Slot 37", "Slot 38", "Slot 39", "Slot 40", "Slot 41",
    "Slot 42", "Slot 43", "Slot 44", "Slot 45", "Slot 46", "Slot 47",
    "Slot 48", "Slot 49", "Slot 50", "Slot 51", "Slot 52", "Slot 53",
    "Slot 54", "Slot 55", "Slot 56", "Slot 57", "Slot 58", "Slot 59",
    "Slot 60", "Slot 61", "Slot 62", "Slot 63", "Slot 64", "Slot 65",
    "Slot 66", "Slot 67", "Slot 68", "Slot 69", "Genesis", "Slot 71",
    "Slot 72", "Slot 73", "Slot 74", "Slot 75", "Slot 76", "Slot 77",
    "Slot 78", "Slot 79",
}};

// Tempo-sync choices of LFOs 1-8.
inline constexpr std::array<const char*, 32> kLFOSyncLbl{{
    "Free", "8 Bar", "4 Bar", "2 Bar", "1 Bar", "1/2D",
    "1/2", "1/2T", "1/4D", "1/4", "1/4T", "1/8D",
    "1/8", "1/8T", "1/16D", "1/16", "1/16T", "1/32D",
    "1/32", "1/32T", "1/64", "1/128", "8 BarD", "8 BarT",
    "4 BarD", "4 BarT", "2 BarD", "2 BarT", "1 BarD", "1 BarT",
    "1/64D", "1/64T",
}};

// Tempo-sync choices of envelopes 1-6 (with the multiplication sign).
inline constexpr std::array<const char*, 32> kEnvSyncLbl{{
    "Free", "×8 Bar", "×4 Bar", "×2 Bar", "×1 Bar", "×1/2D",
    "×1/2", "×1/2T", "×1/4D", "×1/4", "×1/4T", "×1/8D",
    "×1/8", "×1/8T", "×1/16D", "×1/16", "×1/16T", "×1/32D",
    "×1/32", "×1/32T", "×1/64", "×1/128", "×8 BarD", "×8 BarT",
    "×4 BarD", "×4 BarT", "×2 BarD", "×2 BarT", "×1 BarD", "×1 BarT",
    "×1/64D", "×1/64T",
}};

// Chord shapes of the two arpeggiators.
inline constexpr std::array<const char*, 19> kShapes{{
    "Single", "Triad", "Power5", "PhiPair", "OctPair", "Minor",
    "Min 7", "Maj 7", "Dom 7", "Dim", "Dim 7", "Half-Dim",
    "Aug", "Sus 2", "Sus 4", "Add 9", "6th", "Min 6",
    "My Chord",
}};

// Band names of the rotary parameters.
inline constexpr std::array<const char*, 3> kBand{{
    "Lo", "Mid", "Hi",
}};

// Filter models of filters 1-3.
inline constexpr std::array<const char*, 25> kFilterModelNames{{
    "SVF", "Ladder", "Comb", "Formant", "Diode", "SVF2x",
    "Smooth", "Acid", "Scream", "Fib", "Fib+", "FibInv",
    "φ", "ΦPow", "369", "369+", "π", "πDig",
    "√2", "√3", "√5", "Lucas", "Prime", "Morph",
    "Phaser",
}};

// LFO shapes.
inline constexpr std::array<const char*, 9> kLfoShapeNames{{
    "Sine", "Saw", "Square", "Tri", "S&H", "Custom",
    "Step", "Saw Dn", "Rnd LP",
}};

// LFO modes.
inline constexpr std::array<const char*, 2> kLfoModeNames{{
    "Loop", "One-Shot",
}};

// Polarity of LFOs and random generators.
inline constexpr std::array<const char*, 2> kPolarityBiUni{{
    "Bi", "Uni",
}};

// Random generator modes.
inline constexpr std::array<const char*, 6> kRandModeNames{{
    "Perlin", "S&H", "Lorenz", "Gauss", "Walk", "Phi",
}};

// Tempo sync of chorus, flanger, phaser and tremolo.
inline constexpr std::array<const char*, 7> kFxSyncNames{{
    "Free", "1/16", "1/8", "1/4", "1/2", "1/1",
    "2/1",
}};

// Polarity of the phaser and comb filter models.
inline constexpr std::array<const char*, 2> kPolarityPosNeg{{
    "Pos +", "Neg -",
}};

// Vowels of the formant filter models.
inline constexpr std::array<const char*, 5> kVowelNames{{
    "A", "E", "I", "O", "U",
}};

// Arpeggiator modes.
inline constexpr std::array<const char*, 8> kArpModeNames{{
    "Off", "Up", "Down", "UpDn", "Rand", "DnUp",
    "Converge", "Diverge",
}};

// Arpeggiator rates.
inline constexpr std::array<const char*, 15> kArpRateNames{{
    "1/32", "1/16", "1/8", "1/4", "1/2", "1/1",
    "2/1", "1/32T", "1/16T", "1/8T", "1/4T", "1/32D",
    "1/16D", "1/8D", "1/4D",
}};

// Arpeggiator patterns.
inline constexpr std::array<const char*, 8> kArpPatternNames{{
    "Free", "Euclid", "Fib", "Skip2", "Skip3", "Stutter",
    "Ping", "Spiral",
}};

// Arpeggiator velocity modes.
inline constexpr std::array<const char*, 5> kArpVelNames{{
    "Fixed", "Accent", "Ramp", "Random", "Fibonacci",
}};

// Arpeggiator chords.
inline constexpr std::array<const char*, 5> kArpChordNames{{
    "Single", "Triad", "Power5", "PhiPair", "OctPair",
}};

// Arpeggiator note orders.
inline constexpr std::array<const char*, 2> kArpOrderNames{{
    "As-Played", "Pitch-Up",
}};

// Arpeggiator gate curves.
inline constexpr std::array<const char*, 4> kArpGateCurveNames{{
    "Even", "Decay", "Build", "Pump",
}};

// Effects with onset parameters: "%s Onset Delay", "%s Onset Attack" and
// "%s Onset Curve" at firstIndex, firstIndex + 1, firstIndex + 2.
struct OnsetFx {
  int firstIndex;
  const char* name;
};
inline constexpr std::array<OnsetFx, 9> kOnsetFx{{
    {1374, "Chorus"}, {1377, "Delay"}, {1380, "Reverb"}, {1383, "Flanger"}, {1386, "Phaser"},
    {1389, "Bitcrusher"}, {1392, "Ring Mod"}, {1395, "Granular"}, {1412, "Tremolo"},
}};

// Default rates and depths of the three rotary bands, in the order of kBand.
inline constexpr std::array<double, 3> kRate{{0.7, 1.4, 5.8}};
inline constexpr std::array<double, 3> kDepth{{40.0, 60.0, 80.0}};

}  // namespace vxparams

namespace vxsync {

// Tempo-sync choices of random generators 1-4.

inline constexpr std::array<const char*, 34> randEnumLabels{{
    "Free", "1/1", "1/2", "1/4", "1/8", "1/16",
    "1/4T", "1/8T", "Note (Global)", "8 Bar", "4 Bar", "2 Bar",
    "1 Bar", "1/2D", "1/2T", "1/4D", "1/8D", "1/16D",
    "1/16T", "1/32D", "1/32", "1/32T", "1/64", "1/128",
    "8 BarD", "8 BarT", "4 BarD", "4 BarT", "2 BarD", "2 BarT",
    "1 BarD", "1 BarT", "1/64D", "1/64T",
}};

}  // namespace vxsync
