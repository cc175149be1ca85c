#pragma once

// Parameter IDs as the host, the state and the presets know them.
namespace ParamIds
{
inline constexpr const char* inputTrim = "inputTrim";
inline constexpr const char* invertPolarity = "invertPolarity";
inline constexpr const char* tubeDrive = "tubeDrive";
inline constexpr const char* transTolerance = "transTolerance";
inline constexpr const char* analogExpansion = "analogExpansion";
inline constexpr const char* analogExpansionMS = "analogExpansionMS";
inline constexpr const char* hysteresis = "hysteresis";
inline constexpr const char* lpfResonance = "lpfResonance";
inline constexpr const char* hpfResonance = "hpfResonance";
inline constexpr const char* dryWet = "dryWet";
inline constexpr const char* hysteresisBloom = "hysteresisBloom";
inline constexpr const char* hystSubLPF = "hystSubLPF";
inline constexpr const char* deltaMonitor = "deltaMonitor";
inline constexpr const char* outputTrim = "outputTrim";
inline constexpr const char* unityMode = "unityMode";
inline constexpr const char* lpfBypass = "lpfBypass";
inline constexpr const char* hpfBypass = "hpfBypass";
inline constexpr const char* hpfTight = "hpfTight";
inline constexpr const char* clipperPos = "clipperPos";
inline constexpr const char* transPattern = "transPattern";
inline constexpr const char* loudnessMatch = "loudnessMatch";
inline constexpr const char* compensateGain = "compensateGain";
inline constexpr const char* standardMode = "standardMode";
inline constexpr const char* analogClipCeil = "analogClipCeil";
inline constexpr const char* tubeBypass = "tubeBypass";
inline constexpr const char* tubeLink = "tubeLink";
inline constexpr const char* transBypass = "transBypass";
inline constexpr const char* transLink = "transLink";
inline constexpr const char* expansionBypass = "expansionBypass";
inline constexpr const char* expansionLink = "expansionLink";
inline constexpr const char* clipBypass = "clipBypass";
inline constexpr const char* clipLink = "clipLink";
inline constexpr const char* hysteresisBypass = "hysteresisBypass";
inline constexpr const char* hysteresisLink = "hysteresisLink";
inline constexpr const char* lowShelfBypass = "lowShelfBypass";
inline constexpr const char* lowShelfLink = "lowShelfLink";
inline constexpr const char* highShelfBypass = "highShelfBypass";
inline constexpr const char* highShelfLink = "highShelfLink";
inline constexpr const char* filterLink = "filterLink";
inline constexpr const char* lpfLink = "lpfLink";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* bypassLinked = "bypassLinked";
inline constexpr const char* analogClipChar = "analogClipChar";
inline constexpr const char* oversample = "oversample";
inline constexpr const char* analogClipTone = "analogClipTone";
inline constexpr const char* clipSymmetry = "clipSymmetry";
inline constexpr const char* clipPostOutput = "clipPostOutput";
inline constexpr const char* lpfScale = "lpfScale";
inline constexpr const char* amplitudeLfo = "amplitudeLfo";
inline constexpr const char* lowShelfGain = "lowShelfGain";
inline constexpr const char* highShelfGain = "highShelfGain";
inline constexpr const char* lowShelfPreTrans = "lowShelfPreTrans";
inline constexpr const char* highShelfPreTrans = "highShelfPreTrans";
inline constexpr const char* modelMode = "modelMode";
} // namespace ParamIds
