#pragma once

// Every host parameter, once, in the order the host lists them:
//
//   X (id, name, kind, low, high, default, version hint, format, text)
//
// kind    Real: a float in steps of 0.1 from low to high; Switch: on/off; Link: an on/off
//         meta parameter; Choice: an index (low to high) into the choices `text` lists,
//         separated by '|'
// format  how a Real shows and reads its value (ParameterLayout); `text` is its unit label
//
// The ID names the host parameter, its constant (ParamIds::id) and its field in the values
// read for each block (BlockParameters::id: float for Real, bool for Switch and Link, int
// for Choice). IDs, names, ranges, defaults, order and texts are what saved projects and
// automation refer to: they never change.
// clang-format off
#define VELTRANE_PARAMETERS(X) \
    X (inputTrim,          "Input Trim",            Real,   -24, 24,  0,   1, label,   "dB") \
    X (invertPolarity,     "Polarity Invert",       Switch, 0,   1,   0,   1, none,    "") \
    X (tubeDrive,          "Tube Drive",            Real,   0,   100, 50,  1, percent, "") \
    X (transTolerance,     "Transformer Tolerance", Real,   0,   100, 50,  1, percent, "") \
    X (analogExpansion,    "Analog Expansion",      Real,   0,   100, 50,  1, percent, "") \
    X (analogExpansionMS,  "Expansion M/S",         Switch, 0,   1,   1,   1, none,    "") \
    X (hysteresis,         "Hysteresis",            Real,   0,   10,  2.5, 1, plain,   "") \
    X (lpfResonance,       "LPF Resonance",         Real,   0,   100, 50,  1, label,   "%") \
    X (hpfResonance,       "HPF Resonance",         Real,   0,   100, 50,  1, label,   "%") \
    X (dryWet,             "Dry/Wet",               Real,   0,   100, 100, 1, percent, "") \
    X (hysteresisBloom,    "Hysteresis Bloom",      Real,   0,   10,  0,   1, plain,   "") \
    X (hystSubLPF,         "Hyst Sub LPF",          Choice, 0,   2,   2,   2, choices, "Off|2P|4P") \
    X (deltaMonitor,       "Delta Monitor",         Switch, 0,   1,   0,   1, none,    "") \
    X (outputTrim,         "Output Trim",           Real,   -24, 24,  0,   1, label,   "dB") \
    X (unityMode,          "Unity Gain",            Switch, 0,   1,   0,   1, none,    "") \
    X (lpfBypass,          "LPF Bypass",            Switch, 0,   1,   0,   1, none,    "") \
    X (hpfBypass,          "HPF Bypass",            Switch, 0,   1,   0,   1, none,    "") \
    X (hpfTight,           "HPF Tight",             Switch, 0,   1,   0,   1, none,    "") \
    X (clipperPos,         "Clipper Position",      Switch, 0,   1,   0,   1, none,    "") \
    X (transPattern,       "Trans Pattern",         Switch, 0,   1,   0,   1, none,    "") \
    X (loudnessMatch,      "Loudness Match",        Switch, 0,   1,   0,   1, none,    "") \
    X (compensateGain,     "Compensate Gain",       Switch, 0,   1,   0,   1, none,    "") \
    X (standardMode,       "Standard Mode",         Switch, 0,   1,   0,   1, none,    "") \
    X (analogClipCeil,     "Analog Clip Ceiling",   Real,   0,   100, 100, 1, ceiling, "") \
    X (tubeBypass,         "Tube Bypass",           Switch, 0,   1,   1,   1, none,    "") \
    X (tubeLink,           "Tube Link",             Link,   0,   1,   0,   1, none,    "") \
    X (transBypass,        "Transformer Bypass",    Switch, 0,   1,   0,   1, none,    "") \
    X (transLink,          "Transformer Link",      Link,   0,   1,   0,   1, none,    "") \
    X (expansionBypass,    "Expansion Bypass",      Switch, 0,   1,   0,   1, none,    "") \
    X (expansionLink,      "Expansion Link",        Link,   0,   1,   0,   1, none,    "") \
    X (clipBypass,         "Clipper Bypass",        Switch, 0,   1,   0,   1, none,    "") \
    X (clipLink,           "Clipper Link",          Link,   0,   1,   0,   1, none,    "") \
    X (hysteresisBypass,   "Hysteresis Bypass",     Switch, 0,   1,   0,   1, none,    "") \
    X (hysteresisLink,     "Hysteresis Link",       Link,   0,   1,   0,   1, none,    "") \
    X (lowShelfBypass,     "Low Shelf Bypass",      Switch, 0,   1,   1,   1, none,    "") \
    X (lowShelfLink,       "Low Shelf Link",        Link,   0,   1,   0,   1, none,    "") \
    X (highShelfBypass,    "High Shelf Bypass",     Switch, 0,   1,   1,   1, none,    "") \
    X (highShelfLink,      "High Shelf Link",       Link,   0,   1,   0,   1, none,    "") \
    X (filterLink,         "HPF Link",              Link,   0,   1,   0,   1, none,    "") \
    X (lpfLink,            "LPF Link",              Link,   0,   1,   0,   1, none,    "") \
    X (bypass,             "Main Bypass",           Switch, 0,   1,   0,   1, none,    "") \
    X (bypassLinked,       "Bypass Linked",         Link,   0,   1,   0,   1, none,    "") \
    X (analogClipChar,     "Analog Clip Character", Real,   0,   10,  0,   1, character,"") \
    X (oversample,         "Oversampling",          Choice, 0,   2,   1,   1, choices, "1x|2x|4x") \
    X (analogClipTone,     "Clip Drive",            Real,   0,   24,  0,   1, decibel, "") \
    X (clipSymmetry,       "Clip Symmetry",         Real,   0,   100, 50,  1, percent, "") \
    X (clipPostOutput,     "Clip Post Output",      Switch, 0,   1,   0,   1, none,    "") \
    X (lpfScale,           "LPF Scale",             Choice, 0,   2,   0,   1, choices, "18.97kHz|37.95kHz|75.90kHz") \
    X (amplitudeLfo,       "Amplitude LFO",         Real,   0,   10,  1,   1, plain,   "") \
    X (lowShelfGain,       "Low Shelf",             Real,   -6,  6,   0,   1, label,   "dB") \
    X (highShelfGain,      "High Shelf",            Real,   -6,  6,   0,   1, label,   "dB") \
    X (lowShelfPreTrans,   "Low Shelf Pre Trans",   Switch, 0,   1,   0,   1, none,    "") \
    X (highShelfPreTrans,  "High Shelf Pre Trans",  Switch, 0,   1,   0,   1, none,    "") \
    X (modelMode,          "Model Mode",            Choice, 0,   6,   6,   1, choices, "Standard|Hybrid|Professional|Professional+|Extreme|Hybrid+|Hybrid-")
// clang-format on
