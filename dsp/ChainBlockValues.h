#pragma once

// Everything the oversampled chain needs to know for one block, filled by the processor
// from its cached parameter pointers and settings. The chain never sees the parameters.
//
// The parameters and settings it reads, each named as the processor knows it:
//
//   X (type, id, unit)
//
// unit  asIs: the parameter's own value (its units, on/off, a choice's index);
//       fraction: the knob's travel from its lowest to its highest value, as 0..1
// clang-format off
#define VELTRANE_CHAIN_PARAMETERS(X) \
    X (float, tubeDrive,         fraction) /* tube conditioning */ \
    X (float, transTolerance,    fraction) /* transformer conditioning */ \
    X (bool,  transPattern,      asIs)     /* pattern B */ \
    X (float, analogExpansion,   fraction) \
    X (bool,  analogExpansionMS, asIs) \
    X (bool,  expansionBypass,   asIs) \
    X (bool,  standardMode,      asIs) \
    X (float, hysteresis,        asIs)     /* 0..10 */ \
    X (float, hysteresisBloom,   asIs)     /* 0..10 */ \
    X (int,   hystSubLPF,        asIs)     /* 0 off, 1 two-pole, 2 four-pole */ \
    X (bool,  hysteresisBypass,  asIs) \
    X (bool,  transBypass,       asIs)     /* bloom stops at once with the transformer switch */ \
    X (float, analogClipCeil,    asIs) \
    X (float, analogClipChar,    asIs) \
    X (float, analogClipTone,    asIs)     /* clipper drive, dB */ \
    X (float, clipSymmetry,      asIs) \
    X (bool,  clipBypass,        asIs) \
    X (bool,  clipperPos,        asIs)     /* clipper after the high-pass */ \
    X (bool,  clipPostOutput,    asIs) \
    X (float, lowShelfGain,      asIs)     /* dB */ \
    X (float, highShelfGain,     asIs)     /* dB */ \
    X (bool,  lowShelfBypass,    asIs) \
    X (bool,  highShelfBypass,   asIs) \
    X (bool,  lowShelfPreTrans,  asIs) \
    X (bool,  highShelfPreTrans, asIs) \
    X (bool,  hpfBypass,         asIs) \
    X (int,   modelMode,         asIs)
// clang-format on

//   X (type, key)
// clang-format off
#define VELTRANE_CHAIN_SETTINGS(X) \
    X (bool, muteExpansion) \
    X (bool, muteHyst) \
    X (bool, muteBloom) \
    X (bool, muteClipCh) \
    X (bool, muteClipSym) \
    X (bool, clipBiasMode) \
    X (int,  bounceModel) /* engine forced while rendering offline, 0 follows modelMode */
// clang-format on

// No field has a default of its own: the processor fills every one for every block.
struct ChainBlockValues
{
#define VELTRANE_CHAIN_FIELD(type, id, ...) type id {};
    VELTRANE_CHAIN_PARAMETERS (VELTRANE_CHAIN_FIELD)
    VELTRANE_CHAIN_SETTINGS (VELTRANE_CHAIN_FIELD)
#undef VELTRANE_CHAIN_FIELD

    // Worked out from several parameters and settings.
    float outputGain {};    // linear, -100 dB reads as 0
    float tubeAmount {};    // 0 while the tube stage is out
    float transAmount {};   // 0 while the transformer stage is out
    float referenceGain {}; // the reference level's gain (refLevel)
    bool uncompensable {};  // dry in the mix (DryWet::hasDry) or delta monitoring
    bool offline {};
};
